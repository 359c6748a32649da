"""The "rencopy", "CopyFullFolder" and "delfolders" commands run by vninst.exe: both destination
forms, a target in use replaced by a real restart, and the cleanup entries."""
import subprocess
import tempfile
import unittest
from pathlib import Path

from vnmachine import FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"

SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-RENCOPY}
VersionToInstall=1.0.0.0

[Install_NT]
Cabs=extractcab
Ren=rencopy
Full=CopyFullFolder
Del=delfolders

[Uninstall_NT]
Ren=rencopy

[Cabs]
payload.cab

[Ren]
app.dll=C:\App\Bin
app.dll=C:\App\renamed.dll

[Full]
; 33500: the program files folder
data=33500

[Del]
C:\Stale=1
"""


class RenCopy(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()
        cls.machine.oem_mode()

    def kit(self, text):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "app.dll").write_text(text)
            (Path(folder) / "data").mkdir()
            (Path(folder) / "data" / "table.txt").write_text("rows")
            subprocess.run(["gcab", "-c", "payload.cab", "app.dll", "data/table.txt"], check=True, cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        script = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        script.write_text(SCRIPT.replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.KIT + "\\setup.inf"

    def cleanup_list(self):
        path = self.machine.unix_path(CLEANUP_INI)
        return path.read_text(encoding="latin-1") if path.exists() else ""

    def test_install_places_files_and_folders_and_uninstall_removes_them(self):
        drive = self.machine.drive_c
        (drive / "Stale").mkdir()
        res = self.machine.vninst("/install", self.kit("v1"))
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "v1")
        self.assertEqual((drive / "App" / "renamed.dll").read_text(), "v1")
        self.assertEqual((drive / "Program Files (x86)" / "data" / "table.txt").read_text(), "rows")
        self.assertIn(r"C:\Stale=1", self.cleanup_list())

        # A successful uninstallation always asks for a restart.
        res = self.machine.vninst("/uninstall", self.kit("v1"))
        self.assertEqual(res.code, 1, res.stderr)
        self.assertFalse((drive / "App" / "Bin" / "app.dll").exists())
        self.assertFalse((drive / "App" / "renamed.dll").exists())
        self.assertIn(r"C:\App\renamed.dll=0", self.cleanup_list())

    def test_target_in_use_is_replaced_by_a_restart(self):
        # The other test's uninstallation left its list for the cleanup service: carry it out first.
        self.machine.restart()
        drive = self.machine.drive_c
        (drive / "App" / "Bin").mkdir(parents=True, exist_ok=True)
        (drive / "App" / "Bin" / "app.dll").write_text("old")
        holder = subprocess.Popen(["wine", str(PROBE), "hold", r"C:\App\Bin\app.dll"], env=self.machine.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")

        res = self.machine.vninst("/install", self.kit("v2"))

        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "old")
        self.machine.restart()
        holder.wait(timeout=60)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "v2")
        self.assertEqual(list((drive / "App" / "Bin").glob("*.tmp")), [])


if __name__ == "__main__":
    unittest.main()
