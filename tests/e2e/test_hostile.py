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
        cls.machine.full_logs()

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

    def test_a_temporary_folder_that_is_a_file_is_left_alone(self):
        # The run's private cleanup list lives in the installer folder, not in TEMP: a TEMP that is
        # somebody's file neither stops the run nor is replaced.
        self.machine.unix_path(r"C:\users\Public").mkdir(parents=True, exist_ok=True)
        taken = self.machine.unix_path(r"C:\users\Public\notafolder.txt")
        taken.write_bytes(b"somebody's file")
        for temp in (r"C:\users\Public\notafolder.txt", r"C:\users\Public\notafolder.txt\sub"):
            script = self.write_script("plain.inf", PLAIN_SCRIPT)
            res = self.machine.vninst("/install", script, env={"TEMP": temp, "TMP": temp})
            self.assertEqual(res.code, 0, temp)
            self.assertEqual(taken.read_bytes(), b"somebody's file")


COMMANDS = ("extractcab", "setup", "vercopy", "rencopy", "createservice", "createservice2", "dll", "delfolders",
            "exe", "runinf", "runinf2", "runinfasync", "UserConfig", "permissions", "regobfuscate", "reglink",
            "delreglink", "delreg64", "updateenvvars", "updatedirids", "CopyFullFolder")

# The lines of a command's section: empty fields, overlong ones, and odd ones.
FIELD_STYLES = {
    "empty": ["=", ",,,,,,,,", "=,,,,,,,", '""=""'],
    "overlong": ["K" * 5000 + "=" + ",".join(["V" * 3000] * 8), "C:\\" + "d\\" * 2000 + "=1"],
    "odd": ['..\\..\\..\\x=%1%,"\\",,;,%%,$reg$,\\\\?\\C:\\,-1,4294967296,0x,CON',
            "\x01\x7f\xff=\xe9\xa0,\t, ,=,==", "[not a section]=[x]", "%49000%\\*?<>|=*"],
}


def command_script(command, lines):
    return ("[Version]\nSignature=\"$Windows NT$\"\n\n[installer_config]\nAppID={E2E-HOSTILE}\n"
            "VersionToInstall=1.0.0.0\n\n[Install_NT]\nOdd=" + command + "\n\n[Odd]\n" + "\n".join(lines) + "\n")


def whole_file_cases():
    valid = PLAIN_SCRIPT.replace("\n", "\r\n")
    yield "empty", b""
    yield "binary", bytes(range(256)) * 64
    yield "utf16", b"\xff\xfe" + valid.encode("utf-16-le")
    yield "long_line", (valid + "[Extra]\r\n" + "x" * 100000 + "=" + "y" * 100000 + "\r\n").encode()
    yield "long_command", valid.replace("Conf=UserConfig", "Conf=UserConfig\r\n" + "z" * 100000 + "=delfolders").encode()
    lines = "".join(f"C:\\Nowhere\\f{i:05d}=0\r\n" for i in range(50000))
    yield "huge_section", (valid.replace("Conf=UserConfig", "Conf=UserConfig\r\nDel=delfolders")
                           + "[Del]\r\n" + lines).encode()


# Every malformed shape fails or succeeds, but within its time and without a crash (the harness turns
# a crash into EngineCrashed).
class HostileScripts(MachineTest):
    def run_bytes(self, name, data):
        path = self.machine.unix_path(self.machine.KIT + "\\" + name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return self.machine.vninst("/install", self.machine.KIT + "\\" + name, "/DoNotDeleteSetupFiles",
                                   timeout=240)

    def test_malformed_files_end_cleanly(self):
        for name, data in whole_file_cases():
            with self.subTest(name):
                res = self.run_bytes(name + ".inf", data)
                self.assertLess(res.code, 0x10000, hex(res.code))

    def test_overlong_parameters_and_thousands_of_arguments_end_cleanly(self):
        script = self.machine.install_kit_file(self.write_plain(), "plain.inf")
        for args in (["/install", script, "/" + "p" * 32000], ["/install", script, *(["/x"] * 4000)],
                     ["/install", "C:\\" + "s" * 32000 + ".inf"]):
            with self.subTest(length=len(" ".join(args)), count=len(args)):
                res = self.machine.vninst(*args, timeout=240)
                self.assertLess(res.code, 0x10000, hex(res.code))

    def write_plain(self):
        path = self.machine.prefix / "plain.inf"
        path.write_bytes(PLAIN_SCRIPT.replace("\n", "\r\n").encode())
        return path

    def test_every_command_with_empty_overlong_and_odd_fields_ends_cleanly(self):
        # One line a run: a failing line ends its section, and every line must be reached.
        for command in COMMANDS:
            for style, lines in FIELD_STYLES.items():
                for number, line in enumerate(lines):
                    with self.subTest(command=command, style=style, line=number):
                        script = command_script(command, [line]).replace("\n", "\r\n").encode("latin-1")
                        res = self.run_bytes(f"{command}_{style}{number}.inf", script)
                        self.assertLess(res.code, 0x10000, hex(res.code))

if __name__ == "__main__":
    unittest.main()
