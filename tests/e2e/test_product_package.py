"""A product package end to end: a script and two signed cabinets, installed with "extractcab",
"setup" (with an OCXRegister server), "vercopy", "rencopy", "CopyFullFolder", "delfolders" and
"permissions", then uninstalled down to what the cleanup list defers."""
import os
import stat
import unittest

from vnmachine import FIXTURES, MachineTest

PACKAGE = FIXTURES / "package"
RECORDS = r"HKCU\Software\VarnexTest\Registrations"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"
APP_ID = "{7C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F}"
PRODUCT = r"C:\Program Files (x86)\VarnexPkg"
DATA = r"C:\Program Files (x86)\VnPkgData"


class ProductPackage(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()
        cls.machine.trust_test_roots()

    def stage(self, cabinets=("product.cab", "content.cab")):
        """The kit as a product's setup ships it; an installation deletes its script and cabinets."""
        for name in cabinets:
            self.machine.install_kit_file(PACKAGE / name)
        self.machine.wait()
        self.machine.install_kit_file(PACKAGE / "setup.inf")
        return self.machine.KIT + "\\setup.inf"

    def signature_checks(self, on):
        # Wine 8 has no Authenticode time-stamp chain policy, so the engine's own gate refuses every
        # signed file here; the unit tests show the signed cabinets accepted through the policy seam,
        # and only real Windows shows it in the engine. Off is OEM mode, a switch of the product.
        self.machine.oem_mode(not on)

    def path(self, windows_path):
        return self.machine.unix_path(windows_path)

    def cleanup_entries(self):
        path = self.path(CLEANUP_INI)
        text = path.read_text(encoding="latin-1") if path.exists() else ""
        entries, section = set(), None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("["):
                section = line[1:-1]
            elif "=" in line and section == APP_ID:
                entries.add(line)
        return entries

    def test_a_package_with_an_unsigned_cabinet_installs_nothing(self):
        self.signature_checks(True)
        self.machine.install_kit_file(FIXTURES / "cabinets" / "payload.cab", "product.cab")
        res = self.machine.vninst("/install", self.stage(cabinets=("content.cab",)))
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Cabs-0]", res.stderr)
        self.assertFalse(self.path(PRODUCT).exists())
        self.assertFalse(self.path(DATA).exists())

    def test_install_then_uninstall_leaves_only_what_the_cleanup_list_defers(self):
        self.signature_checks(False)
        self.machine.reg_delete(RECORDS, "server.dll")
        # A folder an earlier version left, which the package retires.
        self.path(PRODUCT + r"\Stale").mkdir(parents=True)
        res = self.machine.vninst("/install", self.stage())
        self.assertEqual(res.code, 0, res.stderr)

        read = lambda p: self.path(p).read_bytes()
        self.assertEqual(read(PRODUCT + r"\Bin\server.dll"), (FIXTURES / "ocxserver.dll").read_bytes())
        self.assertTrue(self.path(PRODUCT + r"\Bin\readme.txt").exists())
        self.assertEqual(self.machine.reg_query(RECORDS, "server.dll"), "R")
        self.assertEqual(read(PRODUCT + r"\Shared\vermod\2,0,0,0\vermod.dll"),
                         (FIXTURES / "vermod2000.dll").read_bytes())
        self.assertEqual(read(PRODUCT + r"\Config\app.cfg"), b"[settings]\r\nmode=product\r\n")
        self.assertEqual(read(DATA + r"\tables\table.txt"), b"rows\r\n")
        # Everyone: full control on the folder and what is below it, which Wine shows as "other" write.
        self.assertTrue(os.stat(self.path(PRODUCT + r"\Config\app.cfg")).st_mode & stat.S_IWOTH)
        self.assertIn(PRODUCT + r"\Stale=0", self.cleanup_entries())
        for name in ("product.cab", "content.cab", "setup.inf"):
            self.assertFalse(self.path(self.machine.KIT + "\\" + name).exists(), name)

        res = self.machine.vninst("/uninstall", self.stage())
        # A successful uninstallation always asks for a restart.
        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual(self.machine.reg_query(RECORDS, "server.dll"), "RU")
        for gone in (r"\Bin\server.dll", r"\Bin\readme.txt", r"\Shared\vermod", r"\Config\app.cfg"):
            self.assertFalse(self.path(PRODUCT + gone).exists(), gone)
        self.assertLessEqual({DATA + "=0", PRODUCT + r"\Bin=1", PRODUCT + r"\Config=1",
                              PRODUCT + r"\Shared\vermod=0", PRODUCT + r"\Config\app.cfg=0"},
                             self.cleanup_entries())

        # Only empty folders of the product are left, each deferred; the moved data folder is
        # deferred whole.
        self.assertEqual([p for p in self.path(PRODUCT).rglob("*") if p.is_file()], [])


if __name__ == "__main__":
    unittest.main()
