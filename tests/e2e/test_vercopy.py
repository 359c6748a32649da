"""The "vercopy" command run by vninst.exe: version folders by the file's own version resource, the
cleanup entry of an uninstallation, and an installed file in use replaced by a real restart."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from vnmachine import FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"
SHARED = r"C:\Shared"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-VERCOPY}}
VersionToInstall=1.0.0.0

[Install_NT]
Cabs=extractcab
Files=vercopy

[Uninstall_NT]
Files=vercopy

[Cabs]
payload.cab

[Files]
vermod.dll={shared}
"""


class VerCopy(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        cls.machine.oem_mode()

    def kit(self, fixture):
        """setup.inf and a cabinet carrying the fixture module as vermod.dll."""
        with tempfile.TemporaryDirectory() as folder:
            module = Path(folder) / "vermod.dll"
            module.write_bytes((FIXTURES / fixture).read_bytes())
            subprocess.run(["gcab", "-c", "-n", str(Path(folder) / "payload.cab"), str(module)], check=True,
                           cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        script = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        script.write_text(SCRIPT.format(shared=SHARED).replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.KIT + "\\setup.inf"

    def setUp(self):
        # Both tests install into the same folder of the one machine.
        shutil.rmtree(self.machine.unix_path(SHARED), ignore_errors=True)

    def installed(self, version):
        return self.machine.unix_path(SHARED + "\\vermod\\" + version + "\\vermod.dll")

    def place(self, version, fixture):
        path = self.installed(version)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes((FIXTURES / fixture).read_bytes())

    def test_newer_version_gets_its_own_folder_and_uninstall_removes_all(self):
        self.place("1,9,9,9", "vermod1999.dll")
        res = self.machine.vninst("/install", self.kit("vermod2000.dll"))
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual(self.installed("2,0,0,0").read_bytes(), (FIXTURES / "vermod2000.dll").read_bytes())
        self.assertTrue(self.installed("1,9,9,9").exists())

        # An older version never replaces the current one.
        res = self.machine.vninst("/install", self.kit("vermod1999.dll"))
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual(sorted(p.name for p in self.machine.unix_path(SHARED + "\\vermod").iterdir()),
                         ["1,9,9,9", "2,0,0,0"])

        # A successful uninstallation always asks for a restart.
        res = self.machine.vninst("/uninstall", self.kit("vermod2000.dll"))
        self.assertEqual(res.code, 1, res.stderr)
        self.assertFalse(self.machine.unix_path(SHARED + "\\vermod").exists())
        cleanup = self.machine.unix_path(CLEANUP_INI).read_text(encoding="latin-1")
        self.assertIn(SHARED + "\\vermod=0", cleanup)

    def test_a_file_of_the_same_version_that_is_not_the_engines_is_replaced(self):
        # The same version is kept in place: one another account put there would stay as the product's.
        product = (FIXTURES / "vermod2000.dll").read_bytes()
        planted = product + b"planted"
        cases = [
            ("owned by another account", lambda path: os.chown(path, 12345, 12345), product),
            ("others may write", lambda path: path.chmod(0o666), product),
            ("the engine's own", lambda path: None, planted),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.machine.unix_path(SHARED), ignore_errors=True)
                path = self.installed("2,0,0,0")
                path.parent.mkdir(parents=True)
                path.write_bytes(planted)
                plant(path)
                res = self.machine.vninst("/install", self.kit("vermod2000.dll"))
                self.assertEqual(res.code, 0, res.stderr)
                self.assertEqual(path.read_bytes(), expected)

    def test_locked_installed_file_is_replaced_by_a_restart(self):
        # The folder names 2,0,0,0 but holds another build: the source replaces it, in use or not.
        self.place("2,0,0,0", "vermod2001.dll")
        holder = subprocess.Popen(["wine", str(PROBE), "hold", SHARED + "\\vermod\\2,0,0,0\\vermod.dll"],
                                  env=self.machine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")

        res = self.machine.vninst("/install", self.kit("vermod2000.dll"))

        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual(self.installed("2,0,0,0").read_bytes(), (FIXTURES / "vermod2001.dll").read_bytes())
        self.machine.restart()
        holder.wait(timeout=60)
        self.assertEqual(self.installed("2,0,0,0").read_bytes(), (FIXTURES / "vermod2000.dll").read_bytes())


if __name__ == "__main__":
    unittest.main()
