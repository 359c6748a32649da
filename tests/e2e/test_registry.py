"""The registry commands run by vninst.exe: scrambled values ("regobfuscate"), links ("reglink",
"delreglink") and 64-bit key trees ("delreg64"), installed and uninstalled in both registry views of
the 64-bit machine. Scrambled values are read back here by an implementation of the record of its own."""
import hashlib
import struct
from pathlib import Path

from vnmachine import EXE, MachineTest

SCRIPTS = Path(__file__).parent / "scripts"
ROOT = r"HKLM\Software\VnE2ERegistry"
KEEP = r"HKLM\Software\VnE2EKeep"
KEY = b"{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E605}"

BAD_LINK = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-REGISTRY-BAD}

[Install_NT]
BadLink=reglink

[BadLink]
LinkKey=HKLM,Software\VnE2EBad\Link
Target=HKCU,Software\VnE2EBad
"""


def key_stream():
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + KEY[i % len(KEY)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    i = j = 0
    while True:
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        yield state[(state[i] + state[j]) & 0xFF]


def open_record(hex_text):
    """(type, plain bytes) of a scrambled value as reg.exe shows it; fails on a damaged record."""
    record = bytes.fromhex(hex_text)
    magic, _version, size, kind = struct.unpack("<4sIII", record[:16])
    assert magic == b"VNRG" and len(record) == size + 32, hex_text
    assert hashlib.md5(record[:16] + bytes(16) + record[32:]).digest() == record[16:32], hex_text
    stream = key_stream()
    feedback = next(stream)
    plain = bytearray()
    for c in record[32:]:
        k1, k2 = next(stream), next(stream)
        value = ((c - k2) & 0xFF) ^ k1
        plain.append(value ^ feedback)
        feedback = value
    return kind, bytes(plain)


class RegistryCommands(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # An ordinary key where the script puts a link; a value NOCLOBBER keeps; a 32-bit value and
        # the target of a link below the 64-bit tree, none of which the uninstallation may touch.
        m.reg_add(ROOT + r"\Link64\Old", "Stale", "yes", view=64)
        m.reg_add(ROOT, "Kept", "planted", view=64)
        m.reg_add(ROOT, "Planted32", "stays", view=32)
        m.reg_add(KEEP, "Owner", "someone else", view=64)

    runs = 0

    def run_script(self, mode, name, text=None):
        # The engine deletes the script it ran and schedules its own deletion: fresh copies each run.
        self.machine.wait()
        RegistryCommands.runs += 1
        if text is None:
            script = self.machine.install_kit_file(SCRIPTS / name)
        else:
            self.machine.unix_path(self.machine.KIT + "\\" + name).write_text(text.replace("\n", "\r\n"))
            script = self.machine.KIT + "\\" + name
        exe = self.machine.install_kit_file(EXE, f"vninst{RegistryCommands.runs}.exe")
        return self.machine.wine(exe, mode, script)

    def scrambled(self, key, value, view):
        shown = self.machine.reg_query(key, value, view=view)
        self.assertIsNotNone(shown, f"{key} {value} /reg:{view}")
        return open_record(shown)

    def test_install_then_uninstall_in_both_views(self):
        m = self.machine
        res = self.run_script("/install", "registry.inf")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)

        self.assertEqual(self.scrambled(ROOT + r"\Data", "Marker", 64), (1, b"sixty-four\0"))
        self.assertEqual(self.scrambled(ROOT + r"\Data", "Marker", 32), (1, b"thirty-two\0"))
        self.assertEqual(self.scrambled(ROOT, "Secret", 64), (1, b"hunter2\0"))
        self.assertIsNone(m.reg_query(ROOT, "Secret", view=32))
        self.assertEqual(self.scrambled(ROOT, "Secret32", 32), (1, b"only-32\0"))
        self.assertEqual(self.scrambled(ROOT, "Count", 64), (4, struct.pack("<I", 4096)))
        self.assertEqual(self.scrambled(ROOT, "Blob", 64), (3, b"\x0a\xff\x01"))
        self.assertEqual(self.scrambled(ROOT, "List", 64), (7, b"a\0b\0c\0\0"))
        self.assertEqual(m.reg_query(ROOT, "Kept", view=64), "planted")
        self.assertIsNotNone(m.reg_query(ROOT + r"\Empty", view=64))
        self.assertIsNone(m.reg_query(ROOT + r"\Empty", view=32))

        # The links lead into either view; the ordinary key that stood in the way went with its contents.
        self.assertEqual(self.scrambled(ROOT + r"\Link64", "Marker", 64), (1, b"sixty-four\0"))
        self.assertEqual(self.scrambled(ROOT + r"\Link32", "Marker", 64), (1, b"thirty-two\0"))
        self.assertIsNone(m.reg_query(ROOT + r"\Link64\Old", view=64))
        self.assertEqual(m.reg_query(ROOT + r"\Keep", "Owner", view=64), "someone else")
        log = m.log_messages("registry.inf")
        for line in ("..Trying to add and obfuscate the registry entries listed under [RegValues]",
                     "..Trying to add the registry link specified under [RegLinkData32]",
                     "CInfFile::_ProcessRegObfuscate() returns 0", "CInfFile::_ProcessRegLink() returns 0"):
            self.assertIn(line, log)

        res = self.run_script("/uninstall", "registry.inf")
        # The script succeeds; removing the engine's own copy, which is in use, asks for a restart.
        self.assertEqual(res.code, 1, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        self.assertIsNone(m.reg_query(ROOT, view=64))
        # Deleting the 64-bit tree deleted the link below it, not what the link led to.
        self.assertEqual(m.reg_query(KEEP, "Owner", view=64), "someone else")
        self.assertIsNone(m.reg_query(ROOT + r"\Data", "Marker", view=32))
        self.assertIsNone(m.reg_query(ROOT, "Secret32", view=32))
        self.assertEqual(m.reg_query(ROOT, "Planted32", view=32), "stays")
        log = m.log_messages("registry.inf")
        for line in ("..Trying to delete the registry link specified under [RegLinkData64]",
                     "..Trying to delete the registry keys specified under [RegTree64] from the 64-bit registry view",
                     "CInfFile::_ProcessDelRegLink() returns 0", "CInfFile::_ProcessDelReg64() returns 0"):
            self.assertIn(line, log)

    def test_link_out_of_the_machine_keys_fails_the_run(self):
        res = self.run_script("/install", "regbad.inf", BAD_LINK)
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:regbad.inf[BadLink-", res.stderr)
        self.assertIn("(Error) ..Unsupported HKEY ROOT for link", self.machine.log_messages("regbad.inf"))
        self.assertIsNone(self.machine.reg_query(r"HKLM\Software\VnE2EBad", view=64))


if __name__ == "__main__":
    import unittest
    unittest.main()
