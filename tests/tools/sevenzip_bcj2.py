"""Reads the four raw BCJ2 streams (main, call, jump, range coder) out of a 7z archive that 7-Zip made
with BCJ2 and three Copy coders and uncompressed headers:
    7zz a -t7z -mhc=off -m0=BCJ2 -m1=Copy -m2=Copy -m3=Copy -mb0s0:1 -mb0s1:2 -mb0s2:3 out.7z file.exe
Only the part of the format such an archive uses is read; anything else raises ValueError.
write_archive does the reverse: four streams from another encoder become a 7z archive for 7-Zip to decode."""
import struct
import subprocess
import sys
import zlib

BCJ2_ID = bytes([0x03, 0x03, 0x01, 0x1B])
COPY_ID = bytes([0x00])


class Reader:
    def __init__(self, data, pos):
        self.data = data
        self.pos = pos

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def number(self):
        first = self.byte()
        mask = 0x80
        value = 0
        for i in range(8):
            if not first & mask:
                high = first & (mask - 1)
                return value | (high << (8 * i))
            value |= self.byte() << (8 * i)
            mask >>= 1
        return value

    def expect(self, marker):
        got = self.byte()
        if got != marker:
            raise ValueError("7z header: expected 0x%02x, found 0x%02x" % (marker, got))


def read_pack_info(r):
    pack_pos = r.number()
    count = r.number()
    r.expect(0x09)
    sizes = [r.number() for _ in range(count)]
    while r.byte() != 0x00:
        raise ValueError("7z header: pack CRCs are not expected")
    return pack_pos, sizes


def read_folder(r):
    coders = []
    for _ in range(r.number()):
        flag = r.byte()
        coder_id = r.take(flag & 0x0F)
        ins, outs = (r.number(), r.number()) if flag & 0x10 else (1, 1)
        if flag & 0x20:
            r.take(r.number())
        coders.append((coder_id, ins, outs))
    total_in = sum(c[1] for c in coders)
    total_out = sum(c[2] for c in coders)
    bonds = [(r.number(), r.number()) for _ in range(total_out - 1)]
    packed_count = total_in - len(bonds)
    packed = [r.number() for _ in range(packed_count)] if packed_count > 1 else \
        [next(i for i in range(total_in) if all(b[0] != i for b in bonds))]
    return coders, bonds, packed


def streams(archive):
    data = open(archive, "rb").read()
    if data[:6] != b"7z\xbc\xaf\x27\x1c":
        raise ValueError("not a 7z archive")
    next_offset, = struct.unpack_from("<Q", data, 12)
    r = Reader(data, 32 + next_offset)
    r.expect(0x01)
    r.expect(0x04)
    r.expect(0x06)
    pack_pos, sizes = read_pack_info(r)
    r.expect(0x07)
    r.expect(0x0B)
    if r.number() != 1 or r.byte() != 0:
        raise ValueError("one folder expected")
    coders, bonds, packed = read_folder(r)
    starts = [32 + pack_pos + sum(sizes[:k]) for k in range(len(sizes))]
    pack_data = [data[s:s + n] for s, n in zip(starts, sizes)]
    in_base = []
    out_base = []
    n_in = n_out = 0
    for c in coders:
        in_base.append(n_in)
        out_base.append(n_out)
        n_in += c[1]
        n_out += c[2]
    bcj2 = next(i for i, c in enumerate(coders) if c[0] == BCJ2_ID)

    def source_of(in_index):
        if in_index in packed:
            return pack_data[packed.index(in_index)]
        out_index = next(b[1] for b in bonds if b[0] == in_index)
        coder = max(i for i in range(len(coders)) if out_base[i] <= out_index)
        if coders[coder][0] != COPY_ID:
            raise ValueError("only Copy coders may feed BCJ2")
        return source_of(in_base[coder])

    return [source_of(in_base[bcj2] + k) for k in range(4)]


def make(path, archive):
    """Packs path into archive with 7-Zip's BCJ2 encoder and returns the four streams."""
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-t7z", "-mhc=off", "-m0=BCJ2", "-m1=Copy", "-m2=Copy", "-m3=Copy",
                    "-mb0s0:1", "-mb0s1:2", "-mb0s2:3", archive, path], check=True)
    return streams(archive)


def number(value):
    """A 7z number: the first byte's leading one bits count the little-endian bytes that follow."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            first = ((0xFF << (8 - extra)) & 0xFF) | (value >> (8 * extra))
            return bytes([first]) + value.to_bytes(8, "little")[:extra]
    return b"\xff" + value.to_bytes(8, "little")


def write_archive(path, name, streams, size, crc):
    """One file of size bytes (CRC-32 crc) held as the four BCJ2 streams, each stored as a pack stream."""
    folder = number(1) + bytes([0x10 | len(BCJ2_ID)]) + BCJ2_ID + number(4) + number(1)
    folder += b"".join(number(i) for i in range(4))
    header = b"\x01\x04"
    header += b"\x06" + number(0) + number(4) + b"\x09" + b"".join(number(len(s)) for s in streams) + b"\x00"
    header += b"\x07\x0b" + number(1) + b"\x00" + folder + b"\x0c" + number(size) + b"\x00"
    header += b"\x08\x0a\x01" + struct.pack("<I", crc) + b"\x00\x00"
    names = b"\x00" + (name + "\0").encode("utf-16-le")
    header += b"\x05" + number(1) + b"\x11" + number(len(names)) + names + b"\x00\x00"
    packed = b"".join(streams)
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    with open(path, "wb") as f:
        f.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + header)


if __name__ == "__main__":
    for i, s in enumerate(make(sys.argv[1], sys.argv[2])):
        open("%s.s%d" % (sys.argv[2], i), "wb").write(s)
