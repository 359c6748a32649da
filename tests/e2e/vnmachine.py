"""A Wine machine of a test suite's own, and what a user would look at on it."""
import os
import re
import shutil
import subprocess
import time
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ["VN_BUILD"])
EXE = Path(os.environ["VN_EXE"])
SOURCE = Path(os.environ["VN_SOURCE"])
FIXTURES = Path(os.environ.get("VN_FIXTURES", BUILD / "fixtures"))
WINEMACHINE = SOURCE / "tools" / "winemachine.sh"
# Starts a program and prints its whole exit code: Linux sees only the low byte of it.
RUNNER = FIXTURES / "vnrun.exe"
_RUNNER_LINE = re.compile(r"vnrun: exit code 0x([0-9A-F]{8})\r?\n")
# What Wine and the C++ runtime print when a process dies of a crash rather than ends.
CRASH_SIGNS = ("terminate called", "Unhandled exception", "unhandled exception", "Unhandled page fault")
CRASH_CODES = 0xC0000000


def is_engine(program):
    """The engine's own copies, whatever folder or number they carry: vninst*.exe."""
    return str(program).replace("\\", "/").rsplit("/", 1)[-1].lower().startswith("vninst")


class EngineCrashed(AssertionError):
    """The engine died of a crash (or an escaping C++ exception), which must never pass for an
    ordinary failure."""


def _fixed_version_at(data):
    """Offset of the VS_FIXEDFILEINFO of the version resource (the key's text comes first)."""
    return data.index(b"\xbd\x04\xef\xfe", data.index("VS_VERSION_INFO".encode("utf-16-le")))


def engine_version(path=EXE):
    """The dotted file version of an executable's fixed version resource."""
    data = Path(path).read_bytes()
    at = _fixed_version_at(data)
    ms, ls = int.from_bytes(data[at + 8:at + 12], "little"), int.from_bytes(data[at + 12:at + 16], "little")
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def engine_with_version(target, version, path=EXE):
    """A copy of the engine whose fixed file and product versions are the given dotted version."""
    data = bytearray(Path(path).read_bytes())
    at = _fixed_version_at(data)
    a, b, c, d = (int(part) for part in version.split("."))
    packed = ((a << 16) | b).to_bytes(4, "little") + ((c << 16) | d).to_bytes(4, "little")
    data[at + 8:at + 16] = packed
    data[at + 16:at + 24] = packed
    Path(target).write_bytes(bytes(data))
    return Path(target)


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def take_runner_code(self, args):
        """The runner's line becomes the code; a crash raises EngineCrashed."""
        found = list(_RUNNER_LINE.finditer(self.stdout))
        if not found:
            raise EngineCrashed(f"{args}: no exit code from the runner\nstdout: {self.stdout[-2000:]}\n"
                                f"stderr: {self.stderr[-2000:]}")
        last = found[-1]
        self.code = int(last.group(1), 16)
        self.stdout = self.stdout[:last.start()] + self.stdout[last.end():]
        signs = [sign for sign in CRASH_SIGNS if sign in self.stderr]
        if signs or self.code >= CRASH_CODES:
            raise EngineCrashed(f"{args} crashed: exit code 0x{self.code:08X}, {signs}\n"
                                f"stderr: {self.stderr[-4000:]}")


class Running:
    """A program started on a machine; wait() gives its Result."""

    def __init__(self, machine, args, cwd, env, checked):
        self.machine, self.args, self.checked = machine, args, checked
        command = list(map(str, args))
        if checked:
            command = [str(RUNNER), *(f"/set:{name}={value}" for name, value in (env or {}).items()), *command]
        # Output goes to files, not pipes: a process started during the run (one of the machine's
        # own helpers) may keep a pipe open long after the program has ended.
        self._out, self._err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["wine", *command], env=machine.env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err, cwd=cwd)

    def running(self):
        return self.proc.poll() is None

    def reap(self):
        """After the machine was cut: the program is gone and says nothing."""
        self.proc.wait()
        self._out.close()
        self._err.close()

    def wait(self, timeout=300):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired as timed_out:
            self.proc.kill()
            raise TimeoutError(f"{self.args} ran past {timeout} s; running: {self.machine._programs()}") \
                from timed_out
        with self._out, self._err:
            self._out.seek(0)
            self._err.seek(0)
            self.proc.stdout = self._out.read().decode("latin-1")
            self.proc.stderr = self._err.read().decode("latin-1")
        result = Result(self.proc)
        if self.checked:
            result.take_runner_code(self.args)
        return result


class Machine:
    """A fresh copy of the build tree's template machine."""

    def __init__(self, name):
        self.prefix = BUILD / "wine" / "e2e" / name
        subprocess.run([str(WINEMACHINE), "clone", str(BUILD), str(self.prefix)], check=True)
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        self._start_server()

    def _start_server(self):
        # A fresh wineserver starts wineboot, which carries out the restart-time renames: keep one
        # server for the machine's lifetime so that only restart() restarts it.
        # The boot's long-lived helpers (services, device manager) must not hold a caller's pipes.
        quiet = dict(env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], check=True, **quiet)
        subprocess.run(["wine", "wineboot"], check=True, timeout=300, **quiet)

    @property
    def drive_c(self):
        return self.prefix / "drive_c"

    def unix_path(self, windows_path):
        """C:\\a\\b -> the file on this machine."""
        assert windows_path[1:3] == ":\\", windows_path
        return self.drive_c.joinpath(*windows_path[3:].split("\\"))

    def wine(self, *args, timeout=300, cwd=None, env=None, checked=None):
        """Runs a program and waits for it. The engine (checked, by default for vninst*.exe) runs
        through the runner: the result has its whole exit code, and a crash raises EngineCrashed.
        env: Windows environment variables for the checked program (an empty value removes one)."""
        return self.start(*args, cwd=cwd, env=env, checked=checked).wait(timeout)

    def start(self, *args, cwd=None, env=None, checked=None):
        """Starts a program as wine() runs it, without waiting for it."""
        return Running(self, args, cwd, env, is_engine(args[0]) if checked is None else checked)

    KIT = r"C:\kit"

    def install_kit_file(self, source, name=None):
        """Copies a file into C:\\kit on this machine and returns its Windows path."""
        target = self.unix_path(self.KIT + "\\" + (name or Path(source).name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
        return self.KIT + "\\" + target.name

    def vninst(self, *args, timeout=300, cwd=None, env=None):
        """Runs a copy of vninst.exe from C:\\kit, as a product's setup would (the engine may
        schedule its own deletion, which must never reach the build tree)."""
        exe = self.KIT + "\\vninst.exe"
        if not self.unix_path(exe).exists():
            self.install_kit_file(EXE)
        return self.wine(exe, *args, timeout=timeout, cwd=cwd, env=env)

    # Processes that live as long as the machine's wineserver.
    SYSTEM_PROCESSES = ("wineserver", "services.exe", "winedevice.exe", "plugplay.exe", "explorer.exe",
                        "rpcss.exe", "svchost.exe", "wineboot.exe", "winemenubuilder.exe", "conhost.exe")

    def processes(self):
        """(Linux pid, argument list) of each process running on this machine."""
        for proc in Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                environ = (proc / "environ").read_bytes().split(b"\0")
                argv = (proc / "cmdline").read_bytes().decode("latin-1").split("\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.prefix}".encode() in environ:
                yield int(proc.name), argv

    def _programs(self):
        """Command lines of this machine's processes other than the system's own."""
        found = []
        for _, argv in self.processes():
            cmdline = " ".join(argv)
            if not any(name in cmdline.lower() for name in self.SYSTEM_PROCESSES):
                found.append(cmdline)
        return found

    def wait(self, timeout=120):
        """Waits until every program started on this machine has ended."""
        deadline = time.monotonic() + timeout
        while self._programs():
            if time.monotonic() > deadline:
                raise TimeoutError(f"still running: {self._programs()}")
            time.sleep(0.2)

    def trust_test_roots(self):
        """Adds the test PKI's root to the LocalMachine Root store, so that files signed by the build
        pass the signature gate. A process of its own: under Wine a process does not see roots it
        added itself."""
        trust = FIXTURES / "trust"
        res = self.wine(trust / "addroots.exe", "Z:" + str(trust / "root.cer").replace("/", "\\"))
        assert res.code == 0, res.stderr

    def restart(self):
        """One boot: the pending renames, then the automatic services, waited for until the cleanup
        services have stopped. The machine keeps its new persistent server."""
        subprocess.run([str(WINEMACHINE), "restart", str(self.prefix)], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, timeout=900)

    SERVICES = r"HKLM\System\CurrentControlSet\Services"

    def services(self, containing=""):
        """Names of the registered services whose name holds the text (any case)."""
        res = self.wine("reg", "query", self.SERVICES)
        names = [line.strip().rsplit("\\", 1)[-1] for line in res.stdout.splitlines() if "\\" in line]
        return [name for name in names if containing.lower() in name.lower() and name]

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)

    def power_cut(self):
        """Every process of the machine dies at once, as at a power cut; the machine stays off until
        restart() boots it."""
        self.stop()
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)

    def _snapshot_path(self, name):
        return self.prefix.parent / f"{self.prefix.name}@{name}"

    def snapshot(self, name):
        """Keeps the machine's disk and registry under a name; the machine is off afterwards."""
        self.power_cut()
        subprocess.run([str(WINEMACHINE), "copy", str(self.prefix), str(self._snapshot_path(name))], check=True)

    def restore(self, name):
        """The machine as the snapshot kept it, off: restart() boots it."""
        self.power_cut()
        subprocess.run([str(WINEMACHINE), "copy", str(self._snapshot_path(name)), str(self.prefix)], check=True)

    def hold(self, *paths):
        """A process of this machine that keeps the files open without FILE_SHARE_DELETE until the
        machine restarts; the caller kills it when it is done earlier."""
        holder = subprocess.Popen(["wine", str(FIXTURES / "fileprobe.exe"), "hold", *paths], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        answer = holder.stdout.readline().strip()
        holder.stdout.close()
        assert answer == "held", answer
        return holder

    # Registry, through the machine's own reg.exe. view is 32 or 64.
    def reg_query(self, key, value=None, view=64):
        args = ["reg", "query", key, f"/reg:{view}"]
        args += ["/v", value] if value is not None else []
        res = self.wine(*args)
        if res.code != 0:
            return None
        if value is None:
            return res.stdout
        for line in res.stdout.splitlines():
            # Value names may hold blanks ("Install Dir"): the type field ends the name.
            found = re.match(r"\s*(.+?)\s+(REG_\w+)(?:\s+(.*))?$", line)
            if found and found.group(1).lower() == value.lower():
                return found.group(3) or ""
        return None

    def reg_add(self, key, value=None, data=None, kind="REG_SZ", view=64):
        args = ["reg", "add", key, "/f", f"/reg:{view}"]
        if value is not None:
            args += ["/v", value, "/t", kind, "/d", str(data)]
        res = self.wine(*args)
        assert res.code == 0, res.stderr

    def reg_delete(self, key, value=None, view=64):
        args = ["reg", "delete", key, "/f", f"/reg:{view}"]
        args += ["/v", value] if value is not None else []
        self.wine(*args)

    # The engine's settings for a suite.
    def full_logs(self):
        """Every log line, not only errors and critical ones."""
        self.reg_add(r"HKLM\Software\VarnexInstaller", "FullLogs", 1, "REG_DWORD", view=32)

    def oem_mode(self, on=True):
        """Signature checks off, for suites whose fixtures are unsigned or whose subject is past the gate.

        The machine-wide value (32-bit view): only administrators can write it."""
        if on:
            self.reg_add(r"HKLM\Software\VarnexInstaller", "OemMode", "1", view=32)
        else:
            self.reg_delete(r"HKLM\Software\VarnexInstaller", "OemMode", view=32)

    # The installer's logs.
    @property
    def log_dir(self):
        return self.drive_c / "ProgramData" / "Varnex" / "VNLOGS" / "VnInst"

    def log_text(self, name="Common"):
        files = sorted(self.log_dir.glob(f"{name}[0-9][0-9][0-9].log")) if self.log_dir.exists() else []
        return "".join(f.read_text(encoding="latin-1") for f in files)

    def log_messages(self, name="Common"):
        """The text of each log line after its prefix."""
        return [line.split(" -- ", 1)[1] for line in self.log_text(name).splitlines() if " -- " in line]


class MachineTest(unittest.TestCase):
    """One fresh machine per test class."""

    machine = None

    @classmethod
    def setUpClass(cls):
        cls.machine = Machine(cls.__module__ + "." + cls.__name__)

    @classmethod
    def tearDownClass(cls):
        cls.machine.stop()
