"""What is checked is what runs, end to end. A program recorded for the restart is checked again when
the cleanup service runs it as SYSTEM: one that does not pass then does not run, however it passed
when it was recorded, and neither does one behind a link in a folder above it (Wine reports a Unix
symbolic link as a reparse point). Factory-installation cabinets pass the signature gate as a script's
cabinets do.

Wine 8 lacks the Authenticode time-stamp chain policy, so the engine's own check refuses every signed
file here (see test_extractcab): acceptance, the trust-protection component's loading and the holding
of a file from its check until its use (writing, renaming and deleting it refused meanwhile) are shown
by the unit suites through the engine's seams. Only Windows also refuses to rename a folder above a
held file."""
import sys

from vnmachine import EXE, FIXTURES, SOURCE, MachineTest

sys.path.insert(0, str(SOURCE / "tests" / "tools"))
import cabwriter  # noqa: E402

CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"

HEADER = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-TRUST}

"""


class RestartPrograms(MachineTest):
    def run_script(self, body):
        m = self.machine
        m.unix_path(r"C:\kit\setup.inf").write_text(HEADER + body, encoding="latin-1")
        # A run schedules its own executable's deletion; every run gets a fresh copy.
        m.wait()
        m.install_kit_file(EXE)
        return m.vninst("/install", r"C:\kit\setup.inf", cwd=m.unix_path(m.KIT))

    def test_a_program_is_checked_again_when_the_restart_runs_it(self):
        m = self.machine
        m.full_logs()
        # Recorded with signature checks off, as a program that passed its check then would be.
        m.oem_mode()
        for folder in ("first", "second", "elsewhere"):
            m.install_kit_file(FIXTURES / "cmdprobe.exe", rf"{folder}\cmdprobe.exe")
        # Someone who can write the kit's folder links a folder of it to another place.
        m.unix_path(r"C:\kit\linked").symlink_to("elsewhere")

        def later(*folders):
            return "[Install_NT]\nLater=exe\n\n[Later]\n" + "".join(
                f'{folder}\\cmdprobe.exe = "0 /later",,,"1"\n' for folder in folders)

        # Named relative to the setup's current folder, the program goes into the list by its full path.
        res = self.run_script(later("first", "linked"))
        self.assertEqual(res.code, 0, res.stderr)
        self.assertRegex(m.unix_path(CLEANUP_INI).read_text(encoding="latin-1"),
                         r"(?im)^C:\\kit\\first\\cmdprobe\.exe=2:[0-9a-f]{64}:,0 /later\s*$")
        m.restart()
        self.assertTrue(m.unix_path(r"C:\kit\first\cmdprobe.out").exists(), "with checks off it runs")
        self.assertFalse(m.unix_path(r"C:\kit\elsewhere\cmdprobe.out").exists(), "but not behind a link")

        res = self.run_script(later("second"))
        self.assertEqual(res.code, 0, res.stderr)
        m.oem_mode(False)
        m.restart()
        self.assertFalse(m.unix_path(r"C:\kit\second\cmdprobe.out").exists(), "with checks on it is refused")
        self.assertFalse(m.unix_path(CLEANUP_INI).exists(), "and its entry is handled once")


class FactoryCabinets(MachineTest):
    def test_a_factory_cabinet_that_fails_its_check_is_not_unpacked_and_the_install_goes_on(self):
        m = self.machine
        m.full_logs()
        m.install_kit_file(SOURCE / "tests" / "e2e" / "scripts" / "factory" / "install.inf")
        factory = m.unix_path(r"C:\fi\Factory")
        factory.mkdir(parents=True)
        (factory / "Prod_x64_10_0_Main_PF.cab").write_bytes(
            cabwriter.build([cabwriter.Member(r"VnE2ETrust\main.txt", b"main")]))
        res = m.vninst("/FactoryInstall", r"/WorkingDir=C:\fi", "/DoNotDeleteSetupFiles", m.KIT + r"\install.inf")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertFalse(m.unix_path(r"C:\Program Files\VnE2ETrust\main.txt").exists())
        self.assertIn(r"(Warning) VnValidateModule() failed. Error: 5 - Digital signature check failed for file "
                      r"'C:\fi\Factory\Prod_x64_10_0_Main_PF.cab'", m.log_messages("install.inf"))
