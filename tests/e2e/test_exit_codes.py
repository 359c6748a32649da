"""The exit-code contract, row by row, through the runner that prints the whole 32-bit code: what a
deployment tool sees for each outcome, and that no failure ends with 0 or 1."""
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from vnmachine import EXE, FIXTURES, SOURCE, MachineTest

HEADER = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-EXIT}

"""
SETS_VARIABLE = "[Env]\n%VNEXITE2E%=$default$:value=set\n"
BAD_ID = "[Ids]\n49000=C:\\Fine\n0=C:\\NotAnId\n"
CMDPROBE_LINE = 'C:\\kit\\cmdprobe.exe = "{code}",,,,"0","3010","7"\n'

# Rows that a Wine machine cannot produce, and the unit test that shows each through a seam.
SHOWN_BY_UNIT_TESTS = {
    8: "unit_log ExceptionBarrier (an allocation failure ends the run with 8)",
    17: "unit_inf RunAndResult (Wine runs every process as an administrator)",
    1359: "unit_log ExceptionBarrier (an unexpected exception ends the run with 1359)",
    1618: "unit_cleanup ProductRun and RunSlots (the wait shortened; e2e_test_races shows the runs waiting for each other)",
}


def table_codes():
    """The codes of the engine's exit-code table (log/ExitCodes.h)."""
    text = (SOURCE / "log" / "ExitCodes.h").read_text()
    return {int(code) for code in re.findall(r'^\s*\{(\d+), "[A-Z_]+",', text, re.M)}


class ExitCodeRows(MachineTest):
    tested = set()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        # The fixtures are unsigned: the signature gate is the trust suites' subject.
        m.oem_mode()
        m.install_kit_file(FIXTURES / "cmdprobe.exe")

    runs = 0

    def run_engine(self, *args, timeout=300):
        # A copy of its own per run: an earlier run may have scheduled the deletion of its copy.
        self.machine.wait()
        ExitCodeRows.runs += 1
        exe = self.machine.install_kit_file(EXE, f"vninst{ExitCodeRows.runs}.exe")
        return self.machine.wine(exe, *args, timeout=timeout)

    def run_script(self, body, mode="/install", name="exit.inf", folder="C:\\kit"):
        script = folder + "\\" + name
        path = self.machine.unix_path(script)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text((HEADER + body).replace("\n", "\r\n"), encoding="latin-1")
        return self.run_engine(mode, script)

    def expect(self, res, code):
        self.assertEqual(res.code, code, f"stdout: {res.stdout}\nstderr: {res.stderr}")
        ExitCodeRows.tested.add(code)

    def test_0_success(self):
        self.expect(self.run_script("[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE), 0)

    def test_0_from_a_kit_whose_path_holds_dashes(self):
        # Deployment tools pass the full path; profile and vendor folder names hold '-'.
        for folder, name in ((r"C:\users\jean-luc\Downloads\Vendor-Name\Kit", "setup.inf"),
                             (r"C:\kit", "set-up.inf")):
            with self.subTest(script=name, folder=folder):
                body = "[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE
                self.expect(self.run_script(body, name=name, folder=folder), 0)

    def test_1_success_with_a_restart_and_every_successful_uninstallation(self):
        self.expect(self.run_script("[Install_NT]\nConf=UserConfig\n[Conf]\nForceReboot=1\n"), 1)
        res = self.run_script("[Uninstall_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE, "/uninstall")
        self.expect(res, 1)

    def test_5_a_script_that_others_may_write(self):
        # Wine shows a Unix folder others may write as Everyone may write: a staging folder of everyone's.
        folder = self.machine.unix_path(r"C:\Shared")
        folder.mkdir(parents=True, exist_ok=True)
        folder.chmod(0o777)
        self.addCleanup(folder.chmod, 0o755)
        res = self.run_script("[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE, folder=r"C:\Shared")
        self.expect(res, 5)
        self.assertIn(r"Untrusted_Script:C:\Shared\exit.inf: C:\Shared: S-1-1-0 may write it", res.stderr)

    def test_3_a_failing_command_names_its_line(self):
        res = self.run_script("[Install_NT]\nEnv=updateenvvars\nIds=updatedirids\n" + SETS_VARIABLE + BAD_ID)
        self.expect(res, 3)
        self.assertRegex(res.stderr, r"Failed_Inf:exit\.inf\[Ids-1\] ")

    def test_3_a_failure_after_a_restart_request_is_no_success(self):
        self.machine.unix_path(r"C:\kit\reboots.inf").write_text(
            (HEADER + "[Install_NT]\nConf=UserConfig\n[Conf]\nForceReboot=1\n").replace("\n", "\r\n"))
        res = self.run_script("[Install_NT]\nChild=runinf2\nIds=updatedirids\n[Child]\nreboots.inf=C:\\kit\n"
                              + BAD_ID)
        self.expect(res, 3)
        self.assertRegex(res.stderr, r"Failed_Inf:exit\.inf\[Ids-1\] ")

    def test_3_an_uninstallation_that_stops_at_a_failing_line(self):
        res = self.run_script("[Uninstall_NT]\nEnv=updateenvvars\nIds=updatedirids\n" + SETS_VARIABLE + BAD_ID,
                              "/uninstall")
        self.expect(res, 3)
        self.assertRegex(res.stderr, r"Uninstall_Failed_Inf:exit\.inf\[Ids-1\] ")

    def test_3_an_uninstallation_without_an_uninstall_section(self):
        res = self.run_script("[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE, "/uninstall")
        self.expect(res, 3)

    def test_14_a_module_that_cannot_be_registered(self):
        # sample10.dll has no DllRegisterServer: its registration after the copy fails.
        with tempfile.TemporaryDirectory() as folder:
            shutil.copyfile(FIXTURES / "sample10.dll", Path(folder) / "server.dll")
            subprocess.run(["gcab", "-c", "payload.cab", "server.dll"], check=True, cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        res = self.run_script("[Install_NT]\nCabs=extractcab\nCopyStep=setup\n[Cabs]\npayload.cab\n"
                              "[CopyStep]\nCopyFiles=Files\n[DestinationDirs]\nFiles=-1,C:\\App\n"
                              "[Files]\nserver.dll\n[SourceDisksNames]\n1=\"Kit\",,,\n"
                              "[SourceDisksFiles]\nserver.dll=1\n[OCXRegister]\nserver.dll\n")
        self.expect(res, 14)

    def test_15_a_newer_version_is_installed(self):
        self.machine.reg_add(r"HKLM\Software\VnE2EExit", "Version", "3.0.0.0", view=32)
        res = self.run_script("[installer_config]\nVersionToInstall=2.0.0.0\n"
                              "CurrentVersionRegKey=HKLM,Software\\VnE2EExit,Version\n"
                              "[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE)
        self.expect(res, 15)

    def test_87_a_command_line_that_runs_nothing(self):
        self.expect(self.run_engine(), 87)
        self.expect(self.run_engine("/bogus"), 87)
        self.expect(self.run_engine("/install", r"C:\kit\does_not_exist.inf"), 87)

    def test_87_a_refused_value_is_named_on_standard_error_and_in_the_log(self):
        cases = (
            (["/FactoryPrep:arm:XP:1033", "/install", "setup.inf"],
             'Invalid_Parameter:FactoryPrep: the architecture "arm" is neither x86 nor x64'),
            (["/FactoryPrep:x86:XP:0"],
             'Invalid_Parameter:FactoryPrep: the locale "0" is neither LI nor a non-zero decimal number'),
            (["/PrepDir=", "/install", "setup.inf"], "Invalid_Parameter:PrepDir: the folder is empty"),
            (["/CABOutput:"], "Invalid_Parameter:CABOutput: the folder is empty"),
            (["/PrepDir=C:\\" + "p" * 300], "Invalid_Parameter:PrepDir: the folder \"C:\\" + "p" * 77 + "...\""),
        )
        for args, refusal in cases:
            with self.subTest(args=args):
                res = self.run_engine(*args)
                self.expect(res, 87)
                self.assertIn(refusal, res.stderr)
                self.assertIn("(Error) " + refusal, "\n".join(self.machine.log_messages()))
        marker = len(self.machine.log_messages())
        res = self.run_engine("/CABOutput=", "/nolog")
        self.expect(res, 87)
        self.assertIn("Invalid_Parameter:CABOutput", res.stderr)
        self.assertEqual(len(self.machine.log_messages()), marker, "nolog counts wherever it stands")

    def test_99_an_executable_that_fails_critically(self):
        self.expect(self.run_script("[Install_NT]\nRun=exe\n[Run]\n" + CMDPROBE_LINE.format(code=7)), 99)

    def test_1063_cleanup_started_from_a_console(self):
        self.expect(self.run_engine("-cleanup", timeout=120), 1063)

    def test_restart_request_that_starts_ends_with_0(self):
        # Wine's ExitWindowsEx never refuses: a refused restart ending with its error (for example
        # 1314) is shown by unit_app Restart.
        self.expect(self.run_engine("/RestartWindows", timeout=120), 0)

    def test_zz_every_row_of_the_table_is_shown(self):
        # Runs last (unittest orders by name): the other tests have filled the set.
        missing = table_codes() - ExitCodeRows.tested - set(SHOWN_BY_UNIT_TESTS)
        self.assertEqual(missing, set(), "rows of log/ExitCodes.h that no test shows")
