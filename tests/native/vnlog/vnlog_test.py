"""vnlog's command line on what is not a good log folder: usage errors, a missing path, an empty
folder, zips that are damaged or hold no log, and the exit-code table it prints for the documentation.
Its reading of real logs is shown end to end on the engine's own logs (tests/e2e/test_vnlog.py)."""
import io
import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

VNLOG = os.environ["VNLOG"]
SOURCE = Path(__file__).resolve().parents[3]


def vnlog(*args):
    return subprocess.run([VNLOG, *map(str, args)], capture_output=True, text=True, timeout=60)


class CommandLine(unittest.TestCase):
    def test_usage_errors_exit_2(self):
        for args in ([], ["--bogus", "x"], ["--json", "--html", "out.html", "x"]):
            with self.subTest(args=args):
                res = vnlog(*args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertIn("usage: vnlog", res.stderr)

    def test_exit_codes_are_the_documented_table(self):
        res = vnlog("--exit-codes")
        self.assertEqual(res.returncode, 0)
        self.assertIn(res.stdout, (SOURCE / "docs" / "exit-codes.md").read_text())


class NoLogs(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())

    def check(self, path, *messages, code=2):
        res = vnlog(path)
        self.assertEqual(res.returncode, code, res.stdout + res.stderr)
        for message in messages:
            self.assertIn(message, res.stdout)
        self.assertNotIn("AddressSanitizer", res.stderr)
        return res

    def test_missing_path_and_empty_folder(self):
        self.check(self.folder / "nothing", "no such file or folder")
        self.check(self.folder, "the folder holds no file")

    def zip(self, members, cut=0):
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, content in members.items():
                archive.writestr(name, content)
        path = self.folder / "VNLOGS.zip"
        path.write_bytes(data.getvalue()[:len(data.getvalue()) - cut])
        return path

    def test_zip_of_files_that_are_no_logs(self):
        path = self.zip({"VNLOGS/VnInst/Common000.log": b"", "VNLOGS/readme.txt": b"Dear support\r\n",
                         "VNLOGS/VnInst/dump.bin": bytes(range(256)) * 4})
        self.check(path, "Common000.log: empty", "readme.txt: not a log of the engine", "dump.bin: binary")

    def test_damaged_zips(self):
        self.check(self.zip({"VNLOGS/x.log": b"x" * 1000}, cut=30), "its directory is missing")
        path = self.zip({"VNLOGS/x.log": os.urandom(5000)})
        data = bytearray(path.read_bytes())
        data[40:60] = b"\0" * 20
        path.write_bytes(bytes(data))
        self.check(path, "damaged compressed data")


if __name__ == "__main__":
    unittest.main()
