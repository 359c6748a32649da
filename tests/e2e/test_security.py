"""The privilege boundary as a user of the machine sees it: the folders the engine makes for itself,
the folders it makes for a product's files, the machine-wide OEM switch, a log folder that is a link, and deletions behind a link.

Wine enforces no access list and keeps only part of one: a folder made with an explicit descriptor
reports no Everyone entry, where one made without reports Everyone reading. That difference is what
is shown here; the entries themselves are shown by the unit tests. Wine reports a Unix symbolic link
as a reparse point, which is how the links here are planted."""
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from vnmachine import EXE, FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
INSTALLER = r"C:\Program Files (x86)\Common Files\Varnex\Installer"
LOGS = r"C:\ProgramData\Varnex\VNLOGS\VnInst"
EVERYONE = "S-1-1-0"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-SEC}}

[Install_NT]
{lines}
"""


class PrivilegeBoundary(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()

    def run_script(self, *lines):
        m = self.machine
        script = m.unix_path(m.KIT + "\\setup.inf")
        script.parent.mkdir(parents=True, exist_ok=True)
        script.write_text(SCRIPT.format(lines="\n".join(lines)).replace("\n", "\r\n"), encoding="latin-1")
        m.wait()
        m.install_kit_file(EXE)
        return m.vninst("/install", m.KIT + "\\setup.inf")

    def acl(self, path):
        res = self.machine.wine(PROBE, "acl", path, checked=False)
        self.assertEqual(res.code, 0, res.stdout)
        return res.stdout.split()

    def link(self, windows_path, target_windows_path):
        """A link where a folder is expected, as another account could plant it."""
        m = self.machine
        link = m.unix_path(windows_path)
        if link.is_symlink() or link.is_file():
            link.unlink()
        elif link.exists():
            shutil.rmtree(link)
        link.parent.mkdir(parents=True, exist_ok=True)
        os.symlink(m.unix_path(target_windows_path), link)
        self.addCleanup(lambda: link.is_symlink() and link.unlink())

    def test_folders_the_engine_makes_have_their_own_access_list(self):
        m = self.machine
        folder = r"C:\Victims\recorded"
        m.unix_path(folder).mkdir(parents=True, exist_ok=True)
        res = self.run_script("Gone=delfolders", "", "[Gone]", folder + "=0")
        self.assertEqual(res.code, 0, res.stderr)
        services = m.services("vninstcleanup")
        self.assertEqual(len(services), 1, services)
        image = m.reg_query(m.SERVICES + "\\" + services[0], "ImagePath")
        # The installer folder itself gets Everyone reading on purpose once the engine is installed.
        made = [image.split(" ")[0].rsplit("\\", 1)[0], INSTALLER.rsplit("\\", 1)[0], LOGS]
        for path in made:
            with self.subTest(path=path):
                self.assertNotIn(EVERYONE, self.acl(path))
        # The folder a script names is made by Wine's default, which the difference above is measured
        # against.
        self.assertIn(EVERYONE, self.acl(folder))
        private_lists = [p.name for p in m.unix_path(INSTALLER).glob("{*}.ini")]
        self.assertEqual(private_lists, [], "the run's private list is merged and gone")

    def test_folders_made_to_place_a_products_files_have_their_own_access_list(self):
        # Under ProgramData a level made without a list inherits "Users may create": a user could add
        # files beside the product's. Each file-placing command makes its levels with the engine's list.
        m = self.machine
        base = r"C:\ProgramData\E2EPlace"
        shutil.rmtree(m.unix_path(base), ignore_errors=True)
        with tempfile.TemporaryDirectory() as folder:
            for name in ("ren.dll", "ver.dll", "set.dll"):
                shutil.copyfile(FIXTURES / "vermod2000.dll", Path(folder) / name)
            subprocess.run(["gcab", "-c", "place.cab", "ren.dll", "ver.dll", "set.dll"], check=True, cwd=folder)
            m.install_kit_file(Path(folder) / "place.cab")
        m.oem_mode(True)
        self.addCleanup(m.oem_mode, False)
        res = self.run_script("Cabs=extractcab", "Ren=rencopy", "Ver=vercopy", "Std=setup", "",
                              "[Cabs]", "place.cab", "",
                              "[Ren]", rf"ren.dll={base}\ren\deep", "",
                              "[Ver]", rf"ver.dll={base}\ver", "",
                              "[Std]", "CopyFiles=StdFiles", "",
                              "[DestinationDirs]", rf"StdFiles=-1,{base}\setup\deep", "",
                              "[StdFiles]", "set.dll", "",
                              "[SourceDisksNames]", '1="Kit",,,', "",
                              "[SourceDisksFiles]", "set.dll=1")
        self.assertEqual(res.code, 0, res.stderr)
        placed = [r"ren\deep\ren.dll", r"ver\ver\2,0,0,0\ver.dll", r"setup\deep\set.dll"]
        for path in placed:
            self.assertTrue(m.unix_path(base + "\\" + path).is_file(), path)
        for level in ("", r"\ren", r"\ren\deep", r"\ver", r"\ver\ver", r"\ver\ver\2,0,0,0", r"\setup",
                      r"\setup\deep"):
            with self.subTest(level=level):
                self.assertNotIn(EVERYONE, self.acl(base + level))

    def test_oem_mode_comes_only_from_the_machine_wide_value(self):
        m = self.machine
        m.install_kit_file(FIXTURES / "cmdprobe.exe")
        m.oem_mode(False)
        m.reg_add(r"HKCU\Software\VarnexInstaller", "OemMode", "1")
        self.addCleanup(m.reg_delete, r"HKCU\Software\VarnexInstaller", "OemMode")
        res = self.run_script("Run=exe", "", "[Run]", r'C:\kit\cmdprobe.exe = "0"')
        self.assertEqual(res.code, 3, "the unsigned program is refused: checks stay on")
        self.assertTrue(any("OemMode under HKEY_CURRENT_USER" in line and "is ignored" in line
                            for line in m.log_messages()), m.log_messages()[-20:])
        m.oem_mode(True)
        self.addCleanup(m.oem_mode, False)
        res = self.run_script("Run=exe", "", "[Run]", r'C:\kit\cmdprobe.exe = "0"')
        self.assertEqual(res.code, 0, res.stderr)

    def test_a_log_folder_that_is_a_link_is_not_used(self):
        # On Windows the link itself is renamed aside and a new folder made; Wine opens what its Unix
        # links point at even through a handle meant for the link, so here the level stays refused.
        m = self.machine
        elsewhere = r"C:\Elsewhere"
        m.unix_path(elsewhere).mkdir(parents=True, exist_ok=True)
        saved = m.unix_path(LOGS + ".saved")
        if m.unix_path(LOGS).exists() and not m.unix_path(LOGS).is_symlink():
            m.unix_path(LOGS).rename(saved)
            self.addCleanup(lambda: saved.rename(m.unix_path(LOGS)))
        self.link(LOGS, elsewhere)
        res = self.run_script("Gone=delfolders", "", "[Gone]", r"C:\Victims\none=0")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertIn(f"the log folder {LOGS} is not used: it is a link", res.stderr)
        self.assertIn("This run writes no log.", res.stderr)
        self.assertEqual(list(m.unix_path(elsewhere).iterdir()), [])
        self.assertTrue(m.unix_path(LOGS).is_symlink(), "what the link points at is never renamed")

    def test_a_log_level_another_account_made_first_is_set_aside_and_the_run_logs(self):
        # Any user may make ProgramData\Varnex first (a folder of their own, or a file): the engine
        # renames it aside and makes a folder of its own, so nobody can switch its logs off.
        m = self.machine
        level = r"C:\ProgramData\Varnex"
        path = m.unix_path(level)
        saved = path.with_name("Varnex.saved")
        if path.exists():
            path.rename(saved)

        def put_back():
            for made in [path, *path.parent.glob("Varnex.setaside-*")]:
                if made.is_file():
                    made.unlink()
                elif made.exists():
                    shutil.rmtree(made)
            if saved.exists():
                saved.rename(path)
        self.addCleanup(put_back)
        for name, plant, why in (
                ("another account's folder", lambda: (path.mkdir(), os.chown(path, 4242, 4242)),
                 "it is owned by S-1-5-7, not by SYSTEM or Administrators"),
                ("a file", lambda: path.write_text("squatted"), "it is not a folder")):
            with self.subTest(name):
                if path.exists():
                    shutil.rmtree(path)
                plant()
                res = self.run_script("Gone=delfolders", "", "[Gone]", r"C:\Victims\none=0")
                self.assertEqual(res.code, 0, res.stderr)
                self.assertRegex(res.stderr, "the log folder " + re.escape(level) + " was set aside as " +
                                 re.escape(level) + r"\.setaside-[0-9a-f]{8}: " + re.escape(why) +
                                 r"\. A new one was made for the logs\.")
                self.assertNotIn("writes no log", res.stderr)
                self.assertTrue(m.log_messages("setup.inf"), "the run wrote its log")
                self.assertNotIn(EVERYONE, self.acl(level))
        asides = sorted(p.name for p in path.parent.glob("Varnex.setaside-*"))
        self.assertEqual(len(asides), 2, asides)

    def test_a_program_behind_a_link_is_not_run(self):
        # The system starts the program by its path again after the check; a link above it could be
        # pointed elsewhere in between, so with checks on such a path is refused before the check.
        m = self.machine
        m.install_kit_file(FIXTURES / "cmdprobe.exe")
        self.link(r"C:\LinkedKit", m.KIT)
        m.oem_mode(False)
        res = self.run_script("Run=exe", "", "[Run]", r'C:\LinkedKit\cmdprobe.exe = "0"')
        self.assertEqual(res.code, 3, res.stderr)
        self.assertTrue(any(r"File 'C:\LinkedKit\cmdprobe.exe' lies behind the link C:\LinkedKit" in line
                            for line in m.log_messages("setup.inf")), m.log_messages("setup.inf")[-20:])

    def test_a_deletion_behind_a_link_is_refused_at_the_restart(self):
        m = self.machine
        precious = m.unix_path(r"C:\Precious\victim")
        precious.mkdir(parents=True, exist_ok=True)
        (precious / "keep.txt").write_text("keep")
        plain = m.unix_path(r"C:\Plain\victim")
        plain.mkdir(parents=True, exist_ok=True)
        trap = r"C:\Trap"
        m.unix_path(trap).mkdir(parents=True, exist_ok=True)
        (m.unix_path(trap) / "victim").mkdir(exist_ok=True)
        res = self.run_script("Gone=delfolders", "", "[Gone]", trap + r"\victim=0", r"C:\Plain\victim=0")
        self.assertEqual(res.code, 0, res.stderr)
        # After the check at recording, before the restart: the folder above becomes a link.
        shutil.rmtree(m.unix_path(trap))
        self.link(trap, r"C:\Precious")
        m.restart()
        self.assertFalse(plain.exists(), "the service ran the list")
        self.assertEqual((precious / "keep.txt").read_text(), "keep")

    def test_a_script_others_may_write_is_not_run_wherever_it_is_read_from(self):
        # Wine shows a Unix folder that others may write as Everyone may write: a shared staging folder.
        m = self.machine
        shared = m.unix_path(r"C:\Staging")
        shared.mkdir(parents=True, exist_ok=True)
        os.chmod(shared, 0o777)
        self.addCleanup(os.chmod, shared, 0o755)
        marked = r"HKLM\Software\VnE2EStaged"
        keys = "\n".join(["[Keys]", r"HKLM,Software\VnE2EStaged,Ran,,1"])
        child = SCRIPT.format(lines="Std=setup\n\n[Std]\nAddReg=Keys\n\n" + keys).replace("{E2E-SEC}", "{E2E-SEC-CHILD}")
        (shared / "child.inf").write_text(child.replace("\n", "\r\n"), encoding="latin-1")
        (shared / "setup.inf").write_text(child.replace("\n", "\r\n"), encoding="latin-1")
        m.install_kit_file(EXE)
        cases = [
            ("the main script", ["/install", r"C:\Staging\setup.inf"], 5, r"Untrusted_Script:C:\Staging\setup.inf: C:\Staging: S-1-1-0 may write it"),
            ("an uninstallation script", ["/uninstall", r"C:\Staging\setup.inf"], 5, r"Untrusted_Script:C:\Staging\setup.inf: "),
        ]
        for name, args, code, line in cases:
            with self.subTest(name):
                res = m.vninst(*args)
                self.assertEqual(res.code, code, res.stderr)
                self.assertIn(line, res.stderr)
                self.assertIsNone(m.reg_query(marked, "Ran", view=32))
        with self.subTest("a nested script"):
            res = self.run_script("Kids=runinfasync", "", "[Kids]", r"child.inf=C:\Staging")
            self.assertEqual(res.code, 3, res.stderr)
            self.assertIn("Failed_Inf:setup.inf[Kids-0] ", res.stderr)
            self.assertIn(r"Untrusted_Script:C:\Staging\child.inf: ", res.stderr)
            self.assertIsNone(m.reg_query(marked, "Ran", view=32))
        with self.subTest("the same script where only administrators may write"):
            os.chmod(shared, 0o755)
            res = m.vninst("/install", r"C:\Staging\setup.inf")
            self.assertEqual(res.code, 0, res.stderr)
            self.assertEqual(m.reg_query(marked, "Ran", view=32), "1")


if __name__ == "__main__":
    import unittest
    unittest.main()
