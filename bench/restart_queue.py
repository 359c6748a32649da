#!/usr/bin/env python3
"""Cost of the system's restart queue under an install, on a Wine machine of its own.

An install of FILES files by rencopy, with the restart queue (PendingFileRenameOperations) empty and
holding QUEUED deletions of other programs' files, as an uninstallation with files in use leaves it
before the restart. Each figure is the median of three rounds; the ratio is what the queue adds.

Usage: bench/restart_queue.py [--files N] [--queued N] [--exe PATH]...
  --exe may be given several times (an older build against this one); the build tree's vninst.exe
  otherwise. BUILD_DIR chooses the build tree (tools/build.sh first).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from benchenv import BUILD, ROOT  # noqa: F401
from vnmachine import EXE, Machine  # noqa: E402

ROUNDS = 3
DEST = r"C:\Bench"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"
RUN_FLAGS = ("/DoNotDeleteSetupFiles", "/NoSelfCopyInstaller")


def script(count):
    lines = ["[Version]", 'Signature="$Windows NT$"', "", "[installer_config]", "AppID={BENCH-QUEUE}",
             "VersionToInstall=1.0.0.0", "", "[Install_NT]", "Cabs=extractcab", "Files=rencopy", "",
             "[Cabs]", "payload.cab", "", "[Files]"]
    lines += [f"f{i:04d}.dll={DEST}" for i in range(count)]
    return "\r\n".join(lines) + "\r\n"


def queue_file(count):
    """A .reg file that sets the queue to count deletions of files no run here touches."""
    strings = []
    for i in range(count):
        strings += [rf"\??\C:\Other\Product\Bin\module{i:05d}.dll.tmp", ""]
    data = "".join(s + "\0" for s in strings) + "\0"
    hexed = ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))
    key = "HKEY_LOCAL_MACHINE" + SESSION_MANAGER[4:]
    return (f"Windows Registry Editor Version 5.00\r\n\r\n[{key}]\r\n"
            f"\"PendingFileRenameOperations\"=hex(7):{hexed}\r\n")


def set_queue(machine, count):
    machine.reg_delete(SESSION_MANAGER, "PendingFileRenameOperations")
    if not count:
        return
    reg = machine.unix_path(machine.KIT + r"\queue.reg")
    reg.write_text(queue_file(count), encoding="utf-16")
    res = machine.wine("regedit", "/S", machine.KIT + r"\queue.reg")
    assert res.code == 0, res.stderr


def build_kit(machine, files):
    with tempfile.TemporaryDirectory() as folder:
        names = [f"f{i:04d}.dll" for i in range(files)]
        for name in names:
            (Path(folder) / name).write_bytes(os.urandom(4096))
        subprocess.run(["gcab", "-c", "payload.cab", *names], check=True, cwd=folder)
        machine.install_kit_file(Path(folder) / "payload.cab")
    machine.unix_path(machine.KIT + r"\setup.inf").write_bytes(script(files).encode())


def timed_install(machine, exe, queued):
    times = []
    for _ in range(ROUNDS):
        shutil.rmtree(machine.unix_path(DEST), ignore_errors=True)
        set_queue(machine, queued)
        machine.wait()
        start = time.monotonic()
        res = machine.wine(exe, "/install", machine.KIT + r"\setup.inf", *RUN_FLAGS)
        times.append(time.monotonic() - start)
        if res.code != 0:
            sys.exit(f"install with {queued} queued failed: exit {res.code}\n{res.stderr}")
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=500)
    parser.add_argument("--queued", type=int, default=5000)
    parser.add_argument("--exe", action="append", default=[])
    args = parser.parse_args()
    machine = Machine("bench_restart_queue")
    try:
        machine.oem_mode()
        build_kit(machine, args.files)
        for number, exe in enumerate(args.exe or [str(EXE)]):
            engine = machine.install_kit_file(exe, f"vninst{number}.exe")
            none = timed_install(machine, engine, 0)
            full = timed_install(machine, engine, args.queued)
            print(f"{exe}: {args.files} files, queue empty {none:.2f} s, {args.queued} queued {full:.2f} s, "
                  f"{full / none:.2f}x", flush=True)
    finally:
        set_queue(machine, 0)
        machine.stop()


if __name__ == "__main__":
    main()
