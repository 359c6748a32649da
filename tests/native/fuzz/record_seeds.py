"""Writes seed records for the scrambled-record fuzz target: headers with a zero digest field."""
import struct
import sys
from pathlib import Path

folder = Path(sys.argv[1])
for name, kind, data in (("sz", 1, b"x" * 7), ("dword", 4, bytes(4)), ("empty", 3, b"")):
    (folder / name).write_bytes(b"VNRG" + struct.pack("<III", 1, len(data), kind) + bytes(16) + data)
