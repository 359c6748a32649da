"""The process entry: arguments, exit codes and the log a run leaves."""
import unittest

from vnmachine import MachineTest



class QuietRuns(MachineTest):
    """Runs that end before any log is opened."""

    def test_only_program_name_exits_87_without_log(self):
        res = self.machine.vninst()
        self.assertEqual(res.code, 87)
        self.assertEqual(self.machine.log_text(), "")

    def test_refused_values_exit_87_and_run_nothing(self):
        for args in (["/FactoryPrep:arm:XP:1033"], ["/FactoryPrep:x86:XP:0", "/install", "setup.inf"],
                     ["/PrepDir=", "/install", "setup.inf"], ["/CABOutput:"]):
            with self.subTest(args=args):
                res = self.machine.vninst(*args, "/nolog")
                self.assertEqual(res.code, 87)
                self.assertRegex(res.stderr, r"^Invalid_Parameter:")
                self.assertEqual(self.machine.log_text(), "")

    def test_nolog_writes_no_log(self):
        res = self.machine.vninst("/nolog", "/bogus")
        self.assertEqual(res.code, 87)
        self.assertEqual(self.machine.log_text(), "")


class ErrorsOnly(MachineTest):
    """Without "FullLogs" only error and critical lines reach the log."""

    def test_unknown_mode_exits_87_with_one_error_line(self):
        res = self.machine.vninst("/bogus", "--install", r"C:\kits\my-setup.inf")
        self.assertEqual(res.code, 87)
        self.assertEqual(self.machine.log_messages(), ["(Error) ..Unrecognized installing type. "])
        line = self.machine.log_text().splitlines()[0]
        self.assertRegex(line, r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M -- \(Error\)")


class FullLogs(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()

    def test_header_and_exit_lines(self):
        res = self.machine.vninst("/bogus", "/NoMessageLoop")
        self.assertEqual(res.code, 87)
        messages = self.machine.log_messages()
        self.assertEqual(messages[:3], ["", "--------> Installer Invoked <--------", "Installer Version: 1,0,0,0"])
        self.assertRegex(messages[3], r"^Installer Path: C:\\kit\\vninst\.exe$")
        self.assertEqual(messages[4], "Installer Command line: /bogus /NoMessageLoop")
        self.assertEqual(messages[5], "")
        self.assertEqual(messages[-2:], ["Installer returns 87", "<-------------- Installer Exits"])
        self.assertIn("..VnInst set to run with no message loop", messages)
        self.assertIn("(Error) ..Unrecognized installing type. ", messages)

    def test_restart_request_runs_no_script(self):
        res = self.machine.vninst("/RestartWindows", "/install", "setup.inf", timeout=120)
        self.assertEqual(res.code, 0)
        messages = self.machine.log_messages()
        self.assertIn("Restart system request detected (delay: 2000 ms)...", messages)
        self.assertIn("Restart system request successful...", messages)
        self.assertNotIn("..Running the install or uninstall", messages)
        self.assertEqual(messages[-1], "<-------------- Installer Exits")


class UnwritableLogFolder(MachineTest):
    def test_run_goes_on_when_the_log_folder_cannot_be_created(self):
        # A file where the log folder should be, held open so that it cannot be set aside: no log can
        # be opened, the run is not affected.
        blocker = self.machine.drive_c / "ProgramData" / "Varnex"
        blocker.parent.mkdir(parents=True, exist_ok=True)
        blocker.write_text("not a folder")
        holder = self.machine.hold(r"C:\ProgramData\Varnex")
        self.addCleanup(holder.kill)
        res = self.machine.vninst("/bogus")
        self.assertEqual(res.code, 87)
        self.assertTrue(blocker.is_file())
        self.assertIn("it cannot be replaced", res.stderr)


class Rotation(MachineTest):
    def test_rotation_key_lives_in_the_32_bit_view_only_when_varnex_key_exists(self):
        key = r"HKLM\SOFTWARE\Varnex\Installer\Logs\ResultLog"
        self.machine.vninst("/bogus")
        self.assertIsNone(self.machine.reg_query(key, view=32))
        self.machine.reg_add(r"HKLM\SOFTWARE\Varnex", view=32)
        self.machine.vninst("/bogus")
        self.assertIsNotNone(self.machine.reg_query(key, view=32))
        self.assertIsNone(self.machine.reg_query(key, view=64))
        self.assertTrue((self.machine.log_dir / "Common000.log").exists())


if __name__ == "__main__":
    unittest.main()
