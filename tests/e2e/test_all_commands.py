"""One product script that uses all nine registry, service and nested-script commands, installed and
uninstalled end to end: values in both registry views and a link, a real service started with the
machine's sc.exe and removed by the uninstall, children in turn and on threads with their progress
shares. No command of the script may take the unsupported-command path."""
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import test_registry
from vnmachine import EXE, FIXTURES, MachineTest

SCRIPTS = Path(__file__).parent / "scripts"
ROOT = r"HKLM\Software\VnE2EAll"
PROBED = ("first", "packaged", "async1", "async2")
SERVICES = ("VnE2EAllLong", "VnE2EAllShort")
COMMANDS = ("RegObfuscate", "RegLink", "DelRegLink", "DelReg64")


class AllCommands(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Unsigned fixtures: the signature gate is the trust suites' subject.
        m.oem_mode()
        m.install_kit_file(FIXTURES / "progressfx.dll")
        for name in PROBED:
            m.install_kit_file(FIXTURES / "cmdprobe.exe", rf"probe\{name}\cmdprobe.exe")
        for script in (SCRIPTS / "subinf").glob("*.inf"):
            m.install_kit_file(script, rf"kids\{script.name}")
        m.install_kit_file(SCRIPTS / "subinf" / "packaged.inf", r"pkg\packaged.inf")
        with tempfile.TemporaryDirectory() as folder:
            for name in ("VnLongSvc.exe", "VnShortSvc.exe"):
                shutil.copyfile(FIXTURES / "vnsvc.exe", Path(folder) / name)
            subprocess.run(["gcab", "-c", "vnsvc.cab", "VnLongSvc.exe", "VnShortSvc.exe"], check=True, cwd=folder)
            shutil.copyfile(Path(folder) / "vnsvc.cab", m.unix_path(r"C:\kit\vnsvc.cab.keep"))

    def run_script(self, mode):
        # The engine deletes the script, the cabinets and its own copy it ran with: fresh copies each
        # run. No waiting for the machine's programs to end: the services run until the uninstall.
        m = self.machine
        m.install_kit_file(SCRIPTS / "all_commands.inf", "setup.inf")
        m.install_kit_file(m.unix_path(r"C:\kit\vnsvc.cab.keep"), "vnsvc.cab")
        m.install_kit_file(FIXTURES / "subinf" / "kids.cab")
        m.install_kit_file(EXE)
        progress = m.unix_path(r"C:\kit\progress.out")
        if progress.exists():
            progress.unlink()
        return m.vninst(mode, r"C:\kit\setup.inf")

    def probe_runs(self, name):
        out = self.machine.unix_path(rf"C:\kit\probe\{name}\cmdprobe.out")
        return out.read_text(encoding="latin-1").count("cmdline=") if out.exists() else 0

    def progress(self):
        out = self.machine.unix_path(r"C:\kit\progress.out")
        lines = out.read_text(encoding="latin-1").splitlines() if out.exists() else []
        return [int(line.split()[-1]) for line in lines if line.startswith("progress")]

    def service_state(self, name):
        for line in self.machine.wine("sc", "query", name).stdout.splitlines():
            if line.strip().startswith("STATE"):
                return line.split()[-1]
        return None

    def wait_for_service(self, name, wanted, timeout=60):
        deadline = time.monotonic() + timeout
        while self.service_state(name) != wanted and time.monotonic() < deadline:
            time.sleep(0.5)
        return self.service_state(name)

    def scrambled(self, key, value, view):
        shown = self.machine.reg_query(key, value, view=view)
        self.assertIsNotNone(shown, f"{key} {value} /reg:{view}")
        return test_registry.open_record(shown)

    def assert_every_command_ran(self, log, commands):
        self.assertFalse([m for m in log if "Encountered unsupported commmand" in m])
        for name in commands:
            self.assertIn(f"CInfFile::_Process{name}() returns 0", log)

    def test_a_script_with_every_command_installs_and_uninstalls(self):
        m = self.machine
        res = self.run_script("/install")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        log = m.log_messages("setup.inf")
        self.assert_every_command_ran(log, COMMANDS[:2])

        self.assertEqual(self.scrambled(ROOT + r"\Data", "Marker", 64), (1, b"sixty-four\0"))
        self.assertEqual(self.scrambled(ROOT + r"\Data", "Marker", 32), (1, b"thirty-two\0"))
        self.assertEqual(self.scrambled(ROOT + r"\Link", "Marker", 64), (1, b"sixty-four\0"))
        self.assertEqual(self.scrambled(ROOT, "Count", 64)[0], 4)

        for name in SERVICES:
            self.assertEqual(self.service_state(name), "STOPPED", name + ": registration starts nothing")
            res = m.wine("sc", "start", name)
            self.assertEqual(res.code, 0, res.stdout + res.stderr)
            self.assertEqual(self.wait_for_service(name, "RUNNING"), "RUNNING", name)

        self.assertEqual({n: self.probe_runs(n) for n in PROBED}, {n: 1 for n in PROBED})
        self.assertIn("Start to wait for completing 2 async infs", log)
        # Nine commands of 11 each. The children in turn draw inside their shares (first.inf 66..77,
        # packaged.inf 77..88); the two on threads share 88..98 in any order beside the parent's 99.
        reported = self.progress()
        self.assertEqual(reported[:18], [0, 11, 16, 21, 22, 33, 44, 55, 66, 66, 71, 76, 77, 77, 77, 88, 88, 88],
                         reported)
        self.assertEqual(sorted(reported[18:-1]), [88, 93, 93, 93, 98, 98, 99], reported)
        self.assertEqual(reported[-1], 100, reported)

        res = self.run_script("/uninstall")
        # The script succeeds; removing the engine's own copy, which is in use, asks for a restart.
        self.assertEqual(res.code, 1, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        self.assert_every_command_ran(m.log_messages("setup.inf"), COMMANDS)
        for name in SERVICES:
            self.assertIsNone(self.service_state(name), name + " is deleted")
        self.assertIsNone(m.reg_query(ROOT, view=64))
        self.assertIsNone(m.reg_query(ROOT + r"\Data", "Marker", view=32))
        self.assertEqual({n: self.probe_runs(n) for n in PROBED}, {n: 2 for n in PROBED})


if __name__ == "__main__":
    import unittest
    unittest.main()
