"""Install and uninstall runs of a script: configuration, variables, directory IDs, the failure line
on standard error, the installed-version check and what a run leaves behind."""
import re
import shutil
from pathlib import Path

from vnmachine import EXE, MachineTest

SCRIPTS = Path(__file__).parent / "scripts"
PRODUCT = r"HKLM\Software\VnE2EFlow"
TEMP_BASE = r"C:\Program Files (x86)\Varnex\Temp"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"


class InstallFlow(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        m.reg_add(PRODUCT, "InstallDir", r"C:\Product32", view=32)
        m.reg_add(PRODUCT, "InstallDir", r"C:\Product64", view=64)
        m.reg_add(PRODUCT, "Version", "1.5.0.0", view=32)
        for name in ("flow_setup.inf", "flow_fail.inf", "flow_reboot.inf"):
            m.install_kit_file(SCRIPTS / name)

    def setUp(self):
        self.machine.reg_add(PRODUCT, "Version", "1.5.0.0", view=32)

    def run_script(self, name, mode="/install"):
        # The engine deletes the script it ran, and schedules its own deletion: every run gets fresh copies.
        script = self.machine.install_kit_file(SCRIPTS / name)
        return self.run_engine(mode, script)

    runs = 0

    def run_engine(self, *args):
        # A copy of its own per run: an earlier run may have scheduled the deletion of its copy.
        self.machine.wait()
        InstallFlow.runs += 1
        exe = self.machine.install_kit_file(EXE, f"vninst{InstallFlow.runs}.exe")
        return self.machine.wine(exe, *args)

    def cleanup_section(self, section):
        """The item=kind lines of one section of the machine-wide cleanup list."""
        lines, inside = [], False
        for line in self.cleanup_list().splitlines():
            if line.startswith("["):
                inside = line.strip() == "[" + section + "]"
            elif inside and "=" in line:
                lines.append(line.strip())
        return lines

    def cleanup_list(self):
        path = self.machine.unix_path(CLEANUP_INI)
        return path.read_text(encoding="latin-1") if path.exists() else ""

    def test_install_reads_both_views_records_its_copy_and_uninstall_runs(self):
        res = self.run_script("flow_setup.inf")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        log = self.machine.log_messages("flow_setup.inf")
        self.assertTrue(any("Successfully read variable C:\\Product64 from 64-bit registry key" in line
                            for line in log), log)
        self.assertTrue(any("Successfully read variable C:\\Product32 from 32-bit registry key" in line
                            for line in log), log)
        self.assertTrue(any("Successfully set directory ID 49000 as C:\\Product64\\Bin" in line for line in log))
        self.assertTrue(any("Successfully set directory ID 49001 as C:\\Product32\\Data" in line for line in log))
        self.assertTrue(any("There is an older version installed, so continue install" in line for line in log))
        self.assertTrue(any("Obtained path to install source temp folder (" + TEMP_BASE in line for line in log))

        entries = [line[:-2] for line in self.cleanup_section("{E2E-FLOW}") if line.endswith("=1")]
        # The unique name comes from GetTempFileName with the prefix "qxzsd", of which it keeps three letters.
        temp = [e for e in entries if e.lower().startswith(TEMP_BASE.lower() + "\\qxz")]
        self.assertEqual(len(temp), 1, self.cleanup_list())
        self.assertTrue(self.machine.unix_path(temp[0]).is_dir())
        self.assertTrue((self.machine.log_dir / "Common000.log").exists())
        self.assertTrue((self.machine.log_dir / "flow_setup.inf000.log").exists())

        res = self.run_script("flow_setup.inf", "/uninstall")
        # The script succeeds; removing the engine's own copy, which is in use, asks for a restart.
        self.assertEqual(res.code, 1, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        self.assertEqual(self.machine.log_messages("flow_setup.inf").count("CInfFile::Run() returning 0"), 2)

    def test_forced_reboot_exits_1(self):
        res = self.run_script("flow_reboot.inf")
        self.assertEqual(res.code, 1, res.stderr)

    def test_failing_script_prints_one_line_exits_3_and_withdraws_its_cleanup(self):
        res = self.run_script("flow_fail.inf")
        self.assertEqual(res.code, 3)
        self.assertEqual(res.stderr.count("Failed_Inf:"), 1, res.stderr)
        self.assertRegex(res.stderr, r"Failed_Inf:flow_fail\.inf\[Ids-1\] (?![\r\n])")
        self.assertNotIn("{E2E-FAIL}", self.cleanup_list())
        log = self.machine.log_messages("flow_fail.inf")
        self.assertIn("(Error) Inf specifies an invalid dirid. Cannot set 0 dirid", log)

    def test_newer_installed_version_exits_15_or_0_when_told(self):
        self.machine.reg_add(PRODUCT, "Version", "3.0.0.0", view=32)
        # The working folders earlier runs left for the restart go, as the restart would take them.
        temp = self.machine.unix_path(TEMP_BASE)
        shutil.rmtree(temp, ignore_errors=True)
        res = self.run_script("flow_setup.inf")
        self.assertEqual(res.code, 15, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        self.assertFalse(temp.exists(), "a refused run leaves no Temp folder behind")

        text = (SCRIPTS / "flow_setup.inf").read_text().replace(
            "[installer_config]\n", "[installer_config]\nOnOldVersionReturnSuccess=1\n")
        newer = self.machine.unix_path(self.machine.KIT + r"\flow_old_ok.inf")
        newer.write_text(text)
        res = self.run_engine("/install", self.machine.KIT + r"\flow_old_ok.inf")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertFalse(temp.exists())
        log = self.machine.log_messages("flow_old_ok.inf")
        self.assertTrue(any("There is already a newer version installed" in line for line in log))

    def test_install_whose_entries_cannot_be_merged_fails_and_deletes_its_working_folder(self):
        temp = self.machine.unix_path(TEMP_BASE)
        shutil.rmtree(temp, ignore_errors=True)
        # A folder where the merge writes the list's new version: the list cannot be written.
        blocker = self.machine.unix_path(CLEANUP_INI + ".new")
        blocker.mkdir(parents=True)
        (blocker / "x").write_text("x")
        try:
            res = self.run_script("flow_setup.inf")
        finally:
            shutil.rmtree(blocker)
        self.assertNotIn(res.code, (0, 1), res.stderr)
        left = list(temp.iterdir()) if temp.exists() else []
        self.assertEqual(left, [], "the failed run's working folder goes as any failed run's does")

    def test_missing_script_exits_87(self):
        res = self.run_engine("/install", r"C:\kit\does_not_exist.inf")
        self.assertEqual(res.code, 87)
