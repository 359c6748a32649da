"""The "createservice" and "createservice2" commands end to end: a real service binary copied by the
script, registered with its long (quoted) and short paths, started with the machine's own sc.exe,
then stopped and deleted by the uninstall."""
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from machinestate import capture
from vnmachine import EXE, FIXTURES, MachineTest

SCRIPTS = Path(__file__).parent / "scripts"
FOLDER = r"C:\Program Files (x86)\Varnex\E2E Services"
SERVICES_KEY = r"HKLM\System\CurrentControlSet\Services"


class Services(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        # Unsigned test cabinet: the signature gate is the trust suites' subject.
        m.oem_mode()
        m.full_logs()
        with tempfile.TemporaryDirectory() as folder:
            for name in ("VnLongSvc.exe", "VnShortSvc.exe"):
                shutil.copyfile(FIXTURES / "vnsvc.exe", Path(folder) / name)
            subprocess.run(["gcab", "-c", "vnsvc.cab", "VnLongSvc.exe", "VnShortSvc.exe"], check=True,
                           cwd=folder)
            # Outside the machine's drive: every run that extracts the kit's copy deletes it.
            cls.cab = m.prefix / "vnsvc.cab"
            shutil.copyfile(Path(folder) / "vnsvc.cab", cls.cab)
        m.install_kit_file(FIXTURES / "exitcode.exe")

    def run_script(self, text, *args):
        path = self.machine.unix_path(r"C:\kit\setup.inf")
        path.write_text(text.replace("\r\n", "\n").replace("\n", "\r\n"), encoding="latin-1")
        # A run schedules its own executable's deletion; every run gets a fresh copy.
        self.machine.install_kit_file(EXE)
        self.machine.install_kit_file(self.cab)
        return self.machine.vninst(*args, r"C:\kit\setup.inf")

    def sc(self, *args):
        return self.machine.wine("sc", *args)

    def state(self, name):
        """RUNNING, STOPPED, ... or None when the service does not exist."""
        res = self.sc("query", name)
        for line in res.stdout.splitlines():
            if line.strip().startswith("STATE"):
                return line.split()[-1]
        return None

    def wait_for(self, name, wanted, timeout=60):
        deadline = time.monotonic() + timeout
        while self.state(name) != wanted and time.monotonic() < deadline:
            time.sleep(0.5)
        return self.state(name)

    def image_path(self, name):
        return self.machine.reg_query(SERVICES_KEY + "\\" + name, "ImagePath")

    def out(self, exe):
        path = self.machine.unix_path(FOLDER + "\\" + exe + ".out")
        return path.read_text(encoding="latin-1") if path.exists() else ""

    def test_registered_services_start_and_the_uninstall_stops_and_deletes_them(self):
        script = (SCRIPTS / "services.inf").read_text(encoding="latin-1")
        res = self.run_script(script, "/install")
        self.assertEqual(res.code, 0, res.stderr)
        long_path = '"' + FOLDER + r'\VnLongSvc.exe"'
        self.assertEqual(self.image_path("VnE2ELong"), long_path)
        short_path = self.image_path("VnE2EShort")
        # Wine's 8.3 names, e.g. C:\PROG~5P2\Varnex\E2E_~UDX\VNSH~3A0.EXE: no blank, no quotes.
        self.assertRegex(short_path, r"(?i)^C:\\[^ \"]+\.exe$")
        self.assertEqual(self.state("VnE2ELong"), "STOPPED", "registration starts nothing")

        for name in ("VnE2ELong", "VnE2EShort"):
            res = self.sc("start", name)
            self.assertEqual(res.code, 0, res.stdout + res.stderr)
            self.assertEqual(self.wait_for(name, "RUNNING"), "RUNNING", name)
        self.assertIn("cmdline=" + long_path, self.out("VnLongSvc.exe"))
        self.assertIn("cmdline=" + short_path, self.out("VnShortSvc.exe"))

        res = self.run_script(script, "/uninstall")
        # The script succeeds; removing the engine's own copy, which is in use, asks for a restart.
        self.assertEqual(res.code, 1, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        for name, exe in (("VnE2ELong", "VnLongSvc.exe"), ("VnE2EShort", "VnShortSvc.exe")):
            self.assertIsNone(self.state(name), name + " is deleted")
            self.assertTrue(self.out(exe).endswith("stopped\n"), self.out(exe))
        log = self.machine.log_messages("setup.inf")
        self.assertIn("..Opening Service named: VnE2ELong.  We will stop and delete this service.", log)
        self.machine.wait()

    # The engine's own folders, which its first run on a machine makes whatever the script does.
    ENGINE_FOLDERS = ("program files (x86)/common files/varnex", "program files (x86)/common files/varnex/installer",
                      "program files (x86)/varnex", "programdata/varnex")

    def settled_state(self):
        """The machine's state outside the kit, whose script and engine copy every run deletes, and
        outside the engine's own folders."""
        self.machine.power_cut()
        state = capture(self.machine)
        state.files = type(state.files)({k: v for k, v in state.files.items()
                                         if not k[0].startswith("kit/") and k[0] not in self.ENGINE_FOLDERS})
        self.machine.restart()
        return state

    def test_a_failed_install_takes_back_its_service_files_and_values_through_a_restart(self):
        kept = "VnE2EFailedKept"
        res = self.sc("create", kept, "binpath=", r"C:\kit\old.exe", "start=", "demand")
        self.assertEqual(res.code, 0, res.stdout + res.stderr)
        self.addCleanup(self.sc, "delete", kept)
        kept_key = r"HKLM\Software\Varnex\E2E Failed Kept"
        self.machine.reg_add(kept_key, "Old", "1", view=32)
        self.addCleanup(self.machine.reg_delete, kept_key, view=32)
        self.machine.restart()
        before = self.settled_state()

        res = self.run_script((SCRIPTS / "failed_service.inf").read_text(encoding="latin-1"), "/install")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Fails-0]", res.stderr)
        log = "\n".join(self.machine.log_messages("setup.inf"))
        self.assertIn(r"There was some error (C:\kit\exitcode.exe exited with 5) during installation", log)
        self.assertIsNone(self.state("VnE2EFailedNew"), "the service it created is deleted at once")
        # The new service started automatically at each boot; it must not run at the next one.
        self.machine.restart()

        self.assertIsNone(self.state("VnE2EFailedNew"))
        self.assertEqual(self.image_path(kept), r"C:\kit\old.exe")
        self.assertEqual(self.machine.reg_query(SERVICES_KEY + "\\" + kept, "Start"), "0x3")
        self.assertIsNone(self.machine.reg_query(kept_key, "New", view=32))
        self.assertEqual(self.machine.reg_query(kept_key, "Old", view=32), "1")
        self.assertEqual(self.settled_state().differences(before), [])

    def test_a_binary_where_others_may_write_is_not_registered(self):
        # The service manager would start it as LocalSystem at every boot: whoever may write its folder
        # could replace it, or put a library beside it.
        m = self.machine
        folder = m.unix_path(r"C:\Shared\OpenSvc")
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(FIXTURES / "vnsvc.exe", folder / "VnOpenSvc.exe")
        folder.chmod(0o777)
        res = self.run_script('[Version]\nSignature="$Windows NT$"\n\n'
                              "[installer_config]\nAppID={E2E-SVC-OPEN}\n\n"
                              "[Install_NT]\nSvc=createservice2\n\n[Svc]\n"
                              r"C:\Shared\OpenSvc\VnOpenSvc.exe=VnE2EOpen,Open" "\n", "/install")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Svc-0]", res.stderr)
        self.assertIsNone(self.state("VnE2EOpen"))
        self.assertTrue(any(r"C:\Shared\OpenSvc\VnOpenSvc.exe is refused as a service's program" in line
                            for line in self.machine.log_messages("setup.inf")),
                        self.machine.log_messages("setup.inf")[-10:])

    def test_a_binary_that_is_nowhere_fails_the_run_and_registers_nothing(self):
        res = self.run_script('[Version]\nSignature="$Windows NT$"\n\n[installer_config]\nAppID={E2E-SVC-BAD}\n\n'
                              "[Install_NT]\nSvc=createservice2\n\n[Svc]\n"
                              r"C:\kit\absent.exe=VnE2EAbsent,Absent" "\n", "/install")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Svc-0]", res.stderr)
        self.assertIsNone(self.state("VnE2EAbsent"))
        self.assertIn(r"(Error) File C:\kit\absent.exe does not exist. Not creating the service",
                      self.machine.log_messages("setup.inf"))
