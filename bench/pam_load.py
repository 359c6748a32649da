#!/usr/bin/env python3
"""Loading and extracting a 100 MB PAM package (LZMA, the executables split by BCJ2) under Wine, against
decoding its LZMA stream alone: by the engine's own LzmaDec in the same Wine process, and natively by
`xz --format=raw --lzma1`. Also the signature check's share of the load.

The product folder is the Wine machine's own x86 DLLs, taken in name order up to 100 MB; vnpam packs it
with the build's test key. Everything lives in BUILD_DIR/bench/pam; the package is made once (remove it
to make it again).
Usage: bench/pam_load.py   (BUILD_DIR chooses the build tree; run tools/build.sh first)
"""
import os
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
DLLS = Path("/usr/lib/i386-linux-gnu/wine/i386-windows")
WORK = BUILD / "bench" / "pam"
TARGET = 100 * 1000 * 1000
os.environ.setdefault("VN_BUILD", str(BUILD))
os.environ.setdefault("VN_EXE", str(BUILD / "vninst.exe"))
os.environ.setdefault("VN_SOURCE", str(ROOT))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from vnmachine import Machine  # noqa: E402


def product_folder():
    src = WORK / "src"
    if src.exists():
        return src
    src.mkdir(parents=True)
    total = 0
    for dll in sorted(DLLS.glob("*.dll")):
        if total >= TARGET:
            break
        shutil.copy(dll, src / dll.name)
        total += dll.stat().st_size
    return src


def xz_decode_seconds(package):
    data = package.read_bytes()
    props, = data[118:119]
    dictionary, = struct.unpack_from("<I", data, 119)
    uncompressed, = struct.unpack_from("<I", data, 114)
    pb, rest = divmod(props, 45)
    lp, lc = divmod(rest, 9)
    stream = WORK / "body.lzma"
    stream.write_bytes(data[123:])
    best = None
    for _ in range(3):
        start = time.monotonic()
        # The stream has no end marker: xz decodes all of it, then reports the missing marker.
        out = subprocess.run(["xz", "--format=raw", f"--lzma1=lc={lc},lp={lp},pb={pb},dict={dictionary}", "-dc",
                              str(stream)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        took = time.monotonic() - start
        if len(out) != uncompressed:
            sys.exit(f"xz decoded {len(out)} bytes, expected {uncompressed}")
        best = took if best is None else min(best, took)
    return best


def main():
    src = product_folder()
    package = WORK / "bench.pam"
    if not package.exists():
        start = time.monotonic()
        subprocess.run([str(BUILD / "vnpam" / "vnpam"), "pack", str(src), str(package), "--key",
                        str(BUILD / "pam" / "pam_test_key.pem")], check=True)
        print(f"vnpam pack                  {time.monotonic() - start:8.3f} s (native, once)")
    print(f"xz raw LZMA decode (native) {xz_decode_seconds(package):8.3f} s")
    machine = Machine("bench_pam_load")
    try:
        out = machine.unix_path(r"C:\bench\out")
        out.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wine", str(BUILD / "bench" / "bench_pam_load.exe"), "Z:" + str(package).replace("/", "\\"),
                        r"C:\bench\out"], env=machine.env, check=True)
    finally:
        machine.stop()


if __name__ == "__main__":
    main()
