"""Writes PAM packages for tests without the engine's code: LZMA streams from Python's lzma module,
signatures from `openssl dgst -sha384 -sign`, BCJ2 streams from 7-Zip (sevenzip_bcj2.py).
Layout: header, tables, data area; every offset is computed here, and tests damage the bytes after."""
import lzma
import os
import struct
import subprocess
import tempfile

MAGIC = b"PAM!"
HEADER_LENGTH = {2: 112, 3: 125, 4: 123}
SIGNATURE_AT = 10
SIGNATURE_LENGTH = 96
LZMA_FILTER = {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20, "lc": 3, "lp": 0, "pb": 2}


def utf16(text):
    return text.encode("utf-16-le") if isinstance(text, str) else text


class File:
    """A file resource: stored (kind 1), or an executable split by BCJ2 (kind 4, streams given)."""

    def __init__(self, name, data=b"", kind=1, streams=None, decoded_length=None):
        self.name = utf16(name)
        self.data = data
        self.kind = kind
        self.streams = streams
        self.decoded_length = len(data) if decoded_length is None else decoded_length


class Link:
    def __init__(self, name, target, url, events=()):
        self.name, self.target, self.url = utf16(name), utf16(target), utf16(url)
        self.events = [utf16(e) for e in events]


class Area:
    def __init__(self):
        self.data = bytearray()

    def put(self, blob):
        at = len(self.data)
        self.data += blob
        return at


def tables_and_area(version, strings, links, files):
    area = Area()
    tables = bytearray()
    for name, value in strings:
        name, value = utf16(name), utf16(value)
        tables += struct.pack("<IHII", area.put(name), len(name), area.put(value), len(value))
    if version in (2, 3):
        for link in links:
            tables += struct.pack("<IHIIIIH", area.put(link.name), len(link.name), area.put(link.target),
                                  len(link.target), area.put(link.url), len(link.url), len(link.events))
            for event in link.events:
                tables += struct.pack("<II", area.put(event), len(event))
    for f in files:
        name_at = area.put(f.name)
        if version == 2:
            tables += struct.pack("<IHII", name_at, len(f.name), area.put(f.data), len(f.data))
            continue
        streams = f.streams if f.kind == 4 else [f.data, b"", b"", b""]
        places = []
        for s in streams:
            places += [area.put(s), len(s)]
        # The decoded executable is written back from stream 0's offset over its own streams.
        if f.kind == 4:
            area.data += b"\0" * max(0, f.decoded_length - sum(len(s) for s in streams))
        tables += struct.pack("<IHIB8I", name_at, len(f.name), f.decoded_length, f.kind, *places)
    return bytes(tables), bytes(area.data)


def header(version, data_offset, strings, links, files, compressed=False, uncompressed_length=0,
           props=None):
    h = MAGIC + struct.pack("<HI", version, data_offset) + b"\0" * SIGNATURE_LENGTH + struct.pack("<H", strings)
    flags = 1 if compressed else 0
    props = props or b"\0" * 5
    if version == 2:
        h += struct.pack("<HH", links, files)
    elif version == 3:
        h += struct.pack("<HHII", links, files, flags, uncompressed_length) + props
    else:
        h += struct.pack("<HII", files, flags, uncompressed_length) + props
    assert len(h) == HEADER_LENGTH[version]
    return h


def lzma_props():
    f = LZMA_FILTER
    return bytes([f["lc"] + 9 * (f["lp"] + 5 * f["pb"])]) + struct.pack("<I", f["dict_size"])


def build(version=4, strings=(), links=(), files=(), compressed=False):
    """The package's bytes with a zero signature."""
    tables, area = tables_and_area(version, strings, links, files)
    length = HEADER_LENGTH[version]
    body = tables + area
    data_offset = length + len(tables)
    if not compressed:
        return header(version, data_offset, len(strings), len(links), len(files)) + body
    packed = lzma.compress(body, format=lzma.FORMAT_RAW, filters=[LZMA_FILTER])
    return header(version, data_offset, len(strings), len(links), len(files), True, len(body), lzma_props()) + packed


def digest_input(package):
    length = HEADER_LENGTH[struct.unpack_from("<H", package, 4)[0]]
    head = bytearray(package[:length])
    head[SIGNATURE_AT:SIGNATURE_AT + SIGNATURE_LENGTH] = b"\0" * SIGNATURE_LENGTH
    return bytes(head) + package[length:]


def der_to_raw(der):
    """An ECDSA-Sig-Value (SEQUENCE of two INTEGERs) as r and s of 48 bytes each."""
    assert der[0] == 0x30
    at = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    out = b""
    for _ in range(2):
        assert der[at] == 0x02
        n = der[at + 1]
        out += der[at + 2:at + 2 + n].lstrip(b"\0").rjust(48, b"\0")
        at += 2 + n
    return out


def sign(package, key_pem):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "digest_input")
        with open(path, "wb") as f:
            f.write(digest_input(package))
        der = subprocess.run(["openssl", "dgst", "-sha384", "-sign", key_pem, path], check=True,
                             capture_output=True).stdout
    signed = bytearray(package)
    signed[SIGNATURE_AT:SIGNATURE_AT + SIGNATURE_LENGTH] = der_to_raw(der)
    return bytes(signed)
