"""The engine as a hostile or unlucky user meets it: variables that expand without bound, a temporary
folder that is a file, and scripts of every malformed shape. It fails cleanly and never crashes."""
import unittest

from vnmachine import FIXTURES, EngineCrashed, MachineTest

TEMP_BASE = r"C:\Program Files (x86)\Varnex\Temp"
BOMB_KEY = r"HKLM\Software\VnE2EBomb"

BOMB_SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-BOMB}
VersionToInstall=1.0.0.0

[env-var]
%A%=$reg$key=Software\\VnE2EBomb:name=A
%B%=$reg$key=Software\\VnE2EBomb:name=B
%C%=$reg$key=Software\\VnE2EBomb:name=C
%D%=$reg$key=Software\\VnE2EBomb:name=D
%E%=$reg$key=Software\\VnE2EBomb:name=E

[env-var64]
%A%=$reg$key=Software\\VnE2EBomb:name=A
%B%=$reg$key=Software\\VnE2EBomb:name=B
%C%=$reg$key=Software\\VnE2EBomb:name=C
%D%=$reg$key=Software\\VnE2EBomb:name=D
%E%=$reg$key=Software\\VnE2EBomb:name=E

[Install_NT]
Conf=UserConfig
Ids=updatedirids

[Ids]
49000=C:\\%A%

[Conf]
NoAdminReqd=1
"""

PLAIN_SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-PLAIN}
VersionToInstall=1.0.0.0

[Install_NT]
Conf=UserConfig

[Conf]
NoAdminReqd=1
"""


class Hostile(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.reg_add(r"HKLM\Software\VarnexInstaller", "FullLogs", 1, "REG_DWORD", view=32)

    def write_script(self, name, text):
        path = self.machine.unix_path(self.machine.KIT + "\\" + name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text if isinstance(text, bytes) else text.replace("\n", "\r\n").encode("latin-1"))
        return self.machine.KIT + "\\" + name

    def working_folders(self):
        base = self.machine.unix_path(TEMP_BASE)
        return {p.name for p in base.iterdir()} if base.exists() else set()

    def test_the_runner_tells_a_crash_from_a_failure(self):
        exitcode = str(FIXTURES / "exitcode.exe")
        self.assertEqual(self.machine.wine(exitcode, "-1073741819", checked=False).code, 5)
        self.assertEqual(self.machine.wine(exitcode, "1392", checked=True).code, 1392)
        with self.assertRaises(EngineCrashed):
            self.machine.wine(exitcode, "-1073741819", checked=True)

    def test_variables_naming_each_other_fail_the_line_without_a_crash(self):
        # Five levels of 173 references, each value as long as a variable may be (519 characters):
        # without a bound, 173**4 copies of the last value.
        for name, following in zip("ABCD", "BCDE"):
            for view in (32, 64):
                self.machine.reg_add(BOMB_KEY, name, f"%{following}%" * 173, view=view)
        for view in (32, 64):
            self.machine.reg_add(BOMB_KEY, "E", "x", view=view)
        before = self.working_folders()
        res = self.machine.vninst("/install", self.write_script("bomb.inf", BOMB_SCRIPT), timeout=600)
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:bomb.inf[Ids-0]", res.stderr)
        self.assertTrue(any("a variable's value names other variables. The line fails" in line
                            for line in self.machine.log_messages("bomb.inf")))
        self.assertEqual(self.working_folders(), before)

    def test_a_temporary_folder_that_is_a_file_stops_the_run_and_stays(self):
        self.machine.unix_path(r"C:\users\Public").mkdir(parents=True, exist_ok=True)
        taken = self.machine.unix_path(r"C:\users\Public\notafolder.txt")
        taken.write_bytes(b"somebody's file")
        script = self.write_script("plain.inf", PLAIN_SCRIPT)
        for temp in (r"C:\users\Public\notafolder.txt", r"C:\users\Public\notafolder.txt\sub"):
            res = self.machine.vninst("/install", script, env={"TEMP": temp, "TMP": temp})
            self.assertNotEqual(res.code, 0, temp)
            self.assertEqual(taken.read_bytes(), b"somebody's file")
            self.assertTrue(any("Unable to create the cleanup list" in line for line in self.machine.log_messages()))


if __name__ == "__main__":
    unittest.main()
