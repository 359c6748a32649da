#!/usr/bin/env python3
"""vnlog reading a 100 MB log folder: the engine's own logs of the vnlog suite (tests/e2e/test_vnlog.py
keeps them in BUILD_DIR/vnlog-e2e-logs), copied with their dates moved a day per copy until the folder
holds 100 MB, then read by build/vnlog/vnlog as text and as JSON, three times each (median seconds).
Usage: bench/vnlog_read.py [MEGABYTES]   (BUILD_DIR chooses the build tree)
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from datetime import date, timedelta
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
SOURCE = BUILD / "vnlog-e2e-logs"
WORK = BUILD / "bench" / "vnlog"
STAMP = re.compile(rb"^(\d\d)/(\d\d)/(\d{4}) ", re.M)


def shifted(data, days):
    def move(match):
        day = date(int(match.group(3)), int(match.group(1)), int(match.group(2))) + timedelta(days=days)
        return f"{day.month:02}/{day.day:02}/{day.year} ".encode()
    return STAMP.sub(move, data)


def make_folder(target):
    files = [p for p in SOURCE.rglob("VnInst/*.log")]
    if not files:
        sys.exit(f"no logs in {SOURCE}: run the end-to-end suite test_vnlog first")
    folder = WORK / "VNLOGS"
    shutil.rmtree(folder, ignore_errors=True)
    size, copy = 0, 0
    while size < target:
        copy += 1
        for path in files:
            out = folder / f"copy{copy:05}" / path.name
            out.parent.mkdir(parents=True, exist_ok=True)
            data = shifted(path.read_bytes(), copy)
            out.write_bytes(data)
            size += len(data)
    return folder, size, copy


def timed(*args):
    start = time.monotonic()
    res = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert res.returncode in (0, 1), res.stderr
    return time.monotonic() - start


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    folder, size, copies = make_folder(megabytes * 1000 * 1000)
    vnlog = str(BUILD / "vnlog" / "vnlog")
    text = statistics.median(timed(vnlog, str(folder)) for _ in range(3))
    json = statistics.median(timed(vnlog, "--json", str(folder)) for _ in range(3))
    files = sum(1 for _ in folder.rglob("*.log"))
    print(f"{size / 1e6:.1f} MB in {files} files ({copies} copies of the suite's logs): "
          f"text {text:.2f} s, JSON {json:.2f} s")


if __name__ == "__main__":
    main()
