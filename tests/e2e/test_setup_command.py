"""The "setup" command: a SetupAPI copy section, OCXRegister registration, in-use copies."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from vnmachine import FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
RECORDS = r"HKCU\Software\VarnexTest\Registrations"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{5E7A1B2C-SETUP-TEST}}

[Install_NT]
Cabs=extractcab
CopyStep=setup

[Cabs]
payload.cab

[CopyStep]
CopyFiles=Files

[DestinationDirs]
Files=-1,C:\\App

[Files]
{target},{source}

[SourceDisksNames]
1="Kit",,,

[SourceDisksFiles]
{source}=1

[OCXRegister]
{registered}
"""


class SetupCommand(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        cls.machine.oem_mode()

    def install(self, source, packed=None, target="server.dll", registered="server.dll"):
        # SetupAPI copies from the working folder, where the cabinet puts the file.
        packed = packed or source
        with tempfile.TemporaryDirectory() as folder:
            shutil.copyfile(FIXTURES / packed, Path(folder) / packed)
            subprocess.run(["gcab", "-c", "payload.cab", packed], check=True, cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        script = self.machine.unix_path(r"C:\kit\setup.inf")
        text = SCRIPT.format(source=source, target=target, registered=registered)
        script.write_text(text.replace("\n", "\r\n"), encoding="latin-1")
        self.machine.full_logs()
        return self.machine.vninst("/install", r"C:\kit\setup.inf", timeout=120)

    def test_copies_and_registers_the_listed_server(self):
        # The server appends one letter per call; other tests of this machine registered it too.
        self.machine.reg_delete(RECORDS, "server.dll")
        res = self.install("ocxserver.dll")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertTrue(self.machine.unix_path(r"C:\App\server.dll").exists())
        self.assertEqual(self.machine.reg_query(RECORDS, "server.dll"), "R")
        self.assertIn(r"..Registering potential OCX file 'C:\App\server.dll'",
                      self.machine.log_messages("setup.inf"))

    def test_a_source_missing_from_the_working_folder_fails_the_run(self):
        # Nobody answers a request for a disk: the copy must end instead of asking forever.
        res = self.install("ocxserver2.dll", packed="ocxserver.dll")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Install_NT-1]", res.stderr)

    def test_a_file_at_a_products_name_that_is_not_the_engines_is_replaced_whatever_its_version(self):
        # The queue keeps a newer file in place: one another account put there would stay as the product's.
        product = (FIXTURES / "vermod2000.dll").read_bytes()
        newer = (FIXTURES / "vermod3000.dll").read_bytes()
        target = self.machine.unix_path(r"C:\App\mod.dll")
        cases = [
            ("owned by another account", lambda: os.chown(target, 12345, 12345), product),
            ("others may write", lambda: target.chmod(0o666), product),
            ("the engine's own", lambda: None, newer),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                target.parent.mkdir(parents=True, exist_ok=True)
                target.unlink(missing_ok=True)
                target.write_bytes(newer)
                plant()
                res = self.install("vermod2000.dll", target="mod.dll", registered="")
                self.assertEqual(res.code, 0, res.stderr)
                self.assertEqual(target.read_bytes(), expected)

    def test_a_locked_installed_file_is_replaced_at_restart(self):
        self.install("ocxserver.dll")
        holder = subprocess.Popen(["wine", str(PROBE), "hold", r"C:\App\server.dll"], env=self.machine.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")
        res = self.install("ocxserver2.dll")
        if res.code == 0:
            # Wine's SetupAPI neither delays an in-use copy nor reports SPFILENOTIFY_FILEOPDELAYED;
            # the restart request and the deferred regsvr32 entry are shown by the unit tests.
            self.skipTest("SetupAPI of this machine does not delay in-use copies")
        self.assertEqual(res.code, 1, res.stderr)
        self.machine.restart()
        installed = self.machine.unix_path(r"C:\App\server.dll").read_bytes()
        self.assertEqual(installed, (FIXTURES / "ocxserver2.dll").read_bytes())


if __name__ == "__main__":
    unittest.main()
