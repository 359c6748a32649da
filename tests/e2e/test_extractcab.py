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

[Install]
Cabs=extractcab

[Cabs]
{lines}
"""


class ExtractCab(MachineTest):
    def run_script(self, *lines):
        script = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        script.parent.mkdir(parents=True, exist_ok=True)
        script.write_text(SCRIPT.format(lines="\n".join(lines)).replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.vninst("/install", self.machine.KIT + "\\setup.inf")

    def test_unsigned_cabinet_is_refused_and_kept(self):
        self.machine.install_kit_file(CABINETS / "payload.cab", "unsigned.cab")
        res = self.run_script("unsigned.cab")
        self.assertNotEqual(res.code, 0)
        self.assertTrue(self.machine.unix_path(self.machine.KIT + "\\unsigned.cab").exists())
        self.assertFalse(list(self.machine.drive_c.rglob("readme.txt")))

    def test_missing_cabinet_fails_the_run(self):
        res = self.run_script("absent.cab")
        self.assertNotEqual(res.code, 0)

    # Wine's WinVerifyTrust does not check a cabinet's contents: a signed cabinet whose data was
    # changed after signing passes here; only real Windows refuses it.
    def test_signed_cabinet_with_escaping_member_writes_nothing_outside(self):
        self.machine.install_kit_file(CABINETS / "signed_dotdot.cab", "escape.cab")
        res = self.run_script("escape.cab")
        self.assertNotEqual(res.code, 0)
        self.assertFalse(list(self.machine.drive_c.rglob("e.txt")))


if __name__ == "__main__":
    unittest.main()
