"""Runs one after another before a restart: what an earlier run queued in the system's restart queue
(the deletion of a module in use by an uninstallation, the replacement of a plug-in in use by an update)
never undoes a later run. The newest successful run's state is what the restart leaves, and a run that
leaves work for the restart says so with 1."""
import subprocess
import tempfile
import unittest
from pathlib import Path

from vnmachine import FIXTURES, MachineTest

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-RESTART-WORK}}
VersionToInstall={version}

[Install_NT]
Cabs=extractcab
Files={command}

[Uninstall_NT]
Files={command}

[Cabs]
payload.cab

[Files]
{name}={target}
"""

# The product's data folder, recorded for deletion at the restart by its uninstallation, into which its
# installation's own step writes the license.
SHIELD_SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-RESTART-WORK}

[Install_NT]
Cabs=extractcab
Files=rencopy
License=exe

[Uninstall_NT]
Files=rencopy
Data=delfolders

[Cabs]
payload.cab

[Files]
shield.dll=C:\Shield

[License]
C:\windows\system32\cmd.exe="/c mkdir C:\ProgramData\VnE2EShield & echo licensed>C:\ProgramData\VnE2EShield\license.txt"

[Data]
C:\ProgramData\VnE2EShield=1
"""


class RestartWork(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        cls.machine.oem_mode()

    def run_kit(self, mode, command, name, content, target, version="1.0.0.0", script=None):
        """The engine run on a kit whose one file the command places at target."""
        m = self.machine
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / name).write_bytes(content)
            subprocess.run(["gcab", "-c", "payload.cab", name], check=True, cwd=folder)
            m.install_kit_file(Path(folder) / "payload.cab")
        script = script or SCRIPT.format(version=version, command=command, name=name, target=target)
        m.unix_path(m.KIT + "\\setup.inf").write_text(script.replace("\n", "\r\n"), encoding="latin-1")
        return m.vninst(mode, m.KIT + "\\setup.inf")

    def hold(self, path):
        holder = self.machine.hold(path)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        return holder

    def test_a_reinstall_outlasts_the_deletion_an_uninstallation_queued_for_a_module_in_use(self):
        m = self.machine
        module = (FIXTURES / "vermod2000.dll").read_bytes()
        kit = ("vercopy", "vermod.dll", module, r"C:\Shared")
        installed = r"C:\Shared\vermod\2,0,0,0\vermod.dll"
        self.assertEqual(self.run_kit("/install", *kit).code, 0)
        holder = self.hold(installed)
        self.assertEqual(self.run_kit("/uninstall", *kit).code, 1)
        # The module in use went to the system's queue instead of the cleanup list: support reads so.
        self.assertIn("(Error) .." + installed + " could not be deleted now: the system deletes it at the next "
                      "restart (PendingFileRenameOperations)", m.log_messages("setup.inf"))

        res = self.run_kit("/install", *kit)

        # 0 would say that the restart changes nothing.
        self.assertEqual(res.code, 1, res.stderr)
        m.restart()
        holder.wait(timeout=60)
        self.assertEqual(m.unix_path(installed).read_bytes(), module)

    def test_an_update_outlasts_the_replacement_an_earlier_update_queued(self):
        m = self.machine
        plugin = r"C:\Host\plugin.dll"
        kit = lambda version: ("rencopy", "plugin.dll", f"plugin {version}".encode(), r"C:\Host", version)
        self.assertEqual(self.run_kit("/install", *kit("1.0.0.0")).code, 0)
        holder = self.hold(plugin)
        self.assertEqual(self.run_kit("/install", *kit("2.0.0.0")).code, 1)
        # The host closes; the next update writes the plug-in at once.
        holder.kill()
        holder.wait(timeout=60)

        res = self.run_kit("/install", *kit("3.0.0.0"))

        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual(m.unix_path(plugin).read_bytes(), b"plugin 3.0.0.0")
        m.restart()
        self.assertEqual(m.unix_path(plugin).read_bytes(), b"plugin 3.0.0.0")
        self.assertEqual(list(m.unix_path(r"C:\Host").glob("*.tmp")), [])

    def test_a_reinstall_keeps_what_it_wrote_into_a_folder_its_uninstallation_recorded(self):
        m = self.machine
        kit = ("rencopy", "shield.dll", b"shield", r"C:\Shield")
        license = m.unix_path(r"C:\ProgramData\VnE2EShield\license.txt")
        self.assertEqual(self.run_kit("/install", *kit, script=SHIELD_SCRIPT).code, 0)
        self.assertEqual(self.run_kit("/uninstall", *kit, script=SHIELD_SCRIPT).code, 1)
        self.assertTrue(license.exists(), "the data folder waits for the restart")

        res = self.run_kit("/install", *kit, script=SHIELD_SCRIPT)

        self.assertEqual(res.code, 0, res.stderr)
        # A deletion that will not happen is in the log without full logging too.
        self.assertIn(r"(Error) ..Withdrawing entry C:\ProgramData\VnE2EShield=1 from section "
                      "[{E2E-RESTART-WORK}]: this run wrote into it", m.log_messages("Cleanup"))
        m.restart()
        self.assertEqual(license.read_text().strip(), "licensed")
        self.assertEqual(m.unix_path(r"C:\Shield\shield.dll").read_bytes(), b"shield")

    def test_a_reinstall_outlasts_the_list_a_killed_cleanup_service_took_over(self):
        m = self.machine
        kit = ("rencopy", "taken.dll", b"taken", r"C:\Taken")
        self.assertEqual(self.run_kit("/install", *kit).code, 0)
        self.assertEqual(self.run_kit("/uninstall", *kit).code, 1)
        # The service took the list over at a start and was killed before it carried it out.
        (machine_wide,) = m.drive_c.glob("Program Files*/Common Files/Varnex/Installer/cleanup.ini")
        (service,) = m.services("vninstcleanup")
        service_folder = m.unix_path(r"C:\ProgramData\VnInstTemp" + service[: -len("vninstcleanup")])
        machine_wide.rename(service_folder / "04711cleanup.ini")

        res = self.run_kit("/install", *kit)

        self.assertEqual(res.code, 0, res.stderr)
        m.restart()
        self.assertEqual(m.unix_path(r"C:\Taken\taken.dll").read_bytes(), b"taken")


if __name__ == "__main__":
    unittest.main()
