"""Nested scripts end to end: a parent runs children with "runinf", "runinf2" and "runinfasync", each
child drawing within its share of the progress bar, and uninstalls them; a failing child, in turn or
on a thread, fails the installation, which withdraws its cleanup entries; many children on threads
all run; a script that runs itself fails instead of running for ever."""
import re
import shutil
from pathlib import Path

from vnmachine import EXE, FIXTURES, MachineTest

SCRIPTS = Path(__file__).parent / "scripts" / "subinf"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"
PROBED = ("first", "second", "packaged", "async1", "async2")

PARENT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{{app}}}

[progress_dll]
DLLPATH=C:\kit\progressfx.dll
EVNT_PROGRESS=OnProgress

[Install_NT]
Unpack=extractcab
{install}
[Uninstall_NT]
{uninstall}
[Unpack]
kids.cab

; Installing, the copies unpacked into the working folder; uninstalling, the scripts the product kept.
[Kids]
first.inf = C:\kit\kids\first.inf
second.inf = C:\kit\kids\second.inf

[Packaged]
packaged.inf = C:\kit\pkg

[UnPackaged]
packaged.inf = C:\kit\pkg\packaged.inf

[Threads]
async1.inf = async1.inf
async2.inf = async2.inf

[UnThreads]
async1.inf = C:\kit\kids\async1.inf
async2.inf = C:\kit\kids\async2.inf

[Failing]
first.inf = x
failing.inf = x
second.inf = x

[FailingThreads]
first.inf = first.inf
failing.inf = failing.inf

[Many]
{many}
[Missing]
nothere.inf = x
"""


class NestedScripts(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Signature checks off: the fixtures here are unsigned.
        m.oem_mode()
        m.install_kit_file(FIXTURES / "progressfx.dll")
        for name in PROBED:
            m.install_kit_file(FIXTURES / "cmdprobe.exe", rf"probe\{name}\cmdprobe.exe")
        for script in SCRIPTS.glob("*.inf"):
            m.install_kit_file(script, rf"kids\{script.name}")
        m.install_kit_file(SCRIPTS / "packaged.inf", r"pkg\packaged.inf")

    def setUp(self):
        for path in [self.kit(r"progress.out")] + [self.kit(rf"probe\{n}\cmdprobe.out") for n in PROBED]:
            if path.exists():
                path.unlink()

    def kit(self, relative):
        return self.machine.unix_path("C:\\kit\\" + relative)

    def run_parent(self, app, install="", uninstall="", mode="/install", many=0):
        # The engine deletes the script and the cabinets it ran with: every run gets fresh copies.
        self.machine.wait()
        self.kit("setup.inf").write_text(
            PARENT.format(app=app, install=install, uninstall=uninstall, many="quiet.inf=quiet.inf\n" * many),
            encoding="latin-1")
        self.machine.install_kit_file(FIXTURES / "subinf" / "kids.cab")
        self.machine.install_kit_file(EXE)
        return self.machine.vninst(mode, r"C:\kit\setup.inf")

    def probe_runs(self, name):
        out = self.kit(rf"probe\{name}\cmdprobe.out")
        return out.read_text(encoding="latin-1").count("cmdline=") if out.exists() else 0

    def progress(self):
        out = self.kit("progress.out")
        lines = out.read_text(encoding="latin-1").splitlines() if out.exists() else []
        return [int(line.split()[-1]) for line in lines if line.startswith("progress")]

    def cleanup_entries(self, app):
        path = self.machine.unix_path(CLEANUP_INI)
        text = path.read_text(encoding="latin-1") if path.exists() else ""
        match = re.search(r"(?ms)^\[\{" + re.escape(app) + r"\}\]\s*$(.*?)(?=^\[|\Z)", text)
        return [line.strip() for line in match.group(1).splitlines() if "=" in line] if match else []

    def log(self):
        return self.machine.log_messages("setup.inf")

    def test_children_in_turn_and_on_threads_install_with_their_shares_and_uninstall(self):
        res = self.run_parent("E2E-SUBINF", install="Kids=runinf\nPackaged=runinf2\nThreads=runinfasync\n",
                              uninstall="Kids=runinf\nUnPackaged=runinf2\nUnThreads=runinfasync\n")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual({n: self.probe_runs(n) for n in PROBED}, {n: 1 for n in PROBED})
        # Four commands of 25: the two "runinf" children get 12 each (the first has two commands of
        # 6), the "runinf2" child 25; the threads' children draw 75..87 and 87..99 in any order,
        # beside the parent's 100.
        reported = self.progress()
        self.assertEqual(reported[:14], [0, 25, 25, 31, 37, 37, 37, 49, 49, 50, 50, 75, 75, 75], reported)
        self.assertEqual(sorted(reported[14:]), [75, 87, 87, 87, 99, 99, 100, 100], reported)
        entries = self.cleanup_entries("E2E-SUBINF")
        self.assertTrue(any(re.fullmatch(r"(?i)C:\\kit\\probe\\first\\cmdprobe\.exe=2:[0-9a-f:]+,0 /later", e)
                            for e in entries), entries)
        # The "runinf2" child ran from a private copy that the cleanup removes.
        temp = [e for e in entries if re.match(r"(?i)C:\\Program Files \(x86\)\\Varnex\\Temp\\qxz.*=1$", e)]
        self.assertEqual(len(temp), 2, entries)
        log = self.log()
        self.assertIn("Start to wait for completing 2 async infs", log)
        self.assertTrue(any(re.search(r"Sub-Inf \(.*\\first\.inf\) execution returns 0", m) for m in log), log)

        res = self.run_parent("E2E-SUBINF", mode="/uninstall",
                              uninstall="Kids=runinf\nUnPackaged=runinf2\nUnThreads=runinfasync\n")
        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual({n: self.probe_runs(n) for n in PROBED}, {n: 2 for n in PROBED})

    def test_a_failing_child_in_turn_fails_the_install_with_1603_and_withdraws_its_entries(self):
        res = self.run_parent("E2E-SUBINF-FAIL", install="Failing=runinf\n")
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:setup.inf[Failing-1] ", res.stderr)
        self.assertEqual((self.probe_runs("first"), self.probe_runs("second")), (1, 0))
        self.assertEqual(self.cleanup_entries("E2E-SUBINF-FAIL"), [])
        log = self.log()
        self.assertTrue(any(re.search(r"Sub-Inf \(.*\\failing\.inf\) execution returns 3", m) for m in log), log)
        self.assertIn("..Handler returned: 1603", log)

    def test_a_failing_child_on_a_thread_fails_the_install_and_withdraws_its_entries(self):
        res = self.run_parent("E2E-SUBINF-ASYNC", install="FailingThreads=runinfasync\n")
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:setup.inf[FailingThreads-1] ", res.stderr)
        self.assertEqual(self.probe_runs("first"), 1)
        self.assertEqual(self.cleanup_entries("E2E-SUBINF-ASYNC"), [])

    def test_a_hundred_children_on_threads_all_run(self):
        res = self.run_parent("E2E-SUBINF-MANY", install="Many=runinfasync\n", many=100)
        self.assertEqual(res.code, 0, res.stderr)
        log = self.log()
        self.assertIn("Start to wait for completing 100 async infs", log)
        self.assertEqual(sum(1 for m in log if re.search(r"Async sub-Inf \(.*quiet\.inf\) returned 0", m)), 100)

    def test_a_missing_child_and_a_script_running_itself_fail(self):
        # Where a user could create the missing script, the next run would carry out theirs.
        res = self.run_parent("E2E-SUBINF-BAD", install="Missing=runinf\n")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("Failed_Inf:setup.inf[Missing-0] ", res.stderr)
        self.assertTrue(any("Could not create an instance of CInfFile for infpath:" in m and "nothere.inf" in m
                            for m in self.log()))

        self.machine.wait()
        self.kit("self.inf").write_text('[Version]\nSignature="$Windows NT$"\n\n[installer_config]\n'
                                        'AppID={E2E-SUBINF-SELF}\n\n[Install_NT]\nMe=runinf2\n\n'
                                        '[Me]\nself.inf = self.inf\n', encoding="latin-1")
        self.machine.install_kit_file(EXE)
        res = self.machine.vninst("/install", r"C:\kit\self.inf")
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:self.inf[Me-0] ", res.stderr)
        self.assertTrue(any("is already running above this script" in m for m in self.machine.log_messages("self.inf")))
