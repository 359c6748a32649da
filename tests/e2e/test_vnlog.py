"""vnlog over the engine's own logs: one machine lives through installs that succeed, fail, nest a
script and ask for a restart, an uninstallation, the cleanup service's run after a real restart and a
product's framework log, with full logging on and then off. vnlog (built for this machine) then reads
the folder and a zip of it, as text, JSON and a page that headless Chromium renders, and vnlog.exe
reads them on the machine as the native build does."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path

from vnmachine import BUILD, EXE, FIXTURES, MachineTest

VNLOG = BUILD / "vnlog" / "vnlog"
VNLOG_EXE = BUILD / "vnlog.exe"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]

HEADER = '[Version]\nSignature="$Windows NT$"\n\n[installer_config]\nAppID={E2E-VNLOG}\n\n'
SETS_VARIABLE = "[Env]\n%VNLOGE2E%=$default$:value=set\n"
SCRIPTS = {
    "good.inf": "[Install_NT]\nEnv=updateenvvars\n[Uninstall_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE,
    "fail.inf": "[Install_NT]\nEnv=updateenvvars\nIds=updatedirids\n" + SETS_VARIABLE
                + "[Ids]\n49000=C:\\Fine\n0=C:\\NotAnId\n",
    "parent.inf": "[Install_NT]\nUnpack=extractcab\nKids=runinf\nEnv=updateenvvars\n[Unpack]\nchild.cab\n"
                  "[Kids]\nchild.inf = child.inf\n" + SETS_VARIABLE,
    "reboot.inf": "[Install_NT]\nEnv=updateenvvars\nConf=UserConfig\n[Conf]\nForceReboot=1\n" + SETS_VARIABLE,
    "nosection.inf": "[Install_NT]\nEnv=updateenvvars\n" + SETS_VARIABLE,
}
CHILD = HEADER + "[Install_NT]\nEnv=updateenvvars\nMore=updateenvvars\n" + SETS_VARIABLE \
    + "[More]\n%VNLOGE2E2%=$default$:value=more\n"


def vnlog(*args):
    res = subprocess.run([str(VNLOG), *map(str, args)], capture_output=True, text=True, timeout=120)
    assert "Sanitizer" not in res.stderr, res.stderr
    return res


class EngineLogs(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.oem_mode()
        m.full_logs()
        cls.codes = {}
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "child.inf").write_text(CHILD.replace("\n", "\r\n"), encoding="latin-1")
            subprocess.run(["gcab", "-c", "child.cab", "child.inf"], check=True, cwd=folder)
            cls.cab = Path(folder) / "child.cab"
            cls.run_script("/install", "good.inf")
            cls.run_script("/install", "fail.inf")
            cls.run_script("/install", "parent.inf")
            cls.run_script("/install", "reboot.inf")
            cls.run_script("/uninstall", "good.inf")
            res = m.wine(FIXTURES / "frameworklog.exe", "VnE2EProduct", "Loader", "4:package a.pam refused: 13",
                         "2:below the threshold", "5:no key to verify with", checked=False)
            assert res.code == 0, res.stderr
            # The cleanup service runs with -nolog; a support engineer who wants its log drops that.
            for service in m.services("vninstcleanup"):
                key = m.SERVICES + "\\" + service
                command = m.reg_query(key, "ImagePath")
                m.reg_add(key, "ImagePath", command.replace(" -nolog", ""), "REG_EXPAND_SZ")
            m.restart()
            m.reg_delete(r"HKLM\Software\VarnexInstaller", "FullLogs", view=32)
            cls.run_script("/install", "good.inf", "quiet.inf")
            cls.run_script("/install", "fail.inf", "fail2.inf")
            cls.run_script("/uninstall", "nosection.inf")
        cls.folder = Path(tempfile.mkdtemp())
        cls.vnlogs = cls.folder / "VNLOGS"
        shutil.copytree(m.drive_c / "ProgramData" / "Varnex" / "VNLOGS", cls.vnlogs)
        # Kept for bench/vnlog_read.py, which reads many copies of them.
        shutil.rmtree(BUILD / "vnlog-e2e-logs", ignore_errors=True)
        shutil.copytree(cls.vnlogs, BUILD / "vnlog-e2e-logs")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    runs = 0

    @classmethod
    def run_script(cls, mode, name, as_name=None):
        m = cls.machine
        m.wait()
        # The logs keep whole seconds: runs that share one are told apart only by a guess, which a
        # quiet machine running them back to back made wrong. Each run here starts in a second of its own.
        time.sleep(1.1)
        as_name = as_name or name
        m.unix_path("C:\\kit\\" + as_name).parent.mkdir(parents=True, exist_ok=True)
        m.unix_path("C:\\kit\\" + as_name).write_text((HEADER + SCRIPTS[name]).replace("\n", "\r\n"),
                                                       encoding="latin-1")
        m.install_kit_file(cls.cab)
        EngineLogs.runs += 1
        exe = m.install_kit_file(EXE, f"vninst{EngineLogs.runs}.exe")
        res = m.wine(exe, mode, "C:\\kit\\" + as_name)
        cls.codes[(mode, as_name)] = res.code

    def report(self, *paths):
        res = vnlog("--json", *paths)
        self.assertIn(res.returncode, (0, 1), res.stderr)
        return json.loads(res.stdout)

    def test_the_engine_ran_as_the_logs_tell(self):
        self.assertEqual(self.codes, {("/install", "good.inf"): 0, ("/install", "fail.inf"): 3,
                                      ("/install", "parent.inf"): 0, ("/install", "reboot.inf"): 1,
                                      ("/uninstall", "good.inf"): 1, ("/install", "quiet.inf"): 0,
                                      ("/install", "fail2.inf"): 3, ("/uninstall", "nosection.inf"): 3})

    def test_one_run_per_invocation_oldest_first_with_its_exit_code(self):
        runs = self.report(self.vnlogs)["runs"]
        framed = [(r["mode"], r["script"], r["exitCode"]) for r in runs if r["framed"]]
        self.assertEqual(framed, [("install", "good.inf", 0), ("install", "fail.inf", 3),
                                  ("install", "parent.inf", 0), ("install", "reboot.inf", 1),
                                  ("uninstall", "good.inf", 1), ("cleanup service", "", 0)])
        starts = [r["start"] for r in runs]
        self.assertEqual(starts, sorted(starts))
        first = runs[0]
        self.assertEqual(first["version"], "1,0,0,0")
        self.assertEqual(first["appId"], "{E2E-VNLOG}")
        self.assertEqual(first["exitCodeName"], "ERROR_SUCCESS")
        self.assertEqual([(c["section"], c["command"], c["failed"]) for c in first["scripts"][0]["commands"]],
                         [("Env", "updateenvvars", False)])

    def test_the_failing_install_names_its_command_line_and_errors(self):
        run = self.report(self.vnlogs)["runs"][1]
        self.assertEqual(run["action"], "report")
        commands = run["scripts"][0]["commands"]
        self.assertEqual([(c["section"], c["failed"]) for c in commands], [("Env", False), ("Ids", True)])
        failure = run["failure"]
        self.assertEqual((failure["script"], failure["section"], failure["line"]), ("fail.inf", "Ids", 1))
        self.assertFalse(failure["reconstructed"])
        self.assertIn("Failed_Inf:fail.inf[Ids-1]", failure["report"]["text"])
        self.assertTrue(any("invalid dirid" in e["text"] for e in failure["errors"]), failure["errors"])
        self.assertTrue(failure["before"], "the lines before the first error")
        self.assertTrue(all(e["file"].endswith("fail.inf000.log") for e in failure["before"]))

    def test_nested_script_restart_and_the_cleanup_service_after_it(self):
        runs = self.report(self.vnlogs)["runs"]
        parent = runs[2]
        self.assertEqual([s["script"] for s in parent["scripts"]], ["parent.inf", "child.inf"])
        self.assertEqual([c["section"] for c in parent["scripts"][1]["commands"]], ["Env", "More"])
        reboot = runs[3]
        self.assertTrue(any("REBOOT REQUIRED" in r["text"] for r in reboot["restarts"]), reboot["restarts"])
        self.assertTrue(reboot["queued"])
        service = runs[reboot["cleanupServiceAfter"][0]]
        self.assertEqual(service["mode"], "cleanup service")
        self.assertEqual(service["cleanupRuns"][0]["result"], 0)
        self.assertTrue(service["cleanupRuns"][0]["handled"], "the entries it carried out")

    def test_restart_work_follows_each_item_from_its_run_to_the_boot(self):
        report = self.report(self.vnlogs)
        reboot = 3
        steps = {w["item"]: [(e["step"], e["run"]) for e in w["events"]] for w in report["restartWork"]}
        queued = [item for item, events in steps.items()
                  if events[0] == ("queued in the cleanup list", reboot + 1)]
        self.assertTrue(queued, steps)
        service = report["runs"][reboot]["cleanupServiceAfter"][0] + 1
        carried = [item for item in queued if ("carried out at boot", service) in steps[item]]
        self.assertTrue(carried, steps)
        text = vnlog(self.vnlogs).stdout
        self.assertIn("Restart work by item:\n", text)
        self.assertIn("\n  " + carried[0] + "\n      run 4 at ", text)

    def test_runs_without_full_logging_say_what_they_cannot_show(self):
        runs = [r for r in self.report(self.vnlogs)["runs"] if not r["framed"]]
        # The quiet install went well and left no line.
        self.assertEqual([r["script"] for r in runs], ["fail2.inf", "nosection.inf"])
        failed = runs[0]
        self.assertIsNone(failed["exitCode"])
        self.assertIn("Full logging was off", failed["notLogged"])
        self.assertEqual((failed["failure"]["section"], failed["failure"]["line"]), ("Ids", 1))
        self.assertIn("installation failed", failed["outcome"])
        self.assertTrue(any("uninstall section" in e["text"] for e in runs[1]["errors"]), runs[1]["errors"])

    def test_framework_log_reports_by_process(self):
        framework = self.report(self.vnlogs)["framework"]
        self.assertEqual([f["log"] for f in framework], ["VnE2EProduct/Loader"])
        self.assertEqual((framework[0]["errors"], framework[0]["critical"]), (1, 1))
        self.assertEqual([p["text"] for p in framework[0]["problems"]],
                         ["package a.pam refused: 13", "no key to verify with"])

    def test_a_zip_of_the_folder_reads_the_same(self):
        archive = self.folder / "VNLOGS.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            for path in sorted(self.vnlogs.rglob("*")):
                out.write(path, "VNLOGS/" + path.relative_to(self.vnlogs).as_posix())
        from_zip, from_folder = self.report(archive)["runs"], self.report(self.vnlogs)["runs"]
        self.assertEqual([(r["title"], r["start"]) for r in from_zip], [(r["title"], r["start"]) for r in from_folder])

    def test_text_shows_the_failed_install(self):
        res = vnlog(self.vnlogs)
        self.assertEqual(res.returncode, 1, "a run failed")
        self.assertIn("Run 2 of", res.stdout)
        self.assertIn("install of fail.inf: FAILED, exit code 3 (VNINF_FAILURE)", res.stdout)
        self.assertIn("first failure: section [Ids], line 1 of fail.inf", res.stdout)
        self.assertIn("Full logging was off", res.stdout)
        (BUILD / "vnlog-e2e.txt").write_text(res.stdout)

    def test_the_page_renders_in_headless_chromium_and_shows_the_failing_command(self):
        page = self.folder / "report.html"
        res = vnlog("--html", page, self.vnlogs)
        self.assertEqual(res.returncode, 1, res.stderr)
        html = page.read_text()
        self.assertNotRegex(html, r"(?i)(src|href)=\"(https?:|//)", "the page loads nothing from outside")
        chromium = shutil.which("chromium")
        self.assertIsNotNone(chromium, "tools/deps.sh installs chromium")
        with tempfile.TemporaryDirectory() as profile:
            shown = subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                                    "--enable-logging=stderr", "--v=0", "--dump-dom", page.as_uri()],
                                   capture_output=True, text=True, timeout=120)
        dom = shown.stdout
        self.assertIn('data-rendered="yes"', dom, shown.stderr[-3000:])
        self.assertRegex(dom, r'id="script-status" class="note">script ready: \d+ failed runs<')
        self.assertNotIn("Uncaught", shown.stderr)
        self.assertRegex(dom, r'class="cmd failed-cmd"><span class="name" title="Ids=updatedirids"')
        self.assertIn("First failure: section [Ids], line 1 of fail.inf", dom)

    def test_vnlog_exe_reads_the_logs_on_windows_as_the_native_build(self):
        m = self.machine
        # A folder the ANSI code page cannot name, as a support engineer's profile may be.
        windows_folder = "C:\\support\\Łódź"
        support = m.unix_path(windows_folder)
        shutil.copytree(self.vnlogs, support / "VNLOGS")
        with zipfile.ZipFile(self.folder / "VNLOGS.zip", "w", zipfile.ZIP_DEFLATED) as out:
            for path in sorted(self.vnlogs.rglob("*")):
                out.write(path, "VNLOGS/" + path.relative_to(self.vnlogs).as_posix())
        shutil.copyfile(self.folder / "VNLOGS.zip", support / "VNLOGS.zip")
        exe = m.install_kit_file(VNLOG_EXE)
        for options in ([], ["--json"]):
            for name in ("VNLOGS", "VNLOGS.zip"):
                with self.subTest(options=options, given=name):
                    native = subprocess.run([str(VNLOG), *options, str(self.folder / name)], capture_output=True,
                                            timeout=120)
                    windows = m.wine(exe, *options, windows_folder + "\\" + name)
                    self.assertEqual(windows.code, native.returncode, windows.stderr)
                    self.assertTrue(native.stdout)
                    # Windows' C runtime writes standard output in text mode: each LF becomes CRLF, nothing else differs.
                    self.assertEqual(windows.stdout, native.stdout.decode("latin-1").replace("\n", "\r\n"))
        # The page's title names the folder as given: the same relative name on both sides.
        subprocess.run([str(VNLOG), "--html", "native.html", "VNLOGS"], cwd=self.folder, timeout=120)
        m.wine(exe, "--html", "windows.html", "VNLOGS", cwd=support)
        self.assertEqual((support / "windows.html").read_bytes(), (self.folder / "native.html").read_bytes())
