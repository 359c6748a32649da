"""The life of an installation as a chain of phases on one machine, each run once without trouble
for reference and kept as a snapshot to start the troubled runs from: an install of 1,000 files with
one in use, its uninstallation, the cleanup service's run at the restart after it, the engine's
installation of itself, and its removal with the last product. After a troubled run the machine
boots, the user runs the same command again where there is one, and after the restart the machine
must be as the uninterrupted run left it."""
import os
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from interruption import GoneEntries, LogLines
from machinestate import CLEANUP_INI, capture, effective_entries, parse_list, read_list
from products import INSTALLED_ENGINE, KIT_ENGINE, Product
from vnmachine import EngineCrashed, MachineTest, engine_version, engine_with_version

PHASES = ("install", "uninstall", "cleanup service", "self-installation", "self-removal")
# Every successful uninstallation asks for a restart, and so does an install with a file in use.
EXPECTED_CODES = {"install": 1, "uninstall": 1, "self-installation": 0, "self-removal": 1}
FILES = int(os.environ.get("VN_CRASH_FILES", "1000"))
IN_USE = "f0000.dat"
# What an earlier run left in the machine-wide list for the restart: folders of another product.
EARLIER = "{VNCRASH-EARLIER}"
EARLIER_FOLDERS = [rf"C:\Earlier\d{i:04d}" for i in range(300)]


@dataclass
class Reference:
    """What an uninterrupted run gave: its exit code, steps and list, the machine after one and after
    two restarts."""
    code: int = None
    steps: int = 0
    listed: object = None
    after_restart: object = None
    after_two: object = None


@dataclass
class Outcome:
    phase: str
    point: object
    met: bool = True
    faults: list = field(default_factory=list)


class LifecycleChain(MachineTest):
    # A is the product whose life is troubled, B another product holding the engine (its last one),
    # C a product that never held it (installed with /NoSelfCopyInstaller): whole after every phase.
    A = Product("A", FILES, data=FILES)
    B = Product("B", 20)
    C = Product("C", 10)
    KEYS = tuple(p.key[len("HKLM\\"):] for p in (A, B, C))

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Unsigned test cabinets: the signature gate is the trust suites' subject.
        m.oem_mode()
        parts = engine_version().split(".")
        cls.newer_folder = tempfile.TemporaryDirectory()
        cls.newer = engine_with_version(Path(cls.newer_folder.name) / "vninst.exe",
                                        ".".join(parts[:3] + [str(int(parts[3]) + 1)]))
        cls.references = {}
        cls.holders = []
        cls.C.stage(m)
        cls.check(m.wine(*cls.C.install_args("/NoSelfCopyInstaller")), 0)
        cls.B.stage(m)
        cls.check(m.wine(*cls.B.install_args()), 0)
        m.restart()
        # The file of A that will be in use is there already, in an older build.
        in_use = m.unix_path(cls.A.installed_file(IN_USE))
        in_use.parent.mkdir(parents=True, exist_ok=True)
        in_use.write_bytes(b"A f0000.dat 0.9.0.0\r\n")
        cls.snapshot("install")

    @classmethod
    def tearDownClass(cls):
        cls.newer_folder.cleanup()
        super().tearDownClass()

    @staticmethod
    def check(result, code):
        assert result.code == code, f"exit code {result.code}, expected {code}\n{result.stderr[-2000:]}"

    @classmethod
    def snapshot(cls, phase):
        """The start of a phase, with an earlier run's entries waiting in the machine-wide list."""
        m = cls.machine
        m.power_cut()
        if phase != "cleanup service":
            for folder in EARLIER_FOLDERS:
                m.unix_path(folder).mkdir(parents=True, exist_ok=True)
            listed = m.unix_path(CLEANUP_INI)
            listed.parent.mkdir(parents=True, exist_ok=True)
            old = listed.read_bytes() if listed.exists() else b""
            body = "".join(f"{folder}=0\r\n" for folder in EARLIER_FOLDERS)
            listed.write_bytes(old + f"[{EARLIER}]\r\n{body}".encode("latin-1"))
        m.snapshot(phase)

    def assert_earlier_entries_whole(self):
        listed = self.machine.unix_path(CLEANUP_INI)
        section = parse_list(listed.read_text(encoding="latin-1")).get(EARLIER, {}) if listed.exists() else {}
        self.assertEqual(sorted(section), sorted(EARLIER_FOLDERS), "the earlier entries of the list")

    def restart(self):
        """A restart ends the programs that held files."""
        self.machine.restart()
        while self.holders:
            self.holders.pop().wait(timeout=60)

    # The commands of the phases; what a user runs again after a troubled run.
    def run_install(self, start=False):
        m = self.machine
        self.A.stage(m)
        self.holders.append(m.hold(self.A.installed_file(IN_USE)))
        return m.start(*self.A.install_args()) if start else m.wine(*self.A.install_args())

    def run_uninstall(self, product, start=False):
        m = self.machine
        if not m.unix_path(INSTALLED_ENGINE).exists():
            # The engine went with the run's list at the boot: nothing is left for the user to start.
            return None
        product.stage(m)
        return m.start(*product.uninstall_args()) if start else m.wine(*product.uninstall_args())

    def run_install_myself(self, start=False):
        m = self.machine
        m.install_kit_file(self.newer, "vninst.exe")
        args = (KIT_ENGINE, "/install_myself")
        return m.start(*args) if start else m.wine(*args)

    def command(self, phase, start=False):
        return {
            "install": lambda: self.run_install(start),
            "uninstall": lambda: self.run_uninstall(self.A, start),
            "self-installation": lambda: self.run_install_myself(start),
            "self-removal": lambda: self.run_uninstall(self.B, start),
        }[phase]()

    def reference(self, phase):
        """The uninterrupted run of a phase, from the snapshot named after it; it leaves the snapshot of
        the phase after it."""
        if phase in self.references:
            return self.references[phase]
        if phase != "install":
            self.reference(PHASES[PHASES.index(phase) - 1])
        if phase in self.references:
            return self.references[phase]
        m = self.machine
        ref = Reference()
        m.restore(phase)
        self.restart()
        steps = LogLines(m)
        result = self.command(phase)
        ref.code, ref.steps = result.code, steps()
        self.assertEqual(ref.code, EXPECTED_CODES[phase], m.log_messages()[-20:])
        ref.listed = effective_entries(m, read_list(m))
        if phase == "uninstall":
            # The cleanup service's run is the next boot's: its phase starts with the machine off.
            self.snapshot("cleanup service")
            service = Reference(steps=GoneEntries(m.unix_path(self.A.data_folder)).start)
        self.restart()
        ref.after_restart = self.settled_state()
        self.restart()
        ref.after_two = self.settled_state()
        self.references[phase] = ref
        if phase == "uninstall":
            service.after_restart, service.after_two = ref.after_restart, ref.after_two
            self.references["cleanup service"] = service
        if phase == "install":
            # What the product gathers while in use, for its uninstallation to record.
            self.A.make_data(m)
        if phase != "self-removal":
            self.snapshot(PHASES[PHASES.index(phase) + (2 if phase == "uninstall" else 1)])
        return ref

    def settled_state(self):
        """The machine's state, read once it is off; it stays off until restart()."""
        self.machine.power_cut()
        return capture(self.machine, self.KEYS)

    def run_again(self, phase, outcome):
        """After the boot that follows a troubled run: the user's second run, where there is one, and
        the restart; the faults against the uninterrupted run go into the outcome."""
        m = self.machine
        ref = self.references[phase]
        if phase != "cleanup service":
            try:
                result = self.command(phase)
            except EngineCrashed as crash:
                outcome.faults.append(f"the second run crashed: {crash}")
                return outcome
            if result is not None:
                if result.code != ref.code:
                    outcome.faults.append(f"the second run exited with {result.code}, not {ref.code}")
                # Entries beyond the uninterrupted run's are what the cut run left for the restart;
                # the machine after it shows whether they were the right ones.
                missing = ref.listed - effective_entries(m, read_list(m))
                if missing:
                    outcome.faults.append(f"cleanup list after the second run misses {sorted(missing)[:5]}")
            self.restart()
        state = self.settled_state()
        faults = state.differences(ref.after_restart)
        if faults:
            # Left for the restart after (the service's own folder, say): one more restart.
            self.restart()
            if self.settled_state().differences(ref.after_two):
                outcome.faults += faults
        return outcome
