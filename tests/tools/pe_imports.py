#!/usr/bin/env python3
"""Checks that an executable imports at load time only libraries that Windows maps from KnownDLLs.

The loader resolves static imports before any code of the program runs, searching the folder the
program was started from first; a library outside KnownDLLs there could be one a user planted
beside the setup. Everything else must be loaded at run time by full path.

    pe_imports.py FILE.exe      prints the imported libraries; exit 1 when one is not allowed
"""
import struct
import sys

ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
           "oleaut32.dll", "shlwapi.dll", "msvcrt.dll", "ntdll.dll"}
IMPORT_DIRECTORY = 1


def imported_libraries(image: bytes) -> list[str]:
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva, _ = struct.unpack_from("<II", image, directories + 8 * IMPORT_DIRECTORY)
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", image, table + 40 * i) for i in range(sections)]

    def offset(address: int) -> int:
        for virtual_size, virtual, raw_size, raw in spans:
            if virtual <= address < virtual + max(virtual_size, raw_size):
                return address - virtual + raw
        raise ValueError(f"address {address:#x} lies in no section")

    names = []
    entry = offset(rva) if rva else None
    while entry is not None:
        descriptor = struct.unpack_from("<5I", image, entry)
        if not any(descriptor):
            break
        start = offset(descriptor[3])
        names.append(image[start:image.index(b"\0", start)].decode("ascii"))
        entry += 20
    return names


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        libraries = imported_libraries(f.read())
    refused = [name for name in libraries if name.lower() not in ALLOWED]
    for name in libraries:
        print(("NOT ALLOWED " if name in refused else "") + name)
    if not libraries:
        print("no import directory found", file=sys.stderr)
        return 1
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
