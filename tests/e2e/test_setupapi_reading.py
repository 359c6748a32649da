"""vnlint reads a script as SetupAPI does: over a corpus of tricky scripts (tests/lint/setupapi_corpus.py),
"vnlint --dump" gives the reading SetupAPI itself gives on the machine (infdump.exe walks
SetupEnumInfSectionsA, SetupFindFirstLineA and SetupGetStringFieldA), files it refuses included. Where
Wine's SetupAPI differs from Windows, vnlint gives what Windows gives; the corpus lists those cases.
vnlint's best-fit table for code page 1252 is Wine's WideCharToMultiByte over the whole Basic Multilingual
Plane."""
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from vnmachine import BUILD, FIXTURES, SOURCE, MachineTest

VNLINT = BUILD / "vnlint" / "vnlint"
VNLINT_EXE = BUILD / "vnlint.exe"
CORPUS = SOURCE / "tests" / "lint" / "setupapi_corpus.py"
BEST_FIT = SOURCE / "inf" / "script" / "BestFit1252.cpp"


class SetupApiReading(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.corpus = Path(tempfile.mkdtemp(prefix="vnlint-corpus-"))
        subprocess.run([sys.executable, str(CORPUS), str(cls.corpus)], check=True)
        cls.windows = json.loads((cls.corpus / "windows.json").read_text())
        cls.names = sorted(path.stem for path in cls.corpus.glob("*.inf"))
        kit = cls.machine.unix_path(r"C:\corpus")
        kit.mkdir(parents=True)
        for name in cls.names:
            (kit / f"{name}.inf").write_bytes((cls.corpus / f"{name}.inf").read_bytes())
        # One run for the whole corpus: SetupOpenInfFileA needs a path with a folder in it.
        dump = cls.machine.wine(FIXTURES / "infdump.exe", *(rf"C:\corpus\{name}.inf" for name in cls.names))
        lines = dump.stdout.encode("latin-1").decode("utf-8").splitlines()
        cls.setupapi = dict(zip(cls.names, (json.loads(line) for line in lines)))

    def vnlint_reading(self, name):
        result = subprocess.run([str(VNLINT), "--dump", str(self.corpus / f"{name}.inf")], capture_output=True)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        return json.loads(result.stdout.decode("utf-8"))

    def test_every_script_of_the_corpus_is_read(self):
        self.assertEqual(len(self.setupapi), len(self.names))
        self.assertGreaterEqual(len(self.names), 90)

    def test_vnlint_reads_as_setupapi(self):
        for name in self.names:
            if name in self.windows:
                continue
            with self.subTest(script=name):
                self.assertEqual(self.vnlint_reading(name), self.setupapi[name])

    def test_where_wine_differs_vnlint_reads_as_windows(self):
        for name, windows in self.windows.items():
            with self.subTest(script=name):
                self.assertEqual(self.vnlint_reading(name), windows)
                # Still a difference of Wine's: once Wine reads it as Windows does, the case leaves the list.
                self.assertNotEqual(self.setupapi[name], windows)

    def test_the_windows_program_reads_as_the_linux_one(self):
        for name in ("utf16_with_bom", "section_swallowed", "strings_key_and_value", "refused_unfinished_section",
                     "directory_ids", "utf16_best_fit"):
            with self.subTest(script=name):
                result = self.machine.wine(VNLINT_EXE, "--dump", rf"C:\corpus\{name}.inf", checked=False)
                reading = json.loads(result.stdout.encode("latin-1").decode("utf-8"))
                self.assertEqual(reading, self.vnlint_reading(name))

    def test_wine_names_the_system_folders_as_windows_does_up_to_case(self):
        windows = self.windows["directory_ids"]["sections"][1]["lines"]
        wine = self.setupapi["directory_ids"]["sections"][1]["lines"]
        self.assertEqual([[field.lower() for field in line] for line in wine],
                         [[field.lower() for field in line] for line in windows])

    def test_the_best_fit_table_is_windows_conversion(self):
        table = re.findall(r"\{0x([0-9A-F]{4}), 0x([0-9A-F]{2})\}", BEST_FIT.read_text())
        result = self.machine.wine(FIXTURES / "bestfit1252.exe")
        converted = [tuple(line.split()) for line in result.stdout.splitlines() if line.strip()]
        self.assertGreater(len(converted), 400)
        self.assertEqual(table, converted)

    def test_refused_scripts_are_refused_with_setupapis_error_and_line(self):
        refused = [name for name in self.names if name.startswith("refused_") and name not in self.windows]
        self.assertGreaterEqual(len(refused), 10)
        for name in refused:
            with self.subTest(script=name):
                self.assertIn("error", self.setupapi[name])
                self.assertEqual(self.vnlint_reading(name), self.setupapi[name])


if __name__ == "__main__":
    unittest.main()
