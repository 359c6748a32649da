"""The "exe" and "dll" commands end to end: exit codes, the restart run in the cleanup list, the
custom function's value as the exit code, and the signature gate."""
import re
import shutil

from vnmachine import EXE, FIXTURES, MachineTest

CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"

HEADER = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-EXE}

"""


class ExeDllRuns(MachineTest):
    oem = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        if cls.oem:
            # Signature checks off: the fixtures here are unsigned.
            m.oem_mode()
        m.install_kit_file(FIXTURES / "cmdprobe.exe")
        m.install_kit_file(FIXTURES / "customfn.dll")

    def setUp(self):
        for name in ("cmdprobe.out", "customfn.out"):
            path = self.machine.unix_path("C:\\kit\\" + name)
            if path.exists():
                path.unlink()

    def run_script(self, body):
        path = self.machine.unix_path(r"C:\kit\setup.inf")
        path.write_text(HEADER + body, encoding="latin-1")
        # A run schedules its own executable's deletion; every run gets a fresh copy.
        self.machine.wait()
        self.machine.install_kit_file(EXE)
        return self.machine.vninst("/install", r"C:\kit\setup.inf")

    def kit_text(self, name):
        path = self.machine.unix_path("C:\\kit\\" + name)
        return path.read_text(encoding="latin-1") if path.exists() else ""

    def cleanup_list(self):
        path = self.machine.unix_path(CLEANUP_INI)
        return path.read_text(encoding="latin-1") if path.exists() else ""


class ExitCodes(ExeDllRuns):
    def test_success_reboot_and_failure_codes_give_the_exit_code(self):
        line = r'C:\kit\cmdprobe.exe = "{code}",,,,"0|3010","1641"'
        for code, expected in ((3010, 0), (1641, 1), (5, 3)):
            with self.subTest(code=code):
                res = self.run_script("[Install_NT]\nRun=exe\n\n[Run]\n" + line.format(code=code) + "\n")
                self.assertEqual(res.code, expected, res.stderr)
        self.assertIn('cmdline="C:\\kit\\cmdprobe.exe" 5', self.kit_text("cmdprobe.out"))
        # The step's line names the program's own code, not the engine's 87 for the line.
        self.assertIn(r"There was some error (C:\kit\cmdprobe.exe exited with 5) during installation",
                      "\n".join(self.machine.log_messages("setup.inf")))

    def test_run_on_restart_goes_into_the_cleanup_list(self):
        res = self.run_script('[Install_NT]\nRun=exe\n\n[Run]\nC:\\kit\\cmdprobe.exe = "0 /later",,,"1"\n')
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual(self.kit_text("cmdprobe.out"), "")
        # With what its check saw, the hash of the unsigned program and no signer, before the arguments.
        self.assertRegex(self.cleanup_list(), r"(?im)^C:\\kit\\cmdprobe\.exe=2:[0-9a-f]{64}:,0 /later\s*$")

    def test_a_program_changed_before_the_restart_is_not_run_then(self):
        # The list keeps what the check saw: another file at that path, even one that would pass a check
        # then (here one byte longer, which Windows runs alike), is left alone.
        m = self.machine
        m.unix_path(r"C:\kit\later").mkdir(parents=True, exist_ok=True)
        probe = m.unix_path(r"C:\kit\later\cmdprobe.exe")
        shutil.copyfile(FIXTURES / "cmdprobe.exe", probe)
        res = self.run_script('[Install_NT]\nRun=exe\n\n[Run]\nC:\\kit\\later\\cmdprobe.exe = "0 /later",,,"1"\n')
        self.assertEqual(res.code, 0, res.stderr)
        probe.write_bytes(probe.read_bytes() + b"\0")
        m.restart()
        self.assertFalse(m.unix_path(r"C:\kit\later\cmdprobe.out").exists(), "the changed program ran")
        self.assertNotIn(r"C:\kit\later\cmdprobe.exe=", self.cleanup_list())

    def test_custom_function_result_becomes_the_exit_code(self):
        res = self.run_script("[Install_NT]\nCall=dll\n\n[Call]\nC:\\kit\\customfn.dll = ReturnRestart\n")
        self.assertEqual(res.code, 1, res.stderr)
        self.assertRegex(self.kit_text("customfn.out"), r"loaded cwd=C:\\kit\nReturnRestart 0 0 0 1\n")


class SignatureGate(ExeDllRuns):
    oem = False

    def test_unsigned_dll_and_exe_are_refused_and_never_run(self):
        res = self.run_script("[Install_NT]\nCall=dll\n\n[Call]\nC:\\kit\\customfn.dll = ReturnZero\n")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertEqual(self.kit_text("customfn.out"), "")
        log = self.machine.log_messages("setup.inf")
        self.assertTrue(any(re.search(r"VnValidateModule\(\) failed\. Error: 5 - Digital signature check "
                                      r"failed for file 'C:\\kit\\customfn\.dll'", m) for m in log), log)

        res = self.run_script('[Install_NT]\nRun=exe\n\n[Run]\nC:\\kit\\cmdprobe.exe = "0"\n')
        self.assertEqual(res.code, 3, res.stderr)
        self.assertEqual(self.kit_text("cmdprobe.out"), "")
