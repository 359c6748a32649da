"""The "progress_dll" section end to end: the handler sees every share of the main section, the
final 100, the reboot event after a run that needs a restart, and the bar of the sample product."""
import shutil

from vnmachine import EXE, FIXTURES, SOURCE, MachineTest


SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-PROGRESS}}

[progress_dll]
DLLPATH=C:\\kit\\progressfx.dll
EVNT_PROGRESS=OnProgress
EVNT_REBOOT=OnReboot

[Install_NT]
{commands}
[Uninstall_NT]
Call=dll

[Call]
C:\\kit\\customfn.dll = ReturnZero

[Restart]
C:\\kit\\customfn.dll = ReturnRestart
"""


class ProgressEvents(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        m.oem_mode()
        m.install_kit_file(FIXTURES / "progressfx.dll")
        m.install_kit_file(FIXTURES / "customfn.dll")

    def run_script(self, commands, mode="/install"):
        out = self.machine.unix_path(r"C:\kit\progress.out")
        if out.exists():
            out.unlink()
        self.machine.unix_path(r"C:\kit\setup.inf").write_text(SCRIPT.format(commands=commands),
                                                               encoding="latin-1")
        self.machine.wait()
        self.machine.install_kit_file(EXE)
        res = self.machine.vninst(mode, r"C:\kit\setup.inf")
        return res, out.read_text(encoding="latin-1").splitlines() if out.exists() else []

    def test_four_commands_report_each_share_and_the_end(self):
        res, lines = self.run_script("Call=dll\n" * 4)
        self.assertEqual(res.code, 0, res.stderr)
        progress = [line for line in lines if line.startswith("progress")]
        self.assertEqual(progress, ["progress {E2E-PROGRESS} %d" % p for p in (0, 25, 50, 75, 100, 100)])
        self.assertNotIn("reboot {E2E-PROGRESS}", lines)

    def test_three_commands_end_at_99_then_100_and_a_restart_fires_the_reboot_event(self):
        res, lines = self.run_script("Call=dll\nCall=dll\nRestart=dll\n")
        self.assertEqual(res.code, 1, res.stderr)
        progress = [line.split()[-1] for line in lines if line.startswith("progress")]
        self.assertEqual(progress, ["0", "33", "66", "99", "100"])
        self.assertEqual(lines.count("reboot {E2E-PROGRESS}"), 1)

    def test_uninstall_always_fires_the_reboot_event(self):
        res, lines = self.run_script("Call=dll\n", mode="/uninstall")
        self.assertEqual(lines.count("reboot {E2E-PROGRESS}"), 1)

    def test_a_bare_progress_dll_name_is_never_taken_from_temp(self):
        # TEMP of a run as SYSTEM is the machine's, where every user may create files.
        m = self.machine
        plant = r"C:\users\Public\plant"
        m.unix_path(plant).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(FIXTURES / "progressfx.dll", m.unix_path(plant + r"\progressfx.dll"))
        m.unix_path(r"C:\kit\setup.inf").write_text(
            SCRIPT.format(commands="Call=dll\n").replace(r"DLLPATH=C:\kit\progressfx.dll",
                                                         "DLLPATH=progressfx.dll"), encoding="latin-1")
        res = m.vninst("/install", r"C:\kit\setup.inf", env={"TEMP": plant, "TMP": plant})
        self.assertEqual(res.code, 0, res.stderr)
        self.assertFalse(m.unix_path(plant + r"\progress.out").exists(), "the planted DLL was loaded")


class SampleProductBar(MachineTest):
    """The demo's sample product: its script must name its progress DLL where the kit puts it."""

    def test_sample_progress_dll_draws_every_share(self):
        m = self.machine
        m.oem_mode()
        m.reg_add(r"HKLM\Software\Varnex\SampleProduct", "InstallDir", r"C:\Program Files (x86)\SampleProduct",
                  view=32)
        kit = r"C:\kit\SampleProduct"
        m.unix_path(kit).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(SOURCE / "examples" / "sample-product" / "setup.inf", m.unix_path(kit + r"\setup.inf"))
        shutil.copyfile(FIXTURES / "exe" / "sampleprogress.dll", m.unix_path(kit + r"\sampleprogress.dll"))
        shutil.copyfile(FIXTURES / "sample" / "sample.cab", m.unix_path(kit + r"\sample.cab"))
        res = m.vninst("/install", kit + r"\setup.inf")
        self.assertEqual(res.code, 0, res.stderr)
        bar = m.unix_path(kit + r"\progress.txt")
        lines = bar.read_text(encoding="latin-1").splitlines() if bar.exists() else []
        shares = [int(line.split("]")[1].split()[0].rstrip("%")) for line in lines]
        self.assertEqual((shares[0], shares[-1]), (0, 100), shares)
        self.assertEqual(shares, sorted(shares), "the bar never moves back")
        self.assertGreaterEqual(len(set(shares)), 8, "a share for each of the seven commands")
        self.assertTrue(lines[-1].startswith("[" + "#" * 40 + "]"), lines)
