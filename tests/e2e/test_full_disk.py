"""Disks that fill up during the runs of an installation's life: the installer folder, the product's
target folder, the engine's working folders, TEMP and the log folder (the system disk), each on a
small tmpfs with little room left. The run does not crash, the earlier entries of the list stay
whole, a run that failed says so (never 0 or 1) and leaves nothing recorded as installed that is not
whole; once the space is freed the same command succeeds and, after the restart, the machine is as
an untroubled run left it."""
import sys
import unittest

from fulldisk import nearly_full
from lifecycle_chain import FILES, IN_USE, LifecycleChain, Outcome
from machinestate import INSTALLER, effective_entries, read_list
from products import INSTALLED_ENGINE
from vnmachine import EXE, EngineCrashed

WORKING = r"C:\Program Files (x86)\Varnex\Temp"
TEMP = r"C:\users\root\Temp"
# The log folder is made and used only where none of its levels is a link, and Wine shows a mount point
# as one: the log folder's disk is the whole drive C:, as on most machines.
LOGS = "C:\\"
KIB = 1024
MIB = 1024 * KIB
PACKAGES = r"HKLM\Software\Varnex\SharedPackages"
MODULES = r"HKLM\Software\Varnex\SharedModules\c:%program files (x86)%common files%varnex%installer%vninst.exe"
SETTINGS = r"HKLM\Software\Varnex\VnInst\InstallSettings"

# (name, phase, folder, free bytes): room for part of what the run writes there. Each of the product's
# 1,000 small files takes about 2 KiB of a tmpfs, in its folder and in the working folder its cabinet
# is unpacked to; a log line is about a hundred bytes, and the install writes nine per file, the
# uninstallation eighteen; the cleanup service's copy of the engine takes 3 MiB.
CASES = (
    ("install_installer_folder_4_kib_free", "install", INSTALLER, 4 * KIB),
    ("install_installer_folder_24_kib_free", "install", INSTALLER, 24 * KIB),
    ("install_target_folder", "install", r"C:\Products\A", FILES * KIB),
    ("install_working_folders", "install", WORKING, FILES * KIB),
    ("install_temp", "install", TEMP, 0),
    ("install_log_folder", "install", LOGS, 6 * MIB),
    ("uninstall_installer_folder", "uninstall", INSTALLER, 48 * KIB),
    ("uninstall_log_folder", "uninstall", LOGS, 4 * MIB),
    ("self_installation_installer_folder", "self-installation", INSTALLER, 512 * KIB),
    ("self_removal_installer_folder", "self-removal", INSTALLER, 8 * KIB),
)


class FullDisks(LifecycleChain):
    outcomes = []

    @classmethod
    def tearDownClass(cls):
        print(f"\nfull-disk cases: {len(cls.outcomes)}, passed {sum(not o.faults for o in cls.outcomes)}",
              file=sys.stderr, flush=True)
        super().tearDownClass()

    def engine_copies(self):
        return {EXE.read_bytes(), self.newer.read_bytes()}

    def recorded_as_installed(self, phase):
        """What the engine's registry records of the run's subject."""
        m = self.machine
        if phase == "install":
            return {"package": m.reg_query(PACKAGES + r"\VnCrashPkgA", "{VNCRASH-A}", view=32),
                    "module": m.reg_query(MODULES, "{VNCRASH-A}", view=32)}
        if phase == "self-installation":
            return {"version": m.reg_query(SETTINGS, "Version", view=64)}
        return {}

    def damaged_files(self):
        """The product's files that are not what its cabinet holds (the one in use waits for the restart)."""
        m = self.machine
        return [name for name in self.A.file_names() if name != IN_USE and
                (not m.unix_path(self.A.installed_file(name)).exists() or
                 m.unix_path(self.A.installed_file(name)).read_bytes() != self.A.content(name))]

    def judge(self, phase, result, outcome):
        """Right after the run on the full disk: what it reported against what it left."""
        m = self.machine
        try:
            self.assert_earlier_entries_whole()
        except AssertionError as lost:
            outcome.faults.append(str(lost))
        legacy = m.unix_path(INSTALLED_ENGINE)
        if legacy.exists() and legacy.read_bytes() not in self.engine_copies():
            outcome.faults.append("the engine's copy in the installer folder is not a whole engine")
        ref = self.references[phase]
        recorded = self.recorded_as_installed(phase)
        if result.code in (0, 1):
            listed = effective_entries(m, read_list(m))
            if listed != ref.listed:
                outcome.faults.append(f"exit code {result.code} with the list missing "
                                      f"{sorted(ref.listed - listed)[:5]}, holding {sorted(listed - ref.listed)[:5]}")
            if phase == "install" and None in recorded.values():
                outcome.faults.append(f"exit code {result.code} without the product recorded: {recorded}")
            if phase == "install":
                damaged = self.damaged_files()
                if damaged:
                    outcome.faults.append(f"exit code {result.code} with {len(damaged)} files of the product not "
                                          f"as in its cabinet: {damaged[:5]}")
        elif phase == "install" and any(value is not None for value in recorded.values()):
            outcome.faults.append(f"exit code {result.code}, and the product is recorded as installed: {recorded}")
        elif phase == "self-installation" and recorded["version"] is not None:
            folder = m.unix_path(INSTALLER + "\\" + recorded["version"] + "\\VnInst.exe")
            if not folder.exists() or folder.read_bytes() not in self.engine_copies():
                outcome.faults.append(f"exit code {result.code}, and version {recorded['version']} is recorded "
                                      f"without a whole engine in its folder")

    def run_case(self, phase, folder, free):
        m = self.machine
        self.reference(phase)
        outcome = Outcome(phase, f"{folder} with {free // KIB} KiB free")
        m.restore(phase)
        self.restart()
        with nearly_full(m.unix_path(folder), free):
            try:
                result = self.command(phase)
            except EngineCrashed as crash:
                outcome.faults.append(f"the run crashed: {crash}")
                result = None
            if result is not None:
                self.judge(phase, result, outcome)
        code = "crash" if result is None else result.code
        self.run_again(phase, outcome)
        self.outcomes.append(outcome)
        print(f"{phase}, {outcome.point}: exit code {code}; {'; '.join(outcome.faults) or 'nothing lost'}",
              file=sys.stderr, flush=True)
        return outcome


def full_disk_test(phase, folder, free):
    def test(self):
        outcome = self.run_case(phase, folder, free)
        self.assertEqual([], outcome.faults)
    return test


for number, (name, phase, folder, free) in enumerate(CASES, 1):
    setattr(FullDisks, f"test_{number:02d}_{name}", full_disk_test(phase, folder, free))


if __name__ == "__main__":
    unittest.main()
