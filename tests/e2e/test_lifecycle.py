"""The whole life of an installation on one machine, through real restarts: installed while a file
is in use, the restart that replaces it and runs the cleanup service, the uninstallation and the
restarts after which nothing of the product or the engine is left."""
import subprocess
import tempfile
import unittest
from pathlib import Path

from vnmachine import EXE, FIXTURES, MachineTest, engine_version, engine_with_version

PROBE = FIXTURES / "fileprobe.exe"
INSTALLER = r"C:\Program Files (x86)\Common Files\Varnex\Installer"
CLEANUP_INI = INSTALLER + r"\cleanup.ini"
PRIVATE_TEMP = r"C:\Program Files (x86)\Varnex\Temp"
SETTINGS = r"HKLM\Software\Varnex\VnInst"
MODULES = r"HKLM\Software\Varnex\SharedModules"
MODULE_KEY = MODULES + r"\c:%program files (x86)%common files%varnex%installer%vninst.exe"
SESSION_MANAGER = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager"
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
PRODUCTS = r"C:\Products"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{{app}}}
VersionToInstall=1.0.0.0

[Install_NT]
Cabs=extractcab
Files=vercopy

[Uninstall_NT]
Files=vercopy

[Cabs]
payload.cab

[Files]
vermod.dll={products}\\{app}
{more}"""


class Lifecycle(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        m.oem_mode()

    def kit(self, app, engine=EXE, old=False):
        """C:\\kit with the engine, the product's script and its cabinet (an installation deletes its
        setup files at the restart, so every run stages them again). An old version also installs
        oldmod.dll into the folder {app}Old."""
        m = self.machine
        names = ["vermod.dll", "oldmod.dll"] if old else ["vermod.dll"]
        with tempfile.TemporaryDirectory() as folder:
            for name in names:
                (Path(folder) / name).write_bytes((FIXTURES / "vermod2000.dll").read_bytes())
            subprocess.run(["gcab", "-c", "-n", str(Path(folder) / "payload.cab"), *names], check=True,
                           cwd=folder)
            m.install_kit_file(Path(folder) / "payload.cab")
        m.install_kit_file(engine, "vninst.exe")
        script = m.unix_path(m.KIT + f"\\{app}.inf")
        more = f"oldmod.dll={PRODUCTS}\\{app}Old\n" if old else ""
        script.write_text(SCRIPT.format(app=app, products=PRODUCTS, more=more).replace("\n", "\r\n"),
                          encoding="latin-1")
        return m.KIT + f"\\{app}.inf"

    def install(self, app, engine=EXE, expected=0, old=False):
        script = self.kit(app, engine, old)
        res = self.machine.wine(self.machine.KIT + "\\vninst.exe", "/install", script)
        self.assertEqual(res.code, expected, self.machine.log_messages()[-30:])

    def uninstall(self, app, old=False):
        m = self.machine
        script = self.kit(app, old=old)
        res = m.wine(INSTALLER + "\\vninst.exe", "/uninstall", script)
        self.assertEqual(res.code, 1, m.log_messages()[-30:])

    def installed(self, app):
        return self.machine.unix_path(f"{PRODUCTS}\\{app}\\vermod\\2,0,0,0\\vermod.dll")

    def cleanup_services(self):
        return self.machine.services("vninstcleanup")

    def image_of(self, service):
        return self.machine.reg_query(self.machine.SERVICES + "\\" + service, "ImagePath")

    def service_folders(self):
        data = self.machine.drive_c / "ProgramData"
        return sorted(p.name for p in data.glob("VnInstTemp*"))

    def pending_renames(self):
        return self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations")

    def hold(self, path):
        """A second process that keeps the file open without FILE_SHARE_DELETE until the restart."""
        holder = subprocess.Popen(["wine", str(PROBE), "hold", path], env=self.machine.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")
        return holder

    def assert_one_live_service(self):
        services = self.cleanup_services()
        self.assertEqual(len(services), 1, services)
        image = self.image_of(services[0])
        self.assertRegex(image, r"^C:\\ProgramData\\VnInstTemp\d{16}\\vninst\.exe -cleanup -nolog$")
        self.assertTrue(services[0].startswith(image.split("VnInstTemp")[1][:16]), (services, image))
        self.assertEqual(self.machine.reg_query(self.machine.SERVICES + "\\" + services[0], "Start"), "0x2")
        self.assertTrue(self.machine.unix_path(image.split(" ")[0]).is_file())
        return services[0]

    def assert_engine_gone(self):
        m = self.machine
        self.assertFalse(m.unix_path(INSTALLER).exists())
        self.assertFalse(m.unix_path(r"C:\Program Files (x86)\Common Files\Varnex").exists())
        for view in (32, 64):
            self.assertIsNone(m.reg_query(SETTINGS, view=view), view)
        self.assertIsNone(m.reg_query(MODULE_KEY, view=32))
        self.assertEqual(self.cleanup_services(), [])
        run = m.reg_query(RUN_KEY, view=32) or ""
        self.assertNotIn("vninstcleanup", run.lower())


class WholeLife(Lifecycle):
    def test_cleanup_started_from_a_console_leaves_the_list_alone(self):
        m = self.machine
        victim = m.drive_c / "victim.txt"
        victim.write_text("stays")
        ini = m.unix_path(CLEANUP_INI)
        ini.parent.mkdir(parents=True, exist_ok=True)
        ini.write_text("[{X}]\r\nC:\\victim.txt=0\r\n", encoding="latin-1")
        try:
            res = m.vninst("-cleanup", timeout=120)
            self.assertEqual(res.code, 1063)
            self.assertTrue(any(line.startswith("(Error) VnInst Cleanup was run from console with command line:")
                                for line in m.log_messages()), m.log_messages()[-10:])
            self.assertTrue(victim.exists())
            self.assertTrue(ini.exists())
        finally:
            ini.unlink()
            victim.unlink()

    def test_install_in_use_restart_uninstall_restart_leaves_nothing(self):
        m = self.machine
        version = engine_version()
        # The product's module is there in another build and in use: the installation replaces it at
        # the restart.
        self.installed("A").parent.mkdir(parents=True)
        self.installed("A").write_bytes((FIXTURES / "vermod2001.dll").read_bytes())
        holder = self.hold(f"{PRODUCTS}\\A\\vermod\\2,0,0,0\\vermod.dll")

        self.install("A", expected=1)
        self.assertTrue(m.unix_path(INSTALLER + "\\vninst.exe").is_file())
        self.assertIsNotNone(m.reg_query(MODULE_KEY, "{A}", view=32))
        self.assertTrue(m.unix_path(CLEANUP_INI).is_file())
        first = self.assert_one_live_service()
        self.assertIn("vermod.dll", self.pending_renames() or "")
        self.assertEqual(self.installed("A").read_bytes(), (FIXTURES / "vermod2001.dll").read_bytes())

        m.restart()
        holder.wait(timeout=60)
        self.assertEqual(self.installed("A").read_bytes(), (FIXTURES / "vermod2000.dll").read_bytes())
        # The service ran the list: the run's private folder is gone, and so are the list and the
        # service itself; its running copy went with its folder or waits for the next restart.
        self.assertFalse(m.unix_path(CLEANUP_INI).exists())
        self.assertEqual([p.name for p in m.unix_path(PRIVATE_TEMP).glob("*")]
                         if m.unix_path(PRIVATE_TEMP).exists() else [], [])
        self.assertEqual(self.cleanup_services(), [])
        self.assertNotIn(first.lower(), (m.reg_query(RUN_KEY, view=32) or "").lower())
        self.assert_service_folders_leave_at_the_restart()
        self.assertTrue(m.unix_path(INSTALLER + "\\vninst.exe").is_file())
        self.assertEqual(engine_version(m.unix_path(INSTALLER + "\\vninst.exe")), version)

        self.uninstall("A")
        self.assertFalse(self.installed("A").exists())
        cleanup = m.unix_path(CLEANUP_INI).read_text(encoding="latin-1")
        self.assertIn(INSTALLER + "=1", cleanup)
        self.assert_one_live_service()

        m.restart()
        self.assertFalse(m.unix_path(PRODUCTS + "\\A\\vermod").exists())
        self.assert_engine_gone()
        self.assert_service_folders_leave_at_the_restart()
        self.assertEqual(self.service_folders(), [])

    def assert_service_folders_leave_at_the_restart(self):
        """A service cannot delete its own running executable: what is left of its folder is queued
        for the next restart, which removes it."""
        m = self.machine
        left = self.service_folders()
        if left:
            queued = (self.pending_renames() or "").lower()
            for name in left:
                self.assertIn(name.lower(), queued)
            m.restart()
            self.assertEqual([name for name in self.service_folders() if name in left], [])


class SharedEngine(Lifecycle):
    def test_two_products_share_the_engine_until_the_last_one_goes(self):
        m = self.machine
        self.install("A")
        self.install("B")
        self.assertEqual(len(self.cleanup_services()), 1, "one service for the one machine-wide list")
        for app in ("A", "B"):
            self.assertIsNotNone(m.reg_query(MODULE_KEY, "{%s}" % app, view=32))
        m.restart()
        self.assertEqual(self.cleanup_services(), [])

        self.uninstall("A")
        self.assertIsNotNone(m.reg_query(MODULE_KEY, "{B}", view=32))
        self.assertNotIn(INSTALLER + "=1", m.unix_path(CLEANUP_INI).read_text(encoding="latin-1"))
        m.restart()
        self.assertTrue(m.unix_path(INSTALLER + "\\vninst.exe").is_file())
        self.assertTrue(self.installed("B").is_file())

        self.uninstall("B")
        m.restart()
        self.assertFalse(m.unix_path(PRODUCTS + "\\B\\vermod").exists())
        self.assert_engine_gone()
        m.restart()
        self.assertEqual(self.service_folders(), [])


class ReinstallBeforeRestart(Lifecycle):
    def test_next_version_installed_after_the_last_uninstall_keeps_its_engine_and_files(self):
        m = self.machine
        self.install("A", old=True)
        self.uninstall("A", old=True)
        listed = m.unix_path(CLEANUP_INI).read_text(encoding="latin-1")
        for item in (INSTALLER + "=1", PRODUCTS + r"\A\vermod=0", PRODUCTS + r"\AOld\oldmod=0"):
            self.assertIn(item, listed)
        # What the uninstallation could not delete (a file in use) goes at the restart all the same.
        leftover = m.unix_path(PRODUCTS + r"\AOld\oldmod\2,0,0,0\oldmod.dll")
        leftover.parent.mkdir(parents=True, exist_ok=True)
        leftover.write_bytes(b"x")

        parts = engine_version().split(".")
        newer = ".".join(parts[:3] + [str(int(parts[3]) + 1)])
        with tempfile.TemporaryDirectory() as folder:
            engine = engine_with_version(Path(folder) / "vninst.exe", newer)
            self.install("A", engine=engine)
        listed = m.unix_path(CLEANUP_INI).read_text(encoding="latin-1")
        self.assertNotIn(INSTALLER + "=1", listed)
        self.assertNotIn(PRODUCTS + r"\A\vermod=0", listed)
        self.assertIn(PRODUCTS + r"\AOld\oldmod=0", listed)

        m.restart()
        self.assertTrue(self.installed("A").is_file())
        self.assertFalse(leftover.parent.parent.exists())
        legacy = m.unix_path(INSTALLER + "\\vninst.exe")
        self.assertTrue(legacy.is_file())
        self.assertEqual(engine_version(legacy), newer)
        self.assertIsNotNone(m.reg_query(MODULE_KEY, "{A}", view=32))
        self.assertEqual(self.cleanup_services(), [])


if __name__ == "__main__":
    unittest.main()
