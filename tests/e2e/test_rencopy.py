"""The "rencopy", "CopyFullFolder" and "delfolders" commands run by vninst.exe: both destination
forms, a target in use replaced by a real restart, the cleanup entries, and upgrades of a whole folder
with a file of it in use, one that succeeds and one that fails."""
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from vnmachine import FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
CLEANUP_INI = r"C:\Program Files (x86)\Common Files\Varnex\Installer\cleanup.ini"

SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-RENCOPY}
VersionToInstall=1.0.0.0

[Install_NT]
Cabs=extractcab
Ren=rencopy
Full=CopyFullFolder
Del=delfolders

[Uninstall_NT]
Ren=rencopy

[Cabs]
payload.cab

[Ren]
app.dll=C:\App\Bin
app.dll=C:\App\renamed.dll

[Full]
; 33500: the program files folder
data=33500

[Del]
C:\Stale=1
"""

# A product that places its folder Engine whole and then records its version.
FULL_SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{E2E-FULLFOLDER}}
VersionToInstall={version}

[DirIDs]
49300={parent}

[Install_NT]
Cabs=extractcab
Full=CopyFullFolder
Keys=setup

[Cabs]
payload.cab

[Full]
Engine=49300

[Keys]
AddReg=VersionKey

[VersionKey]
HKLM,Software\VnE2EFull,Version,,"{version}"
"""
FULL_PARENT = r"C:\Products\Full"
SHARED_PARENT = r"C:\ProgramData\VnE2EFull"
FULL_VERSION_KEY = r"HKLM\Software\VnE2EFull"
SESSION_MANAGER = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager"


class RenCopy(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()
        cls.machine.oem_mode()

    def kit(self, text):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "app.dll").write_text(text)
            (Path(folder) / "data").mkdir()
            (Path(folder) / "data" / "table.txt").write_text("rows")
            subprocess.run(["gcab", "-c", "payload.cab", "app.dll", "data/table.txt"], check=True, cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        script = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        script.write_text(SCRIPT.replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.KIT + "\\setup.inf"

    def full_kit(self, version, files, parent=FULL_PARENT):
        """C:\\kit with the folder product's script and a cabinet of Engine holding files
        (path under Engine: text), placed under parent."""
        with tempfile.TemporaryDirectory() as folder:
            names = []
            for name, text in files.items():
                path = Path(folder) / "Engine" / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
                names.append("Engine/" + name)
            subprocess.run(["gcab", "-c", "payload.cab", *names], check=True, cwd=folder)
            self.machine.install_kit_file(Path(folder) / "payload.cab")
        script = self.machine.unix_path(self.machine.KIT + "\\full.inf")
        script.write_text(FULL_SCRIPT.format(version=version, parent=parent).replace("\n", "\r\n"),
                          encoding="latin-1")
        return self.machine.KIT + "\\full.inf"

    def install_full(self, version, files, expected):
        res = self.machine.vninst("/install", self.full_kit(version, files))
        self.assertEqual(res.code, expected, self.machine.log_messages()[-30:])
        return res

    def start_full_product(self, files):
        """Version 1.0 of the folder product installed on a machine with nothing pending."""
        self.machine.restart()
        shutil.rmtree(self.machine.unix_path(FULL_PARENT), ignore_errors=True)
        self.install_full("1.0.0.0", files, 0)

    def assert_full_product(self, version, files):
        """Engine holds exactly these files, nothing else lies beside it, and the registry agrees."""
        parent = self.machine.unix_path(FULL_PARENT)
        engine = parent / "Engine"
        found = {str(p.relative_to(engine)).replace("\\", "/"): p.read_text()
                 for p in engine.rglob("*") if p.is_file()}
        self.assertEqual(found, files)
        self.assertEqual([p.name for p in parent.iterdir()], ["Engine"])
        self.assertEqual(self.machine.reg_query(FULL_VERSION_KEY, "Version", view=32), version)

    def cleanup_list(self):
        path = self.machine.unix_path(CLEANUP_INI)
        return path.read_text(encoding="latin-1") if path.exists() else ""

    def test_install_places_files_and_folders_and_uninstall_removes_them(self):
        drive = self.machine.drive_c
        (drive / "Stale").mkdir()
        res = self.machine.vninst("/install", self.kit("v1"))
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "v1")
        self.assertEqual((drive / "App" / "renamed.dll").read_text(), "v1")
        self.assertEqual((drive / "Program Files (x86)" / "data" / "table.txt").read_text(), "rows")
        self.assertIn(r"C:\Stale=1", self.cleanup_list())

        # A successful uninstallation always asks for a restart.
        res = self.machine.vninst("/uninstall", self.kit("v1"))
        self.assertEqual(res.code, 1, res.stderr)
        self.assertFalse((drive / "App" / "Bin" / "app.dll").exists())
        self.assertFalse((drive / "App" / "renamed.dll").exists())
        self.assertIn(r"C:\App\renamed.dll=0", self.cleanup_list())

    def test_target_in_use_is_replaced_by_a_restart(self):
        # The other test's uninstallation left its list for the cleanup service: carry it out first.
        self.machine.restart()
        drive = self.machine.drive_c
        (drive / "App" / "Bin").mkdir(parents=True, exist_ok=True)
        (drive / "App" / "Bin" / "app.dll").write_text("old")
        holder = subprocess.Popen(["wine", str(PROBE), "hold", r"C:\App\Bin\app.dll"], env=self.machine.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")

        res = self.machine.vninst("/install", self.kit("v2"))

        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "old")
        self.machine.restart()
        holder.wait(timeout=60)
        self.assertEqual((drive / "App" / "Bin" / "app.dll").read_text(), "v2")
        self.assertEqual(list((drive / "App" / "Bin").glob("*.tmp")), [])

    def test_folder_upgrade_with_a_file_in_use_completes_at_the_restart(self):
        v1 = {"engine.dll": "1.0", "plugins/p.dll": "1.0", "old.txt": "1.0"}
        v2 = {"engine.dll": "2.0", "plugins/p.dll": "2.0", "new.txt": "2.0"}
        self.start_full_product(v1)
        holder = self.machine.hold(FULL_PARENT + r"\Engine\engine.dll")
        self.addCleanup(lambda: holder.poll() is None and holder.kill())

        self.install_full("2.0.0.0", v2, 1)

        # All but the file in use is new at once; it waits beside its place for the restart.
        engine = self.machine.unix_path(FULL_PARENT) / "Engine"
        self.assertEqual((engine / "engine.dll").read_text(), "1.0")
        self.assertEqual((engine / "plugins" / "p.dll").read_text(), "2.0")
        self.assertEqual((engine / "new.txt").read_text(), "2.0")
        self.assertFalse((engine / "old.txt").exists())
        self.machine.restart()
        holder.wait(timeout=60)
        self.assert_full_product("2.0.0.0", v2)

    def test_failed_folder_upgrade_leaves_the_installed_version_whole(self):
        # Version 2.0 makes the file config, in use, a folder: no restart can do that, so the upgrade fails.
        v1 = {"engine.dll": "1.0", "config": "1.0", "plugins/p.dll": "1.0"}
        v2 = {"engine.dll": "2.0", "config/settings.ini": "2.0", "plugins/p.dll": "2.0"}
        self.start_full_product(v1)
        holder = self.machine.hold(FULL_PARENT + r"\Engine\config")
        self.addCleanup(lambda: holder.poll() is None and holder.kill())

        res = self.install_full("2.0.0.0", v2, 3)

        self.assertRegex(res.stderr, r"Failed_Inf:full\.inf\[Full-\d+\] ")
        self.assert_full_product("1.0.0.0", v1)
        pending = self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations") or ""
        self.assertNotIn(FULL_PARENT.lower(), pending.lower(), "nothing waits to change version 1.0")
        self.machine.restart()
        holder.wait(timeout=60)
        self.assert_full_product("1.0.0.0", v1)
        # With the host gone the same upgrade succeeds.
        self.install_full("2.0.0.0", v2, 0)
        self.assert_full_product("2.0.0.0", v2)

    def test_folder_behind_a_link_is_left_alone(self):
        # Wine shows a Unix symlink as a folder reparse point, as Windows shows a junction.
        parent = self.machine.unix_path(FULL_PARENT)
        shutil.rmtree(parent, ignore_errors=True)
        victim = self.machine.unix_path(r"C:\Victim")
        (victim / "Engine").mkdir(parents=True, exist_ok=True)
        (victim / "Engine" / "precious.txt").write_text("keep")
        parent.parent.mkdir(parents=True, exist_ok=True)
        os.symlink(victim, parent)
        self.addCleanup(parent.unlink)

        self.install_full("2.0.0.0", {"engine.dll": "2.0"}, 3)

        self.assertEqual(sorted(str(p.relative_to(victim)) for p in victim.rglob("*")),
                         ["Engine", "Engine/precious.txt"])

    def user_made_engine_folder(self, names):
        """The product's folder under ProgramData, made before the first install by a user (every user
        may create folders there), holding names of the user's."""
        parent = self.machine.unix_path(SHARED_PARENT)
        shutil.rmtree(parent, ignore_errors=True)
        engine = parent / "Engine"
        for name in names:
            (engine / name).parent.mkdir(parents=True, exist_ok=True)
            (engine / name).write_text("user's")
        return engine

    def test_a_folder_users_made_first_is_set_aside_for_the_engines_own(self):
        # Wine reports a folder of mode o+w as "Everyone may write" and one of another uid as owned by
        # ANONYMOUS: the two ways a folder is not the engine's that Windows shows with access lists.
        product = {"engine.dll": "1.0", "plugins/p.dll": "1.0"}
        for how, change in (("others may write", lambda path: path.chmod(0o777)),
                            ("another account owns it", lambda path: os.chown(path, 65534, 65534))):
            with self.subTest(how):
                engine = self.user_made_engine_folder(["planted.dll", "plugins/p.dll"])
                change(engine)
                made = engine.stat().st_ino

                res = self.machine.vninst("/install", self.full_kit("1.0.0.0", product, SHARED_PARENT))

                self.assertEqual(res.code, 0, self.machine.log_messages()[-30:])
                self.assertNotEqual(engine.stat().st_ino, made, "the product lies in the user's folder object")
                self.assertEqual(engine.stat().st_mode & 0o002, 0, "others may write the product's folder")
                self.assertEqual(engine.stat().st_uid, os.getuid())
                found = {str(p.relative_to(engine)): p.read_text() for p in engine.rglob("*") if p.is_file()}
                self.assertEqual(found, product)
                self.assertEqual([p.name for p in engine.parent.iterdir()], ["Engine"])

    def test_a_target_swapped_for_a_link_during_the_merge_is_not_followed(self):
        # The user's folder passes as the engine's under Wine (same account, nobody else writes it), so
        # the merge enters it; once the first product file arrives the user swaps it for a link to a
        # folder elsewhere holding the names the merge listed. Nothing there may move or go.
        stale = [f"r{index:03d}.rbf" for index in range(40)]
        engine = self.user_made_engine_folder(stale)
        victim = self.machine.unix_path(r"C:\Config.msi")
        shutil.rmtree(victim, ignore_errors=True)
        victim.mkdir()
        for name in stale:
            (victim / name).write_text("rollback")
        self.addCleanup(lambda: engine.is_symlink() and engine.unlink())
        product = {f"f{index:03d}.dll": "1.0" for index in range(300)}
        moved = engine.with_name("Engine.real")
        swapped = threading.Event()
        done = threading.Event()

        def swap_once_a_file_arrives():
            while not done.is_set():
                if any(name.startswith("f") for name in os.listdir(engine)):
                    os.rename(engine, moved)
                    os.symlink(victim, engine)
                    swapped.set()
                    return
                time.sleep(0.001)
        attacker = threading.Thread(target=swap_once_a_file_arrives)
        attacker.start()
        try:
            res = self.machine.vninst("/install", self.full_kit("1.0.0.0", product, SHARED_PARENT))
        finally:
            done.set()
            attacker.join()

        self.assertEqual(sorted((p.name, p.read_text()) for p in victim.iterdir()),
                         [(name, "rollback") for name in stale])
        self.assertTrue(swapped.is_set(), "the merge ended before the swap")
        if res.code == 0:
            self.assertEqual(sorted(p.name for p in moved.iterdir()), sorted(product),
                             "the run ended with 0 and the product's files are not in place")
        else:
            self.assertEqual(res.code, 3, res.stderr)


if __name__ == "__main__":
    unittest.main()
