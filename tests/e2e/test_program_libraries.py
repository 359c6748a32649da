"""Where a program the engine starts finds its libraries: those shipped beside it, or a folder on PATH
that only administrators may write, never a folder others may write. A program from a kit folder others
may write runs from a copy in the run's own folder, and the libraries shipped beside it go with it; PATH
keeps only the entries nobody else may add to.

Wine reports a folder with Unix mode o+w as one Everyone may write. Signature checks are off here: the
engine's check refuses every signed file under Wine (see test_extractcab), and the unit suite shows a
library that fails its check left behind."""
import os
import shutil
import stat

from vnmachine import EXE, FIXTURES, MachineTest

WORKING = r"C:\Program Files (x86)\Varnex\Temp"
OUTPUT = r"C:\out\loaded.txt"
SYSTEM_PATH = r"C:\windows\system32;C:\windows"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-LIBS}}

[Install_NT]
Run=exe

[Run]
"{program}" = "{output}"
"""


class ProgramLibraries(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        m.oem_mode()
        for folder, writable in ((r"C:\OpenKit", True), (r"C:\OpenPath", True), (r"C:\ClosedPath", False),
                                 (r"C:\out", False), (m.KIT, False)):
            path = m.unix_path(folder)
            path.mkdir(parents=True, exist_ok=True)
            if writable:
                os.chmod(path, os.stat(path).st_mode | stat.S_IWOTH)
        # The library planted where others may write, and one in a folder of administrators.
        shutil.copyfile(FIXTURES / "libprobe.dll", m.unix_path(r"C:\OpenPath\libprobe.dll"))
        shutil.copyfile(FIXTURES / "libprobe.dll", m.unix_path(r"C:\ClosedPath\libprobe.dll"))

    def place(self, folder, beside):
        """The program in folder, with its library beside it or not."""
        m = self.machine
        shutil.copyfile(FIXTURES / "libuser.exe", m.unix_path(folder + r"\libuser.exe"))
        library = m.unix_path(folder + r"\libprobe.dll")
        if beside:
            shutil.copyfile(FIXTURES / "libprobe.dll", library)
        elif library.exists():
            library.unlink()
        return folder + r"\libuser.exe"

    def run_program(self, program, path):
        m = self.machine
        output = m.unix_path(OUTPUT)
        if output.exists():
            output.unlink()
        m.unix_path(m.KIT + r"\setup.inf").write_text(
            SCRIPT.format(program=program, output=OUTPUT).replace("\n", "\r\n"), encoding="latin-1")
        m.wait()
        m.install_kit_file(EXE)
        res = m.vninst("/install", m.KIT + r"\setup.inf", env={"PATH": path})
        self.assertEqual(res.code, 0, res.stderr)
        return output.read_text(encoding="latin-1") if output.exists() else None

    def test_a_started_program_loads_only_libraries_nobody_else_may_write(self):
        open_path = r"C:\OpenPath;" + SYSTEM_PATH
        cases = [
            # kit folder, library beside the program, PATH, where the library must come from (None:
            # nowhere, so the system does not start the program)
            ("kit others may write, library beside", r"C:\OpenKit", True, open_path, WORKING),
            ("kit others may write, nothing beside", r"C:\OpenKit", False, open_path, None),
            ("kit of administrators, nothing beside", r"C:\kit", False, open_path, None),
            ("PATH folder of administrators", r"C:\kit", False, r"C:\ClosedPath;" + SYSTEM_PATH,
             r"C:\ClosedPath\libprobe.dll"),
        ]
        for name, folder, beside, path, expected in cases:
            with self.subTest(name):
                loaded = self.run_program(self.place(folder, beside), path)
                if expected is None:
                    self.assertIsNone(loaded)
                else:
                    self.assertIsNotNone(loaded, "the program ran")
                    self.assertTrue(loaded.lower().startswith(expected.lower()), loaded)
                    self.assertTrue(loaded.lower().endswith(r"\libprobe.dll"), loaded)
        messages = self.machine.log_messages()
        self.assertTrue(any(r"Programs the installer starts do not search C:\OpenPath: C:\OpenPath:" in line
                            for line in messages), messages[-30:])
        copied = r"C:\OpenKit\libprobe.dll is copied beside the copy of C:\OpenKit\libuser.exe"
        self.assertTrue(any(copied in line for line in self.machine.log_messages("setup.inf")))


if __name__ == "__main__":
    import unittest
    unittest.main()
