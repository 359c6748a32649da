"""The "extractcab" command run by vninst.exe: cabinets found beside the main script, the signature
gate, and cabinets whose members would leave the working folder."""
import os
import unittest
from pathlib import Path

from vnmachine import MachineTest

CABINETS = Path(os.environ.get("VN_FIXTURES", "")) / "cabinets"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID=VnCabTest
VersionToInstall=1.0.0.0

[Install_NT]
Cabs=extractcab

[Cabs]
{lines}
"""


class ExtractCab(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.trust_test_roots()

    def run_script(self, *lines, checks=True):
        self.machine.oem_mode(not checks)
        script = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        script.parent.mkdir(parents=True, exist_ok=True)
        script.write_text(SCRIPT.format(lines="\n".join(lines)).replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.vninst("/install", self.machine.KIT + "\\setup.inf")

    def test_unsigned_cabinet_is_refused_and_kept(self):
        # Working folders of earlier successful runs stay until the next restart.
        before = set(self.machine.drive_c.rglob("readme.txt"))
        self.machine.install_kit_file(CABINETS / "payload.cab", "unsigned.cab")
        res = self.run_script("unsigned.cab")
        self.assertEqual(res.code, 3)
        self.assertTrue(self.machine.unix_path(self.machine.KIT + "\\unsigned.cab").exists())
        self.assertEqual(set(self.machine.drive_c.rglob("readme.txt")), before)

    # Wine 8 has no Authenticode time-stamp chain policy, so the engine's gate refuses every signed
    # file here; acceptance of a signed cabinet is shown by the unit tests through the policy seam.
    # The cases below run with signature checks off (OEM mode) to reach what follows the gate.
    def test_cabinet_is_unpacked_and_then_deleted(self):
        self.machine.install_kit_file(CABINETS / "signed_payload.cab", "payload.cab")
        res = self.run_script("payload.cab", checks=False)
        self.assertEqual(res.code, 0, res.stderr)
        self.assertFalse(self.machine.unix_path(self.machine.KIT + "\\payload.cab").exists())

    def test_missing_cabinet_fails_the_run(self):
        res = self.run_script("absent.cab", checks=False)
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:setup.inf[Cabs-0]", res.stderr)

    def test_a_named_file_that_is_not_a_cabinet_is_never_deleted(self):
        # In OEM mode a line naming a system library once deleted it.
        library = self.machine.unix_path(r"C:\important\library.dll")
        library.parent.mkdir(parents=True, exist_ok=True)
        library.write_bytes(b"MZ" + bytes(200))
        res = self.run_script(r"C:\important\library.dll", checks=False)
        self.assertEqual(res.code, 3)
        self.assertEqual(library.read_bytes(), b"MZ" + bytes(200))

    # Wine's WinVerifyTrust does not check a cabinet's contents: a signed cabinet whose data was
    # changed after signing passes here; only real Windows refuses it.
    def test_cabinet_with_escaping_member_writes_nothing_outside(self):
        self.machine.install_kit_file(CABINETS / "signed_dotdot.cab", "escape.cab")
        res = self.run_script("escape.cab", checks=False)
        self.assertEqual(res.code, 3)
        self.assertFalse(list(self.machine.drive_c.rglob("e.txt")))
        self.assertTrue(any("would be written outside" in line for line in self.machine.log_messages("setup.inf")))


if __name__ == "__main__":
    unittest.main()
