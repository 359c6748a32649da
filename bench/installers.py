#!/usr/bin/env python3
"""The engine against the installers a product team would use instead, on one Wine machine.

Builds the payloads and every installer's package once, then runs install and uninstall of each
package interleaved, round after round, on one machine with a persistent wineserver, and prints
the medians with their ratios to NSIS, msiexec and SetupAPI. Then the scaling series (main-section
lines, files, cleanup entries, and what other products leave on the machine: the machine-wide list's
sections and the restart queue's entries) and the engine's peak working set on the 10,000-file package.
Writes results.csv and chart.svg into the output folder.

Usage: bench/installers.py [--scale F] [--rounds N] [--out DIR] [--only NAMES]
  --scale 1 is the full size (2,020 files / 132 MB, 50 files / 200 MB, 10,000 small files, series
  up to 10,000, the machine-wide list to 100,000 sections); a smaller scale shrinks every count and
  size (CI runs --scale 0.02 --rounds 1).
BUILD_DIR chooses the build tree (tools/build.sh first; bench/run.sh does both).
"""
import argparse
import csv
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from pathlib import Path

from benchenv import BUILD, ROOT  # noqa: F401
from cleanup_list import NO_COMMANDS, other_products  # noqa: E402
from restart_queue import build_kit as build_queue_kit, set_queue  # noqa: E402
from vnmachine import EXE, FIXTURES, Machine  # noqa: E402

SETTINGS = r"HKLM\Software\VarnexInstaller"
OEM_KEY = r"HKLM\Software\VarnexInstaller"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"
ENGINE_TEMP = r"C:\Program Files (x86)\Varnex\Temp"
KIT = r"C:\kit"
PROGRAM_FILES = r"C:\Program Files (x86)"
DEST = r"C:\Bench"
# The copy flags of the engine's "setup" command: delete the source, copy only when newer or same.
SETUP_COPY_FLAGS = "5"
RUN_FLAGS = ("/DoNotDeleteSetupFiles", "/NoSelfCopyInstaller")
FLOOR = "vercopy floor"
FLOOR_BARE = "vercopy floor without version reads"


# ---------------------------------------------------------------------------------------------
# Payloads: flat folders of DLLs with a version resource (vercopy needs one), padded with random
# bytes, which no installer can compress away.

def payload_sizes(count, total, rng):
    """count sizes summing to about total, spread between a third and twice the mean."""
    mean = total / count
    sizes = [int(rng.uniform(mean / 3, mean * 5 / 3)) for _ in range(count)]
    scale = total / sum(sizes)
    return [max(4096, int(s * scale)) for s in sizes]


def version_template(work):
    """The fixture DLL without its symbols: the smallest file with a version resource at hand."""
    stripped = work / "template.dll"
    if not stripped.exists():
        work.mkdir(parents=True, exist_ok=True)
        subprocess.run(["i686-w64-mingw32-strip", "-o", str(stripped), str(FIXTURES / "vermod2001.dll")], check=True)
    return stripped.read_bytes()


def make_payload(folder, count, total, seed):
    template = version_template(folder.parent.parent)
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    noise = os.urandom(4 << 20)
    names = []
    for i, size in enumerate(payload_sizes(count, total, rng)):
        name = f"f{i:05d}.dll"
        pad = max(0, size - len(template))
        start = rng.randrange(0, len(noise) - min(pad, len(noise)) + 1)
        chunk = (noise[start:] + noise)[:pad] if pad <= len(noise) else (noise * (pad // len(noise) + 1))[:pad]
        (folder / name).write_bytes(template + chunk)
        names.append(name)
    return names


# ---------------------------------------------------------------------------------------------
# Packages. Each is a kit folder (built once on the host, copied onto the machine) and the
# command lines of its install and uninstall.

def engine_script(app_id, install, uninstall, sections):
    lines = ["[Version]", 'Signature="$Windows NT$"', "", "[installer_config]", f"AppID={app_id}",
             "VersionToInstall=1.0.0.0", "", "[Install_NT]", *install, ""]
    if uninstall:
        lines += ["[Uninstall_NT]", *uninstall, ""]
    for name, body in sections.items():
        lines += [f"[{name}]", *body, ""]
    return "\r\n".join(lines)


def setupapi_inf(names, dest):
    lines = ["[Version]", 'Signature="$Windows NT$"', "", "[DefaultInstall]", "CopyFiles=Files", "",
             "[DefaultUninstall]", "DelFiles=Files", "", "[DestinationDirs]", f"Files=-1,{dest}", "",
             "[Files]", *names, "", "[SourceDisksNames]", '1="Kit",,,', "", "[SourceDisksFiles]",
             *[f"{n}=1" for n in names], ""]
    return "\r\n".join(lines)


def nsis_script(dest):
    return "\n".join([
        "Unicode true", "SetCompress off", 'Name "Bench"', 'OutFile "setup.exe"', f'InstallDir "{dest}"',
        "RequestExecutionLevel admin", "SilentInstall silent", "SilentUnInstall silent",
        "Section", "SetOutPath $INSTDIR", 'File "payload\\*.*"', 'WriteUninstaller "$INSTDIR\\uninst.exe"',
        "SectionEnd", "Section Uninstall", 'RMDir /r "$INSTDIR"', "SectionEnd", ""])


def wix_source(names, tag):
    guid = lambda text: str(uuid.uuid5(uuid.NAMESPACE_URL, f"vnbench/{tag}/{text}")).upper()
    components = "\n".join(
        f'<Component Id="c{i}" Guid="{guid(n)}"><File Id="f{i}" Name="{n}" Source="payload/{n}" KeyPath="yes"/>'
        f"</Component>" for i, n in enumerate(names))
    refs = "\n".join(f'<ComponentRef Id="c{i}"/>' for i in range(len(names)))
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
<Product Id="{guid('product')}" Name="Bench {tag}" Language="1033" Version="1.0.0.0" Manufacturer="Bench"
         UpgradeCode="{guid('upgrade')}">
<Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
<Media Id="1" Cabinet="bench.cab" EmbedCab="yes"/>
<Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder">
<Directory Id="INSTALLDIR" Name="BenchMsi{tag}">
{components}
</Directory></Directory></Directory>
<Feature Id="Main" Level="1">
{refs}
</Feature>
</Product>
</Wix>
"""


class Package:
    """An installer of one payload: its kit folder and the command lines of install and uninstall."""

    def __init__(self, name, kind, payload_tag, install, uninstall=None, engine=False, dest=None):
        self.name = name
        self.kind = kind
        self.payload_tag = payload_tag
        self.install = install
        self.uninstall = uninstall
        self.engine = engine
        self.dest = dest

    @property
    def kit(self):
        return f"{KIT}\\{self.payload_tag}{self.kind}"


def build_packages(work, tag, names):
    """The host side of every package of one payload, in work/<tag>/<kind>; returns the packages."""
    base = work / tag
    payload = base / "payload"
    flat_cab = base / "flat.cab"
    if not flat_cab.exists():
        subprocess.run(["gcab", "-c", str(flat_cab), *names], cwd=payload, check=True)
    # CopyFullFolder moves a folder of the cabinet under a directory ID's folder (the program files).
    tree = f"Bench{tag}full"
    tree_cab = base / "tree.cab"
    if not tree_cab.exists():
        if not (base / tree).exists():
            (base / tree).symlink_to(payload)
        subprocess.run(["gcab", "-c", str(tree_cab), *[f"{tree}/{n}" for n in names]], cwd=base, check=True)

    def kit(kind, files):
        folder = base / "kits" / kind
        folder.mkdir(parents=True, exist_ok=True)
        for name, content in files.items():
            target = folder / name
            if isinstance(content, Path):
                if target.exists() and not os.path.samefile(target, content):
                    target.unlink()
                if not target.exists():
                    os.link(content, target)
            else:
                target.write_bytes(content.encode("latin-1") if isinstance(content, str) else content)
        return folder

    dest = lambda kind: f"{DEST}\\{tag}{kind}"
    packages = []

    # The engine: extractcab, then one placing command.
    def engine(kind, cab, command, lines, uninstall=True):
        app_id = f"{{BENCH-{tag.upper()}-{kind.upper()}}}"
        body = {"Cabs": ["payload.cab"], "Place": lines}
        script = engine_script(app_id, ["Cabs=extractcab", f"Place={command}"],
                               [f"Place={command}"] if uninstall else None, body)
        kit(kind, {"setup.inf": script, "payload.cab": cab})
        inf = f"{KIT}\\{tag}{kind}\\setup.inf"
        packages.append(Package(f"engine {command}", kind, tag, ("vninst", "/install", inf, *RUN_FLAGS),
                                ("vninst", "/uninstall", inf, *RUN_FLAGS) if uninstall else None,
                                engine=True, dest=dest(kind)))

    engine("full", tree_cab, "CopyFullFolder", [f"{tree}=33500"], uninstall=False)
    packages[-1].dest = rf"{PROGRAM_FILES}\{tree}"
    # "setup" runs a SetupAPI install section: CopyFiles when installing, DelFiles when uninstalling.
    script = engine_script(f"{{BENCH-{tag.upper()}-SETUP}}", ["Cabs=extractcab", "Copy=setup"], ["Remove=setup"],
                           {"Cabs": ["payload.cab"], "Copy": ["CopyFiles=Files"], "Remove": ["DelFiles=Files"],
                            "DestinationDirs": [f"Files=-1,{dest('setup')}"], "Files": names,
                            "SourceDisksNames": ['1="Kit",,,'], "SourceDisksFiles": [f"{n}=1" for n in names]})
    kit("setup", {"setup.inf": script, "payload.cab": flat_cab})
    inf = f"{KIT}\\{tag}setup\\setup.inf"
    packages.append(Package("engine setup", "setup", tag, ("vninst", "/install", inf, *RUN_FLAGS),
                            ("vninst", "/uninstall", inf, *RUN_FLAGS), engine=True, dest=dest("setup")))
    engine("ren", flat_cab, "rencopy", [f"{n}={dest('ren')}" for n in names])
    engine("ver", flat_cab, "vercopy", [f"{n}={dest('ver')}" for n in names])

    # vercopy's floor: the loose files placed by the system calls the command cannot do without, and
    # the same without the version reads, which cost far less on Windows than under Wine.
    loose = {n: payload / n for n in names}
    for kind, name, reads in (("floor", FLOOR, "1"), ("floorbare", FLOOR_BARE, "0")):
        kit(kind, loose)
        packages.append(Package(name, kind, tag, ("floor", f"{KIT}\\{tag}{kind}", dest(kind), reads),
                                ("floor", "/remove", dest(kind), ".dll"), dest=dest(kind)))

    # SetupAPI: rundll32 InstallHinfSection from loose files, and the bare queue with the engine's flags.
    kit("hinf", {"bench.inf": setupapi_inf(names, dest("hinf")), **loose})
    inf = f"{KIT}\\{tag}hinf\\bench.inf"
    packages.append(Package("SetupAPI InstallHinfSection", "hinf", tag,
                            ("rundll32", "setupapi,InstallHinfSection", "DefaultInstall", "128", inf),
                            ("rundll32", "setupapi,InstallHinfSection", "DefaultUninstall", "128", inf),
                            dest=dest("hinf")))
    kit("queue", {"bench.inf": setupapi_inf(names, dest("queue")), **loose})
    folder = f"{KIT}\\{tag}queue"
    packages.append(Package("SetupAPI queue (flags 5)", "queue", tag,
                            ("queue", folder + "\\bench.inf", "DefaultInstall", folder, SETUP_COPY_FLAGS),
                            ("queue", folder + "\\bench.inf", "DefaultUninstall", folder, "0"),
                            dest=dest("queue")))

    # NSIS, stored.
    nsis = base / "nsis"
    if not (nsis / "setup.exe").exists():
        nsis.mkdir(exist_ok=True)
        (nsis / "payload").mkdir(exist_ok=True)
        for n in names:
            if not (nsis / "payload" / n).exists():
                os.link(payload / n, nsis / "payload" / n)
        (nsis / "bench.nsi").write_text(nsis_script(dest("nsis")))
        subprocess.run(["makensis", "-V1", "bench.nsi"], cwd=nsis, check=True)
    kit("nsis", {"setup.exe": nsis / "setup.exe"})
    packages.append(Package("NSIS (stored)", "nsis", tag, (f"{KIT}\\{tag}nsis\\setup.exe", "/S"),
                            (f"{dest('nsis')}\\uninst.exe", "/S", f"_?={dest('nsis')}"), dest=dest("nsis")))

    # msiexec, with a package made by wixl.
    msi = base / "msi"
    if not (msi / "bench.msi").exists():
        msi.mkdir(exist_ok=True)
        if not (msi / "payload").exists():
            (msi / "payload").symlink_to(payload)
        (msi / "bench.wxs").write_text(wix_source(names, tag))
        subprocess.run(["wixl", "-o", "bench.msi", "bench.wxs"], cwd=msi, check=True)
    kit("msi", {"bench.msi": msi / "bench.msi"})
    inf = f"{KIT}\\{tag}msi\\bench.msi"
    packages.append(Package("msiexec", "msi", tag, ("msiexec", "/i", inf, "/qn"), ("msiexec", "/x", inf, "/qn"),
                            dest=rf"{PROGRAM_FILES}\BenchMsi{tag}"))

    # xcopy of the folder, and rmdir.
    kit("xcopy", {n: payload / n for n in names})
    packages.append(Package("xcopy", "xcopy", tag, ("xcopy", f"{KIT}\\{tag}xcopy", dest("xcopy"), "/E", "/I", "/Q", "/Y"),
                            ("cmd", "/c", "rmdir", "/s", "/q", dest("xcopy")), dest=dest("xcopy")))
    return packages


# ---------------------------------------------------------------------------------------------
# Running on the machine.

class Bench:
    def __init__(self, machine, work, baseline=None):
        self.machine = machine
        self.work = work
        self.programs = {"vninst": machine.install_kit_file(EXE, "vninst.exe"),
                         "queue": machine.install_kit_file(BUILD / "bench" / "bench_setup_queue.exe"),
                         "floor": machine.install_kit_file(BUILD / "bench" / "bench_vercopy_floor.exe")}
        if baseline:
            self.programs["baseline"] = machine.install_kit_file(baseline, "vnbase.exe")

    def program(self, args):
        return [self.programs.get(args[0], args[0]), *args[1:]]

    def stage(self, package):
        """Copies what the kit lacks onto the machine: runs may delete their sources. Copies, not hard
        links, so that nothing a run does reaches the host's files."""
        source = self.work / package.payload_tag / "kits" / package.kind
        target = self.machine.unix_path(package.kit)
        target.mkdir(parents=True, exist_ok=True)
        for item in source.iterdir():
            there = target / item.name
            if not there.exists() or there.stat().st_mtime < item.stat().st_mtime or \
                    there.stat().st_size != item.stat().st_size:
                shutil.copyfile(item, there)

    def full_logs(self, on):
        if on:
            self.machine.reg_add(SETTINGS, "FullLogs", 1, "REG_DWORD", view=32)
        else:
            self.machine.reg_delete(SETTINGS, "FullLogs", view=32)

    def clear_engine_state(self):
        """What a restart's cleanup run would have removed: the working folders and the cleanup list."""
        for path in (ENGINE_TEMP, CLEANUP_INI):
            target = self.machine.unix_path(path)
            if target.is_dir():
                shutil.rmtree(target, ignore_errors=True)
            elif target.exists():
                target.unlink()

    def remove_dest(self, package):
        if package.dest:
            shutil.rmtree(self.machine.unix_path(package.dest), ignore_errors=True)

    def check_placed(self, package, count):
        """A run that placed fewer files than the payload holds measured nothing."""
        placed = [p for p in self.machine.unix_path(package.dest).rglob("*.dll")]
        if len(placed) < count:
            raise SystemExit(f"{package.name} placed {len(placed)} of {count} files of {package.payload_tag}")

    def timed(self, args, peak=False):
        """Wall time of one program run and, when asked, the peak resident size of its process."""
        self.machine.wait()
        command = ["wine", *self.program(args)]
        start = time.monotonic()
        proc = subprocess.Popen(command, env=self.machine.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watcher = PeakWatcher(proc.pid) if peak else None
        code = proc.wait(timeout=3600)
        elapsed = time.monotonic() - start
        if watcher:
            watcher.stop()
        return elapsed, code, watcher.peak_kb if watcher else None


class PeakWatcher(threading.Thread):
    """Samples VmHWM (the peak resident set, what Wine reports as the peak working set)."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak_kb = 0
        self.running = True
        self.start()

    def run(self):
        status = Path(f"/proc/{self.pid}/status")
        while self.running:
            try:
                for line in status.read_text().splitlines():
                    if line.startswith("VmHWM:"):
                        self.peak_kb = max(self.peak_kb, int(line.split()[1]))
            except OSError:
                return
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.join()


EXPECTED = {"vninst": {0, 1}, "default": {0}}


def check(package, phase, code):
    allowed = EXPECTED["vninst"] if package.engine else EXPECTED["default"]
    if code not in allowed:
        raise SystemExit(f"{package.name} {phase} of {package.payload_tag} exited with {code}")


def with_baseline(packages):
    """Each engine package once more, run by the baseline executable under a name of its own."""
    extra = []
    for p in packages:
        if p.engine:
            swap = lambda args: ("baseline", *args[1:]) if args else None
            extra.append(Package(p.name + " [baseline]", p.kind, p.payload_tag, swap(p.install), swap(p.uninstall),
                                 engine=True, dest=p.dest))
    return packages + extra


STEP_LINE = "Time by step: "
STEPS = ("total", "unpacking", "checking", "versions", "folders", "copying", "list", "logging", "other")


def forget_engine_logs(machine):
    """The engine's Common log starts empty, so that the time by step read after a run is that run's."""
    for log in machine.log_dir.glob("Common*.log"):
        log.unlink()


def engine_steps(machine):
    """The engine's own time by step for its last run, as {step: s}: the line its full Common log
    ends with ("Time by step: total 9.321 s; unpacking 2.231 s (1); ...; other 1.300 s"). None for a
    run without full logging, which writes no such line."""
    lines = [line for log in sorted(machine.log_dir.glob("Common*.log"))
             for line in log.read_text(errors="replace").splitlines() if STEP_LINE in line]
    if not lines:
        return None
    steps = {}
    for part in lines[-1].split(STEP_LINE, 1)[1].split(";"):
        words = part.split()
        if len(words) >= 3 and words[2] == "s":
            steps[words[0]] = float(words[1])
    return steps


def run_rounds(bench, packages, counts, rounds, results, peaks):
    """Every round runs every package (the engine's with and without full logging) in a new order.
    Returns the engine's time by step of each run, keyed like results."""
    variants = []
    for p in packages:
        variants += [(p, False), (p, True)] if p.engine else [(p, False)]
    rng = random.Random(7)
    steps = {}

    def timed(package, phase, key, args, peak=False):
        if package.engine:
            forget_engine_logs(bench.machine)
        took, code, watched = bench.timed(args, peak=peak)
        check(package, phase, code)
        results.setdefault(key + (phase,), []).append(took)
        if package.engine and (found := engine_steps(bench.machine)):
            steps.setdefault(key + (phase,), []).append(found)
        return watched

    for number in range(rounds):
        order = variants[:]
        rng.shuffle(order)
        for package, full in order:
            bench.stage(package)
            bench.remove_dest(package)
            bench.clear_engine_state()
            bench.full_logs(full)
            watch = package.engine and package.payload_tag.startswith("small")
            key = (package.payload_tag, package.name, full)
            peak = timed(package, "install", key, package.install, peak=watch)
            if number == 0:
                bench.check_placed(package, counts[package.payload_tag])
            if peak:
                peaks.setdefault(key, []).append(peak)
            if package.uninstall:
                bench.clear_engine_state()
                timed(package, "uninstall", key, package.uninstall)
            bench.remove_dest(package)
            bench.clear_engine_state()
        print(f"  round {number + 1}/{rounds} done", flush=True)
    bench.full_logs(False)
    return steps


# ---------------------------------------------------------------------------------------------
# Scaling series: the engine alone, N lines of one kind.

def series_scripts(n):
    """(install script, uninstall script or None, folders to make, list to preload) per series."""
    yield "main-section lines", engine_script(
        "{BENCH-LINES}", [f"S{i:05d}=delfolders" for i in range(n)], None,
        {f"S{i:05d}": [rf"C:\Bench\absent{i:05d}=0"] for i in range(n)}), None, 0, 0
    names = [f"f{i:05d}.dll" for i in range(n)]
    ren = engine_script("{BENCH-FILES}", ["Cabs=extractcab", "Place=rencopy"], ["Place=rencopy"],
                        {"Cabs": ["payload.cab"], "Place": [rf"{x}=C:\Bench\files" for x in names]})
    yield "files (rencopy install)", ren, None, 0, 0
    yield "cleanup entries (rencopy uninstall)", ren, True, 0, 0
    folders = engine_script("{BENCH-ENTRIES}", ["Del=delfolders"], None,
                            {"Del": [rf"C:\Bench\entries\f{i:05d}=0" for i in range(n)]})
    yield "cleanup entries (delfolders)", folders, None, n, 0
    yield "cleanup entries merged into a list of as many", folders, None, n, n


def other_product(count):
    lines = ["[{BENCH-OTHER}]"] + [rf"C:\Other\Product\Data\file{i:06d}.dat=0" for i in range(count)]
    return "\r\n".join(lines) + "\r\n"


# What other products leave on the machine: the machine-wide list's sections under a run with no
# commands, and the restart queue's entries under an install of 2,020 files by rencopy.
LIST_SERIES = "machine-wide list (sections, run with no commands)"
QUEUE_SERIES = "restart queue (entries, rencopy install of {} files)"


def machine_series(scale):
    """(name, size, how to set the machine up, the run's arguments) per point."""
    shrink = lambda n: max(2, int(n * scale))
    queue_series = QUEUE_SERIES.format(shrink(2020))
    for sections in (1000, 10000, 100000):
        count = shrink(sections)
        data = other_products(count)
        yield LIST_SERIES, count, lambda machine, data=data: write_list(machine, data), ("/install", rf"{KIT}\empty.inf")
    for queued in (0, 1000, 10000):
        count = shrink(queued) if queued else 0
        yield queue_series, count, lambda machine, count=count: set_queue(machine, count), ("/install", rf"{KIT}\setup.inf")


def write_list(machine, data):
    listed = machine.unix_path(CLEANUP_INI)
    listed.parent.mkdir(parents=True, exist_ok=True)
    listed.write_bytes(data)


def run_machine_series(bench, scale, series_results, baseline):
    machine = bench.machine
    machine.unix_path(rf"{KIT}\empty.inf").write_bytes(NO_COMMANDS.encode())
    build_queue_kit(machine, max(2, int(2020 * scale)))
    try:
        for name, size, prepare, args in machine_series(scale):
            for engine in ("vninst", "baseline") if baseline else ("vninst",):
                shutil.rmtree(machine.unix_path(DEST), ignore_errors=True)
                bench.clear_engine_state()
                prepare(machine)
                took, code, _ = bench.timed((engine, *args, *RUN_FLAGS))
                if code not in (0, 1):
                    raise SystemExit(f"series {name} at {size} exited with {code}")
                label = name + (" [baseline]" if engine == "baseline" else "")
                series_results.setdefault((label, size), []).append(took)
                print(f"    {label} at {size}: {took:.3f} s", flush=True)
    finally:
        set_queue(machine, 0)


def series_growth(series_results):
    """Whether what other products left costs a run in proportion to its size."""
    med = {k: statistics.median(v) for k, v in series_results.items()}
    for label in sorted({name for name, _ in med if name.startswith((LIST_SERIES, QUEUE_SERIES.split("{")[0]))}):
        sizes = sorted(n for name, n in med if name == label)
        steps = [f"{big}/{small}: {med[(label, big)] / med[(label, small)]:.2f}x (size {big / small:g}x)"
                 if small else f"{big}/empty: {med[(label, big)] / med[(label, small)]:.2f}x"
                 for small, big in zip(sizes, sizes[1:])]
        print(f"  {label}: " + ", ".join(steps))


def run_series(bench, sizes, rounds, series_results, baseline, scale=1.0):
    machine = bench.machine
    for size in sizes:
        folder = bench.work / "series" / str(size)
        if not (folder / "payload.cab").exists():
            folder.mkdir(parents=True, exist_ok=True)
            names = make_payload(folder / "payload", size, size * 1024, seed=size)
            subprocess.run(["gcab", "-c", str(folder / "payload.cab"), *names], cwd=folder / "payload", check=True)
    for number in range(rounds):
        for size in sizes:
            for name, script, uninstall, folders, preload in series_scripts(size):
                kit = machine.unix_path(rf"{KIT}\series{size}")
                kit.mkdir(parents=True, exist_ok=True)
                (kit / "setup.inf").write_bytes(script.encode("latin-1"))
                cab = kit / "payload.cab"
                if not cab.exists():
                    shutil.copyfile(bench.work / "series" / str(size) / "payload.cab", cab)
                entries = machine.unix_path(r"C:\Bench\entries")
                inf = rf"{KIT}\series{size}\setup.inf"
                for engine in ("vninst", "baseline") if baseline else ("vninst",):
                    shutil.rmtree(machine.unix_path(DEST), ignore_errors=True)
                    bench.clear_engine_state()
                    for i in range(folders):
                        (entries / f"f{i:05d}").mkdir(parents=True, exist_ok=True)
                    if uninstall:
                        bench.timed((engine, "/install", inf, *RUN_FLAGS))
                        bench.clear_engine_state()
                    if preload:
                        listed = machine.unix_path(CLEANUP_INI)
                        listed.parent.mkdir(parents=True, exist_ok=True)
                        listed.write_bytes(other_product(preload).encode())
                    took, code, _ = bench.timed((engine, "/uninstall" if uninstall else "/install", inf, *RUN_FLAGS))
                    if code not in (0, 1):
                        raise SystemExit(f"series {name} at {size} exited with {code}")
                    label = name + (" [baseline]" if engine == "baseline" else "")
                    series_results.setdefault((label, size), []).append(took)
                    print(f"    {label} at {size}: {took:.3f} s", flush=True)
        run_machine_series(bench, scale, series_results, baseline)
        print(f"  series round {number + 1}/{rounds} done", flush=True)
    shutil.rmtree(machine.unix_path(DEST), ignore_errors=True)
    bench.clear_engine_state()


def vercopy_goals(results):
    """vercopy against its floor, measured in the same rounds, and its uninstallation against DelFiles.
    The unpacking the floor leaves out is about what CopyFullFolder takes, which unpacks and moves one folder."""
    med = {k: statistics.median(v) for k, v in results.items()}
    for tag in sorted({k[0] for k in med}):
        get = lambda name, phase="install": med.get((tag, name, False, phase))
        ver, floor, bare, unpack = get("engine vercopy"), get(FLOOR), get(FLOOR_BARE), get("engine CopyFullFolder")
        if ver and floor:
            print(f"{tag}: vercopy {ver:.3f} s, floor {floor:.3f} s: {ver / floor:.2f}x the floor"
                  + (f", {ver / (floor + unpack):.2f}x floor and unpacking ({unpack:.3f} s)" if unpack else ""))
        if floor and bare:
            print(f"{tag}: the floor's version reads take {floor - bare:.3f} s, the rest {bare:.3f} s")
        un, delfiles = get("engine vercopy", "uninstall"), get("SetupAPI InstallHinfSection", "uninstall")
        if un and delfiles:
            print(f"{tag}: vercopy uninstall {un:.3f} s, DelFiles {delfiles:.3f} s: {un / delfiles:.2f}x")
        if un and get(FLOOR, "uninstall"):
            print(f"{tag}: vercopy uninstall against the floor's removal {get(FLOOR, 'uninstall'):.3f} s: "
                  f"{un / get(FLOOR, 'uninstall'):.2f}x")


# ---------------------------------------------------------------------------------------------
# Report.

PEERS = {"NSIS": "NSIS (stored)", "msiexec": "msiexec", "SetupAPI": "SetupAPI InstallHinfSection",
         "queue": "SetupAPI queue (flags 5)"}


def report(results, series_results, peaks, out, steps=None):
    med = {k: statistics.median(v) for k, v in results.items()}
    rows = []
    print()
    for tag in sorted({k[0] for k in med}):
        print(f"payload {tag}")
        header = f"{'installer':34s} {'phase':9s} {'log':4s} {'median s':>9s}" + "".join(
            f" {'/' + p:>9s}" for p in PEERS)
        print(header)
        for (t, name, full, phase), value in sorted(med.items(), key=lambda kv: (kv[0][3], kv[0][1], kv[0][2])):
            if t != tag:
                continue
            ratios = {}
            for short, peer in PEERS.items():
                base = med.get((tag, peer, False, phase))
                ratios[short] = value / base if base else None
            text = "".join(f" {r:9.2f}" if r is not None else f" {'-':>9s}" for r in ratios.values())
            print(f"{name:34s} {phase:9s} {'full' if full else '-':4s} {value:9.3f}{text}")
            rows.append(["installers", tag, name, phase, "full" if full else "default", f"{value:.4f}",
                         len(results[(t, name, full, phase)])] + [f"{r:.3f}" if r else "" for r in ratios.values()])
        for name in sorted({k[1] for k in med if k[0] == tag and k[2]}):
            base, full = med.get((tag, name, False, "install")), med.get((tag, name, True, "install"))
            if base and full:
                print(f"  full logging adds {100 * (full / base - 1):5.1f} % to {name} install")
        rows += report_steps(tag, med, steps or {})
        print()
    print("scaling series (engine, median s)")
    for name in sorted({k[0] for k in series_results}):
        sizes = sorted(n for (s, n) in series_results if s == name)
        values = [statistics.median(series_results[(name, n)]) for n in sizes]
        text = "  ".join(f"{n}: {v:.3f}" for n, v in zip(sizes, values))
        growth = f"  largest/{sizes[1]}: {values[-1] / values[1]:.1f}x" if len(sizes) > 2 else ""
        print(f"  {name:48s} {text}{growth}")
        for n, v in zip(sizes, values):
            rows.append(["series", name, "", "", "", f"{v:.4f}", len(series_results[(name, n)]), n, "", "", ""])
    for (tag, name, full), values in sorted(peaks.items()):
        mb = max(values) / 1024
        print(f"peak resident set of {name} ({'full logging' if full else 'default logging'}) on {tag}: {mb:.1f} MB")
        rows.append(["peak", tag, name, "install", "full" if full else "default", f"{mb:.1f}", len(values),
                     "", "", "", ""])
    out.mkdir(parents=True, exist_ok=True)
    with open(out / "results.csv", "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["kind", "payload or series", "installer", "phase", "logging", "median s (peak MB)",
                         "rounds", "/NSIS (series: N)", "/msiexec", "/SetupAPI", "/queue"])
        writer.writerows(rows)
    chart(med, series_results, out)
    print(f"\nwrote {out / 'results.csv'} and {out / 'chart.svg'}")


# What a placing command cannot do without: unpacking the cabinet (all CopyFullFolder does besides a
# move) and the bare SetupAPI queue's copy of the same files.
NECESSARY = ("engine CopyFullFolder", "SetupAPI queue (flags 5)")


def report_steps(tag, med, steps):
    """Each engine run's median beside the engine's own time by step (median s of each step over the
    rounds; total is the engine's own time, without starting and ending its process; only runs with
    full logging write it) and the install's ratio to its necessary work; the rows for results.csv."""
    keys = sorted((k for k in med if k[0] == tag and k[1].startswith("engine")), key=lambda k: (k[3], k[1], k[2]))
    if not keys:
        return []
    print(f"  time by step (engine's full log, median s)")
    print(f"  {'engine path':32s} {'phase':9s} {'log':4s} {'median s':>9s}" + "".join(f" {s:>9s}" for s in STEPS)
          + f" {'/necessary':>10s}")
    floor = [med.get((tag, name, False, "install")) for name in NECESSARY]
    rows = []
    for key in keys:
        _, name, full, phase = key
        runs = steps.get(key, [])
        medians = [statistics.median(run.get(step, 0.0) for run in runs) for step in STEPS] if runs else []
        value = med[key]
        ratio = value / sum(floor) if phase == "install" and all(floor) and \
            name.split(" [")[0] in ("engine setup", "engine rencopy") else None
        text = "".join(f" {m:9.3f}" for m in medians) if medians else "".join(f" {'-':>9s}" for _ in STEPS)
        print(f"  {name:32s} {phase:9s} {'full' if full else '-':4s} {value:9.3f}" + text
              + (f" {ratio:10.2f}" if ratio else f" {'-':>10s}"))
        rows.append(["steps", tag, name, phase, "full" if full else "default", f"{value:.4f}", len(runs)]
                    + [f"{step} {m:.4f}" for step, m in zip(STEPS, medians)]
                    + [f"necessary {ratio:.3f}" if ratio else ""])
    return rows


def chart(med, series_results, out):
    with tempfile.TemporaryDirectory() as data:
        plot_chart(med, series_results, out, Path(data))


def plot_chart(med, series_results, out, data):
    tags = sorted({k[0] for k in med})
    main = next((t for t in tags if t == "std"), tags[0] if tags else None)
    with open(data / "bars.dat", "w") as f:
        for (tag, name, full, phase), value in sorted(med.items()):
            if tag == main and phase == "install" and not full:
                un = med.get((tag, name, False, "uninstall"), 0)
                f.write(f'"{name}" {value:.4f} {un:.4f}\n')
    with open(data / "series.dat", "w") as f:
        for name in sorted({k[0] for k in series_results}):
            f.write(f'"{name}"\n')
            for n in sorted(n for (s, n) in series_results if s == name):
                f.write(f"{n} {statistics.median(series_results[(name, n)]):.4f}\n")
            f.write("\n\n")
    series_count = len({k[0] for k in series_results})
    parts = []
    if main:
        parts.append(f"""set title "Install and uninstall of {main}, median s"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set xtics rotate by -35 scale 0
set key top left
set yrange [0:*]
plot "{data / 'bars.dat'}" using 2:xtic(1) title "install", "" using 3 title "uninstall"
""")
    if series_count:
        parts.append(f"""set title "Engine scaling, median s"
set style data linespoints
set xtics norotate
set yrange [*:*]
set logscale xy
set key top left
set xlabel "lines / files / entries"
plot for [i=0:{series_count - 1}] "{data / 'series.dat'}" index i using 1:2 title columnheader(1)
""")
    if not parts:
        return
    plot = (f"""set terminal svg size {500 * len(parts)},460 dynamic font "sans,10"
set output "{out / 'chart.svg'}"
set multiplot layout 1,{len(parts)}
""" + "".join(parts) + "unset multiplot\n")
    subprocess.run(["gnuplot"], input=plot, text=True, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "results")
    parser.add_argument("--work", type=Path, default=BUILD / "bench" / "work")
    parser.add_argument("--machine", default="bench_installers", help="name of the Wine machine (build/wine/e2e/NAME)")
    parser.add_argument("--baseline", type=Path,
                        help="another vninst.exe, run interleaved with this build's (before/after figures)")
    parser.add_argument("--only", default="std,big,small,series",
                        help="comma-separated parts: std (2,020 files / 132 MB), big (50 / 200 MB), "
                             "small (10,000 small files), series")
    parser.add_argument("--packages", default="",
                        help="comma-separated parts of package names: only those packages run (all when empty)")
    args = parser.parse_args()
    parts = set(args.only.split(","))
    scale = args.scale
    # The small files are as small as a module with a version resource gets (about 14 KB).
    payloads = {"std": (2020, 132 << 20), "big": (50, 200 << 20), "small": (10000, 160 << 20)}
    work = args.work / f"scale{scale:g}"
    machine = Machine(args.machine)
    try:
        machine.reg_add(OEM_KEY, "OemMode", "1", view=32)
        bench = Bench(machine, work, args.baseline)
        results, peaks, series_results = {}, {}, {}
        packages, counts = [], {}
        for tag, (count, total) in payloads.items():
            if tag not in parts:
                continue
            count, total = max(2, int(count * scale)), max(1 << 16, int(total * scale))
            folder = work / tag / "payload"
            names = sorted(p.name for p in folder.glob("*.dll")) if folder.exists() else []
            if len(names) != count:
                shutil.rmtree(work / tag, ignore_errors=True)
                names = make_payload(folder, count, total, seed=count)
            counts[tag] = count
            print(f"packages of {tag}: {count} files, {total / (1 << 20):.1f} MB", flush=True)
            packages += build_packages(work, tag, names)
        wanted = [part.lower() for part in args.packages.split(",") if part]
        if wanted:
            packages = [p for p in packages if any(part in p.name.lower() for part in wanted)]
        if packages and args.baseline:
            packages = with_baseline(packages)
        steps = {}
        if packages:
            steps = run_rounds(bench, packages, counts, args.rounds, results, peaks)
        if "series" in parts:
            sizes = sorted({max(2, int(n * scale)) for n in (100, 1000, 3000, 10000)})
            print(f"scaling series at {sizes}", flush=True)
            run_series(bench, sizes, max(1, min(args.rounds, 3)), series_results, bool(args.baseline), scale)
        report(results, series_results, peaks, args.out, steps)
        vercopy_goals(results)
        series_growth(series_results)
    finally:
        machine.stop()


if __name__ == "__main__":
    main()
