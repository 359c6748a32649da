"""Nothing lost: the machine-wide cleanup list after runs killed at random points and in the middle of
their merge, and after eight installs of different products at once."""
import os
import random
import signal
import subprocess
import time
import unittest

from machinestate import parse_list
from vnmachine import EXE, RUNNER, MachineTest

CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"
TEMP_BASE = r"C:\Program Files (x86)\Varnex\Temp"
EARLIER = "{E2E-EARLIER}"
FLAGS = ("/DoNotDeleteSetupFiles", "/NoSelfCopyInstaller")


def product_script(app_id, folders):
    lines = ["[Version]", 'Signature="$Windows NT$"', "", "[installer_config]", f"AppID={app_id}",
             "VersionToInstall=1.0.0.0", "", "[Install_NT]", "Folders=delfolders", "", "[Folders]"]
    lines += [f"{folder}=0" for folder in folders]
    return "\r\n".join(lines) + "\r\n"


class CleanupListReliability(MachineTest):
    earlier = {rf"C:\Earlier\Product\Data\file{i:04d}.dat": "0" for i in range(1000)}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.engine = cls.machine.install_kit_file(EXE, "vninst.exe")

    def setUp(self):
        listed = self.list_path()
        listed.parent.mkdir(parents=True, exist_ok=True)
        body = "".join(f"{item}={kind}\r\n" for item, kind in self.earlier.items())
        listed.write_bytes(f"[{EARLIER}]\r\n{body}".encode())

    def list_path(self):
        return self.machine.unix_path(CLEANUP_INI)

    def read_list(self):
        return parse_list(self.list_path().read_text(encoding="latin-1"))

    def make_product(self, app_id, count):
        """A script whose delfolders section records count existing folders; their items."""
        # A '-' would make the script's path read as a parameter.
        name = "".join(c for c in app_id if c.isalnum())
        base = self.machine.unix_path(rf"C:\Products\{name}")
        folders = []
        for i in range(count):
            (base / f"f{i:04d}").mkdir(parents=True, exist_ok=True)
            folders.append(rf"C:\Products\{name}\f{i:04d}")
        script = self.machine.unix_path(rf"{self.machine.KIT}\{name}.inf")
        script.parent.mkdir(parents=True, exist_ok=True)
        script.write_bytes(product_script(app_id, folders).encode())
        return rf"{self.machine.KIT}\{name}.inf", folders

    def start(self, script):
        """The engine through the runner, not waited for."""
        return subprocess.Popen(["wine", str(RUNNER), self.engine, "/install", script, *FLAGS],
                                env=self.machine.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def engine_pids(self):
        """Linux processes of the engine itself (not the runner) on this machine."""
        return [pid for pid, argv in self.machine.processes() if argv[0].lower().endswith("vninst.exe")]

    def start_engine(self, script):
        """The engine started and seen running: (runner, its Linux pid, or None when it ended first)."""
        runner = self.start(script)
        deadline = time.monotonic() + 120
        while runner.poll() is None and time.monotonic() < deadline:
            pids = self.engine_pids()
            if pids:
                return runner, pids[0]
            time.sleep(0.002)
        return runner, None

    @staticmethod
    def kill(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def finish(self, runner):
        runner.communicate(timeout=120)
        self.machine.wait()

    def exit_code(self, runner):
        out, _ = runner.communicate(timeout=600)
        marker = b"vnrun: exit code 0x"
        self.assertIn(marker, out)
        return int(out[out.rindex(marker) + len(marker):].split()[0], 16)

    def assert_earlier_kept(self):
        listed = self.read_list()
        self.assertEqual(listed.get(EARLIER), self.earlier)
        return listed

    def working_entries(self, app_id):
        return [item for item in self.read_list().get(app_id, {}) if item.lower().startswith(TEMP_BASE.lower())]

    def test_a_kill_during_the_merge_leaves_a_whole_list_and_a_rerun_completes_it(self):
        script, folders = self.make_product("{E2E-MERGE}", 1000)
        new_file = self.machine.unix_path(CLEANUP_INI + ".new")
        interrupted = 0
        for _ in range(12):
            # What a killed writer left would be taken for the next merge.
            new_file.unlink(missing_ok=True)
            runs_before = len(self.working_entries("{E2E-MERGE}"))
            runner, pid = self.start_engine(script)
            while pid and runner.poll() is None and not new_file.exists():
                time.sleep(0.0002)
            if pid and runner.poll() is None:
                self.kill(pid)
            self.finish(runner)
            listed = self.assert_earlier_kept()
            # The killed run's entries are all there or none of them.
            section = listed.get("{E2E-MERGE}", {})
            self.assertIn(sum(folder in section for folder in folders), (0, len(folders)))
            if new_file.exists() and len(self.working_entries("{E2E-MERGE}")) == runs_before:
                interrupted += 1
                if interrupted == 5:
                    break
        self.assertGreaterEqual(interrupted, 1, "no kill met a merge")
        self.assertEqual(self.exit_code(self.start(script)), 0)
        listed = self.assert_earlier_kept()
        for folder in folders:
            self.assertEqual(listed["{E2E-MERGE}"].get(folder), "0", folder)

    def test_kills_at_random_points_never_cost_an_earlier_entry(self):
        script, folders = self.make_product("{E2E-RANDOM}", 1000)
        runner, _ = self.start_engine(script)
        started = time.monotonic()
        self.assertEqual(self.exit_code(runner), 0)
        lifetime = time.monotonic() - started
        rng = random.Random(8)
        for _ in range(20):
            runner, pid = self.start_engine(script)
            time.sleep(rng.uniform(0, lifetime))
            if pid:
                self.kill(pid)
            self.finish(runner)
            # The first run's entries are earlier entries too.
            listed = self.assert_earlier_kept()
            self.assertTrue(all(listed["{E2E-RANDOM}"].get(folder) == "0" for folder in folders))
        self.assertEqual(self.exit_code(self.start(script)), 0)
        self.assert_earlier_kept()

    def test_eight_products_installed_at_once_lose_no_entry(self):
        products = {f"{{E2E-P{n}}}": self.make_product(f"{{E2E-P{n}}}", 200) for n in range(8)}
        runners = {app_id: self.start(script) for app_id, (script, _) in products.items()}
        codes = {app_id: self.exit_code(runner) for app_id, runner in runners.items()}
        self.assertEqual(codes, {app_id: 0 for app_id in products})
        listed = self.assert_earlier_kept()
        working = set()
        for app_id, (_, folders) in products.items():
            section = listed.get(app_id, {})
            for folder in folders:
                self.assertEqual(section.get(folder), "0", (app_id, folder))
            # Besides its folders each product records the working folder it alone used.
            own = [item for item, kind in section.items() if item.lower().startswith(TEMP_BASE.lower())]
            self.assertEqual(len(own), 1, (app_id, own))
            working.add(own[0].lower())
        self.assertEqual(len(working), len(products))


if __name__ == "__main__":
    unittest.main()
