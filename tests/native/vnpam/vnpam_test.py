"""vnpam from the command line: round trips of every version and storage kind, each layer checked by an
independent party (Python's lzma decodes the body, openssl verifies the signature, the fixture packages
made by pamwriter.py load), and what vnpam refuses. Environment: VNPAM, VN_PAM_FIXTURES,
VN_PAM_FIXTURE_KEY, VN_PAM_OTHER_KEY (the fixtures' signer and another), VN_PAM_ENGINE_KEY (the key vnpam
was built with), VN_WINE_DLLS."""
import filecmp
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import pamwriter as pw  # noqa: E402
import sevenzip_bcj2  # noqa: E402

VNPAM = os.environ["VNPAM"]
FIXTURES = os.environ["VN_PAM_FIXTURES"]
FIXTURE_KEY = os.environ["VN_PAM_FIXTURE_KEY"]
OTHER_KEY = os.environ["VN_PAM_OTHER_KEY"]
ENGINE_KEY = os.environ["VN_PAM_ENGINE_KEY"]
DLLS = os.environ["VN_WINE_DLLS"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def vnpam(*args):
    return subprocess.run([VNPAM, *args], capture_output=True, text=True)


def body_of(package):
    """Tables and data area as the file stands for them: decoded by Python's lzma when compressed."""
    version = struct.unpack_from("<H", package, 4)[0]
    length = pw.HEADER_LENGTH[version]
    if version == 2:
        return package[length:], False
    flags_at = 110 if version == 4 else 112
    flags, uncompressed = struct.unpack_from("<II", package, flags_at)
    if not flags & 1:
        return package[length:], False
    props = package[flags_at + 8:flags_at + 13]
    pb, rest = divmod(props[0], 45)
    lp, lc = divmod(rest, 9)
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": struct.unpack_from("<I", props, 1)[0], "lc": lc, "lp": lp,
                "pb": pb}]
    body = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(package[length:])
    assert len(body) == uncompressed, (len(body), uncompressed)
    return body, True


def file_table(package):
    """{name: (kind, [four streams])} from the file table (versions 3 and 4), read apart from the loader."""
    version = struct.unpack_from("<H", package, 4)[0]
    strings, = struct.unpack_from("<H", package, 106)
    files, = struct.unpack_from("<H", package, 108 if version == 4 else 110)
    body, _ = body_of(package)
    area = body[struct.unpack_from("<I", package, 6)[0] - pw.HEADER_LENGTH[version]:]
    at = 14 * strings
    table = {}
    for _ in range(files):
        name_at, name_length, _, kind, *places = struct.unpack_from("<IHIB8I", body, at)
        streams = [area[places[i]:places[i] + places[i + 1]] for i in range(0, 8, 2)]
        table[area[name_at:name_at + name_length].decode("utf-16-le")] = (kind, streams)
        at += 43
    return table


class Tree:
    """A product folder: x86 executables, text, nested folders and a name outside ASCII."""

    def __init__(self, root):
        self.src = os.path.join(root, "src")
        os.makedirs(os.path.join(self.src, "bin", "sub"))
        shutil.copy(os.path.join(DLLS, "expand.exe"), os.path.join(self.src, "bin", "expand.exe"))
        shutil.copy(os.path.join(DLLS, "msvcrt.dll"), os.path.join(self.src, "bin", "sub", "msvcrt.dll"))
        # After the large DLL, a smaller executable: the decoder's buffer shrinks between files.
        shutil.copy(os.path.join(DLLS, "expand.exe"), os.path.join(self.src, "tail.exe"))
        with open(os.path.join(self.src, "readme.txt"), "wb") as f:
            f.write(b"Varnex readme\r\n" * 100)
        with open(os.path.join(self.src, "bin", "d\u00e9j\u00e0 vu.txt"), "wb") as f:
            f.write(b"x")
        self.manifest = os.path.join(root, "manifest.txt")
        with open(self.manifest, "w", encoding="utf-8") as f:
            f.write("# product strings\nProductName = Varnex S\u00e9curit\u00e9\n\nVersion=4.1.0.7\n")


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.tree = Tree(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def pack(self, *options, key=ENGINE_KEY):
        package = os.path.join(self.tmp, "p.pam")
        r = vnpam("pack", self.tree.src, package, "--key", key, "--manifest", self.tree.manifest, *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return package

    def test_every_version_and_storage_comes_back_byte_for_byte(self):
        for options, version, compressed in (
                (["--version", "2"], 2, False), (["--version", "3"], 3, True),
                (["--version", "3", "--store"], 3, False), ([], 4, True), (["--store"], 4, False),
                (["--no-bcj2"], 4, True)):
            with self.subTest(options=options):
                package = self.pack(*options)
                data = read(package)
                self.assertEqual(struct.unpack_from("<H", data, 4)[0], version)
                self.assertEqual(body_of(data)[1], compressed)
                if version != 2:
                    kinds = {name: kind for name, (kind, _) in file_table(data).items()}
                    split = 1 if "--no-bcj2" in options else 4
                    self.assertEqual(kinds, {"bin\\d\u00e9j\u00e0 vu.txt": 1, "bin\\expand.exe": split,
                                             "bin\\sub\\msvcrt.dll": split, "readme.txt": 1, "tail.exe": split})
                r = vnpam("verify", package)
                self.assertEqual(r.returncode, 0, r.stderr)
                listing = vnpam("list", package).stdout.splitlines()
                self.assertEqual(listing[0], "version %d, 2 strings, 5 files" % version)
                self.assertIn("string ProductName=Varnex S\u00e9curit\u00e9", listing)
                self.assertIn("file %10d readme.txt" % 1500, listing)
                out = os.path.join(self.tmp, "out")
                shutil.rmtree(out, ignore_errors=True)
                r = vnpam("extract", package, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                match, mismatch, errors = filecmp.cmpfiles(self.tree.src, out, [
                    "readme.txt", "bin/expand.exe", "bin/sub/msvcrt.dll", "bin/d\u00e9j\u00e0 vu.txt", "tail.exe"], shallow=False)
                self.assertEqual((mismatch, errors), ([], []))

    def test_7zip_decodes_the_bcj2_streams(self):
        table = file_table(read(self.pack("--store")))
        for name in ("bin/expand.exe", "bin/sub/msvcrt.dll"):
            with self.subTest(name=name):
                original = read(os.path.join(self.tree.src, name))
                kind, streams = table[name.replace("/", "\\")]
                self.assertEqual(kind, 4)
                archive = os.path.join(self.tmp, "x.7z")
                sevenzip_bcj2.write_archive(archive, "x.bin", streams, len(original), zlib.crc32(original))
                r = subprocess.run(["7zz", "e", "-so", archive], capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout == original)

    def test_openssl_verifies_the_signature(self):
        package = read(self.pack())
        raw = package[pw.SIGNATURE_AT:pw.SIGNATURE_AT + pw.SIGNATURE_LENGTH]
        der = b"".join(der_integer(raw[i:i + 48]) for i in (0, 48))
        paths = {name: os.path.join(self.tmp, name) for name in ("input", "sig", "pub.pem")}
        write(paths["input"], pw.digest_input(package))
        write(paths["sig"], b"\x30" + der_length(len(der)) + der)
        subprocess.run(["openssl", "pkey", "-in", ENGINE_KEY, "-pubout", "-out", paths["pub.pem"]], check=True)
        r = subprocess.run(["openssl", "dgst", "-sha384", "-verify", paths["pub.pem"], "-signature", paths["sig"],
                            paths["input"]], capture_output=True, text=True)
        self.assertEqual(r.stdout.strip(), "Verified OK")

    def test_another_signer_needs_its_key(self):
        package = self.pack(key=OTHER_KEY)
        r = vnpam("verify", package)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Signature check failed. Invalid signature.", r.stderr)
        self.assertEqual(vnpam("verify", package, "--pubkey", OTHER_KEY).returncode, 0)

    def test_a_changed_byte_anywhere_but_the_signature_fails_the_check(self):
        data = read(self.pack())
        for at in (4, 6, 106, 110, 118, 123, len(data) // 2, len(data) - 1):
            with self.subTest(at=at):
                changed = bytearray(data)
                changed[at] ^= 0x20
                path = os.path.join(self.tmp, "changed.pam")
                write(path, changed)
                r = vnpam("extract", path, os.path.join(self.tmp, "out"))
                self.assertNotEqual(r.returncode, 0)
                self.assertRegex(r.stderr, "Signature check failed. Invalid signature.|Unsupported or unknown")
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "out")))


def der_length(n):
    return bytes([n]) if n < 0x80 else bytes([0x81, n])


def der_integer(magnitude):
    m = magnitude.lstrip(b"\0") or b"\0"
    if m[0] & 0x80:
        m = b"\0" + m
    return b"\x02" + der_length(len(m)) + m


class Refusals(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def folder(self, files):
        src = os.path.join(self.tmp, "src")
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            write(os.path.join(src, name), data)
        return src

    def test_pack_refuses_what_the_engine_would_not_take(self):
        p256 = os.path.join(self.tmp, "p256.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", p256], check=True)
        manifest = os.path.join(self.tmp, "bad_manifest.txt")
        write(manifest, "NoEqualsSign\n")
        ok = {"a.txt": b"a"}
        for files, extra, message in (
                ({"Read.Me": b"1", "rEAD.mE": b"2"}, [], "differ only in case"),
                ({"empty.txt": b""}, [], "cannot extract an empty file"),
                ({"CON": b"x"}, [], "would not extract a file named CON"),
                ({"a:b.txt": b"x"}, [], "would not extract"),
                ({"sub/x\\..\\..\\y": b"x"}, [], "would not extract"),
                (ok, ["--manifest", manifest], "expected name=value"),
                (ok, ["--key", p256], "not a P-384 private key"),
                (ok, ["--key", os.path.join(self.tmp, "missing.pem")], "cannot open"),
        ):
            with self.subTest(message=message, files=list(files)):
                out = os.path.join(self.tmp, "p.pam")
                if os.path.exists(out):
                    os.remove(out)
                args = ["pack", self.folder(files), out, "--key", ENGINE_KEY] + extra
                r = vnpam(*args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_usage_errors_exit_2(self):
        src = self.folder({"a.txt": b"a"})
        for args in ([], ["pack", src, "p.pam"], ["pack", src, "p.pam", "--key", ENGINE_KEY, "--version", "5"],
                     ["list"], ["extract", "p.pam"], ["unpack", "p.pam"], ["list", "p.pam", "--colour"]):
            with self.subTest(args=args):
                r = vnpam(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: vnpam pack", r.stderr)

    def test_missing_package_is_reported(self):
        r = vnpam("verify", os.path.join(self.tmp, "none.pam"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("File does not exits: " + os.path.join(self.tmp, "none.pam"), r.stderr)


class FixturePackages(unittest.TestCase):
    """Every fixture package (LZMA from Python's lzma, signatures from openssl dgst, BCJ2 from 7-Zip) through
    vnpam and the engine's loader with OpenSSL beneath it."""

    def test_system_dlls_split_by_7zip_come_back_whole(self):
        tmp = tempfile.mkdtemp()
        try:
            for name in ("ntdll.dll", "setupapi.dll"):
                with self.subTest(name=name):
                    path = os.path.join(DLLS, name)
                    data = read(path)
                    streams = sevenzip_bcj2.make(path, os.path.join(tmp, name + ".7z"))
                    package = pw.sign(pw.build(4, (), (), [pw.File(name, data, 4, streams)], True), FIXTURE_KEY)
                    write(os.path.join(tmp, "p.pam"), package)
                    r = vnpam("extract", os.path.join(tmp, "p.pam"), os.path.join(tmp, "out"), "--pubkey", FIXTURE_KEY)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(read(os.path.join(tmp, "out", name)) == data)
        finally:
            shutil.rmtree(tmp)

    def test_each_loads_extracts_or_fails_as_expected(self):
        rows = [line.split("|") for line in read(os.path.join(FIXTURES, "expected.txt")).decode().splitlines()]
        self.assertGreater(len(rows), 40)
        for package, load, extract, message, files in rows:
            with self.subTest(package=package):
                tmp = tempfile.mkdtemp()
                try:
                    path = os.path.join(FIXTURES, package)
                    r = vnpam("extract", path, tmp, "--pubkey", FIXTURE_KEY)
                    self.assertEqual(r.returncode == 0, load == "ok" and extract in ("ok", "-"), r.stderr)
                    self.assertNotIn("runtime error", r.stderr)
                    if package == "empty.pam":
                        message = "Failed to get buffer from memory mapped file"
                    self.assertIn(message.lstrip(">"), r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(os.path.dirname(tmp), "evil.txt")))
                finally:
                    shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main(verbosity=2)
