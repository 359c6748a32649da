"""A small writer of Microsoft cabinets, for fixtures that gcab cannot express: raw member names
(UTF-8 flag, '/' separators, names that climb out of the destination), attributes, DOS times, the
header fields of a cabinet set, and damaged files. Members are stored uncompressed in one folder."""
import struct

FLAG_PREV = 0x0001
FLAG_NEXT = 0x0002
ATTR_RDONLY = 0x01
ATTR_HIDDEN = 0x02
ATTR_SYSTEM = 0x04
ATTR_ARCH = 0x20
ATTR_EXEC = 0x40
ATTR_NAME_IS_UTF = 0x80
ATTR_TIME_IS_UTC = 0x100
FOLDER_CONTINUED_FROM_PREV = 0xFFFD
FOLDER_CONTINUED_TO_NEXT = 0xFFFE
BLOCK = 32768


class Member:
    def __init__(self, name, data=b"", attribs=ATTR_ARCH, when=(2001, 2, 3, 4, 5, 6), folder=0):
        self.name = name if isinstance(name, bytes) else name.encode("cp1252")
        self.data = data
        self.attribs = attribs
        self.when = when
        self.folder = folder


def dos_date_time(when):
    year, month, day, hour, minute, second = when
    return ((year - 1980) << 9) | (month << 5) | day, (hour << 11) | (minute << 5) | (second // 2)


def build(members, flags=0, prev=(b"", b""), next_=(b"", b""), stored_bytes=None):
    """The cabinet's bytes. stored_bytes limits how much member data the folder really holds
    (a member continued in the next cabinet)."""
    extras = b""
    if flags & FLAG_PREV:
        extras += prev[0] + b"\0" + prev[1] + b"\0"
    if flags & FLAG_NEXT:
        extras += next_[0] + b"\0" + next_[1] + b"\0"
    stream = b"".join(m.data for m in members)
    if stored_bytes is not None:
        stream = stream[:stored_bytes]
    blocks = [stream[i:i + BLOCK] for i in range(0, len(stream), BLOCK)] or [b""]
    files = b""
    offset = 0
    for m in members:
        date, time = dos_date_time(m.when)
        files += struct.pack("<IIHHHH", len(m.data), offset, m.folder, date, time, m.attribs) + m.name + b"\0"
        offset += len(m.data)
    header_size = 36 + len(extras)
    folder_at = header_size
    files_at = folder_at + 8
    data_at = files_at + len(files)
    # A block cut at the end of this cabinet says so with an uncompressed size of 0.
    cut = stored_bytes is not None
    data = b""
    for i, block in enumerate(blocks):
        uncompressed = 0 if cut and i == len(blocks) - 1 else len(block)
        data += struct.pack("<IHH", 0, len(block), uncompressed) + block
    total = data_at + len(data)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, files_at, 0, 3, 1, 1, len(members), flags,
                         0x1234, 1 if flags & FLAG_PREV else 0)
    folder = struct.pack("<IHH", data_at, len(blocks), 0)
    return header + extras + folder + files + data
