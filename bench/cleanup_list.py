#!/usr/bin/env python3
"""Cost of the cleanup list at 1,000 and 10,000 entries, on a Wine machine of its own.

Two figures per size, each the median of three rounds:
- list: the list alone (bench_cleanup_list.exe): recording the entries, and merging them into a
  list of as many entries of another product;
- run: a whole install run of vninst.exe whose "delfolders" section records one entry per line,
  while the machine-wide list already holds as many entries of another product.

and, with --sections, the machine-wide list's own cost:
- sections: a whole install run of a script with no commands while the machine-wide list holds as
  many sections (one per product, two entries each) of other products; the run reads, merges into
  and withdraws from all of it. Against the same run on an empty list; the ratios 30,000 / 3,000 and
  100,000 / 10,000 show whether it grows linearly.

Usage: bench/cleanup_list.py [SIZE...]   (BUILD_DIR chooses the build tree; run tools/build.sh first)
       bench/cleanup_list.py --sections [SECTIONS...]   (default 1000 3000 10000 30000 100000;
       VN_EXE chooses the engine, ROUNDS the rounds per size)
"""
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from benchenv import BUILD, ROOT  # noqa: F401
from vnmachine import Machine  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "3"))
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"


def script(count):
    lines = ["[Version]", 'Signature="$Windows NT$"', "", "[installer_config]", "AppID={BENCH-RUN}",
             "VersionToInstall=1.0.0.0", "", "[Install_NT]", "Folders=delfolders", "", "[Folders]"]
    lines += [rf"C:\Bench\f{i:06d}=0" for i in range(count)]
    return "\r\n".join(lines) + "\r\n"


def other_product(count):
    lines = ["[{BENCH-OTHER}]"] + [rf"C:\Other\Product\Data\file{i:06d}.dat=0" for i in range(count)]
    return "\r\n".join(lines) + "\r\n"


def whole_run(machine, count):
    folders = machine.unix_path(r"C:\Bench")
    folders.mkdir(exist_ok=True)
    for i in range(count):
        (folders / f"f{i:06d}").mkdir(exist_ok=True)
    times = []
    for _ in range(ROUNDS):
        listed = machine.unix_path(CLEANUP_INI)
        listed.parent.mkdir(parents=True, exist_ok=True)
        listed.write_bytes(other_product(count).encode())
        kit = machine.unix_path(machine.KIT + r"\bench.inf")
        kit.parent.mkdir(parents=True, exist_ok=True)
        kit.write_bytes(script(count).encode())
        machine.wait()
        start = time.monotonic()
        res = machine.vninst("/install", machine.KIT + r"\bench.inf", "/DoNotDeleteSetupFiles", "/NoSelfCopyInstaller")
        times.append(time.monotonic() - start)
        lines = listed.read_text(encoding="latin-1").count("\n")
        if res.code != 0 or lines < 2 * count + 2:
            sys.exit(f"run of {count} failed: exit {res.code}, {lines} lines in the list")
    return statistics.median(times)


NO_COMMANDS = "\r\n".join(["[Version]", 'Signature="$Windows NT$"', "", "[installer_config]",
                            "AppID={BENCH-EMPTY}", "VersionToInstall=1.0.0.0", "", "[Install_NT]", ""])


def other_products(count):
    lines = []
    for i in range(count):
        lines += [f"[{{BENCH-OTHER-{i:06d}}}]", rf"C:\Other\P{i:06d}\data=0", rf"C:\Other\P{i:06d}\log.txt=1"]
    return ("\r\n".join(lines) + "\r\n").encode() if lines else b""


def sections_run(machine, count):
    times = []
    listed = machine.unix_path(CLEANUP_INI)
    listed.parent.mkdir(parents=True, exist_ok=True)
    kit = machine.unix_path(machine.KIT + r"\empty.inf")
    kit.parent.mkdir(parents=True, exist_ok=True)
    kit.write_bytes(NO_COMMANDS.encode())
    others = other_products(count)
    for _ in range(ROUNDS):
        listed.write_bytes(others)
        machine.wait()
        start = time.monotonic()
        res = machine.vninst("/install", machine.KIT + r"\empty.inf", "/DoNotDeleteSetupFiles", "/NoSelfCopyInstaller",
                             timeout=1800)
        times.append(time.monotonic() - start)
        text = listed.read_bytes()
        if res.code != 0 or text.count(b"[{BENCH-OTHER-") != count or not text.startswith(others[:4096]):
            sys.exit(f"run on {count} sections failed: exit {res.code}")
    return statistics.median(times)


def sections_main(sizes):
    machine = Machine("bench_cleanup_sections")
    try:
        base = sections_run(machine, 0)
        print(f"sections      0  run {base:8.3f} s", flush=True)
        runs = {}
        for n in sizes:
            runs[n] = sections_run(machine, n)
            print(f"sections {n:6d}  run {runs[n]:8.3f} s  (+{runs[n] - base:.3f} s over an empty list)", flush=True)
        for big, small in ((3000, 1000), (10000, 1000), (30000, 3000), (100000, 10000)):
            if big in runs and small in runs:
                print(f"{big} vs {small} sections: {runs[big] / runs[small]:.1f}x")
    finally:
        machine.stop()


def main():
    if sys.argv[1:2] == ["--sections"]:
        sections_main([int(a) for a in sys.argv[2:]] or [1000, 3000, 10000, 30000, 100000])
        return
    sizes = [int(a) for a in sys.argv[1:]] or [1000, 10000]
    machine = Machine("bench_cleanup_list")
    try:
        print("list alone:", flush=True)
        subprocess.run(["wine", str(BUILD / "bench" / "bench_cleanup_list.exe"), *map(str, sizes)],
                       env=machine.env, check=True)
        runs = [whole_run(machine, n) for n in sizes]
        print("whole install runs:")
        for n, t in zip(sizes, runs):
            print(f"entries {n:6d}  run {t:8.3f} s")
        for n, t in zip(sizes[1:], runs[1:]):
            print(f"{n} vs {sizes[0]} entries: run {t / runs[0]:.1f}x")
    finally:
        machine.stop()


if __name__ == "__main__":
    main()
