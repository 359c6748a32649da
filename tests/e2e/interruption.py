"""Power cuts at chosen points of a run: the steps a run shows (the lines its full log gains, the
entries of a folder that are gone), the cut once the N-th step is seen, and points drawn with a seed."""
import os
import random
import signal
import subprocess
import time

from vnmachine import is_engine


class LogLines:
    """Lines that the engine's logs gained since this was made: the steps of a run with full logging."""

    def __init__(self, machine):
        self.folder = machine.log_dir.parent
        self.offsets = {path: path.stat().st_size for path in self._files()}
        self.count = 0

    def _files(self):
        return [path for path in self.folder.rglob("*") if path.is_file()] if self.folder.exists() else []

    def __call__(self):
        for path in self._files():
            try:
                size = path.stat().st_size
            except FileNotFoundError:
                continue
            start = self.offsets.get(path, 0)
            if size < start:
                start = 0
            if size > start:
                with open(path, "rb") as f:
                    f.seek(start)
                    self.count += f.read(size - start).count(b"\n")
                self.offsets[path] = size
        return self.count


class GoneEntries:
    """Entries of a folder that are gone since this was made: the steps of a cleanup run that deletes
    them."""

    def __init__(self, folder):
        self.folder = folder
        self.start = self._entries()

    def _entries(self):
        try:
            return len(os.listdir(self.folder))
        except FileNotFoundError:
            return 0

    def __call__(self):
        return self.start - self._entries()


def engine_pids(machine):
    return [pid for pid, argv in machine.processes() if argv and is_engine(argv[0])]


class Boot:
    """A boot started and not waited for: its cleanup service runs while an engine process lives."""

    def __init__(self, machine):
        self.machine = machine
        quiet = dict(env=machine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], check=True, **quiet)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(["wine", "cmd", "/c", "exit 0"], **quiet)
        self._seen, self._checked, self._alive = False, 0.0, True

    def running(self):
        now = time.monotonic()
        if now - self._checked >= 0.1:
            self._checked = now
            alive = bool(engine_pids(self.machine))
            self._seen = self._seen or alive
            # A boot whose service never shows has ended once it has had its time.
            self._alive = alive or not self._seen and now - self.started < 30
        return self._alive


def cut_at(machine, steps, point, running, timeout=900):
    """Waits until the point-th step, then stops the engine's processes where they are and cuts the
    machine's power. True when the cut met the run, False when the run ended first (the machine is cut
    all the same)."""
    deadline = time.monotonic() + timeout
    pids, scanned = [], 0.0
    met = False
    while True:
        now = time.monotonic()
        if now - scanned >= 0.05:
            scanned = now
            pids = engine_pids(machine) or pids
        if steps() >= point:
            met = True
            break
        if not running():
            break
        if now > deadline:
            raise TimeoutError(f"step {point} not reached in {timeout} s (at {steps()})")
        time.sleep(0.001)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:
            pass
    machine.power_cut()
    return met


def draw_points(seed, phase, steps, count):
    """count points among the steps 1 .. steps - 1 of a run, the same for the same seed and phase."""
    rng = random.Random(f"{seed}:{phase}")
    return sorted(rng.randint(1, max(1, steps - 1)) for _ in range(count))
