"""Replacement and deletion of files in use, carried out by a real restart of the machine."""
import os
import subprocess
import unittest

from vnmachine import FIXTURES, MachineTest

PROBE = FIXTURES / "fileprobe.exe"
SESSION_MANAGER = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager"


class RestartReplace(MachineTest):
    def hold(self, *paths):
        """A second process that keeps the files open without FILE_SHARE_DELETE until the restart."""
        holder = subprocess.Popen(["wine", str(PROBE), "hold", *paths], env=self.machine.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "held")
        return holder

    def probe(self, *args):
        res = self.machine.wine(PROBE, *args)
        self.assertEqual(res.code, 0, res.stdout)

    def test_locked_file_is_replaced_and_locked_folder_removed_at_restart(self):
        drive = self.machine.drive_c
        (drive / "app").mkdir()
        (drive / "app" / "engine.dll").write_text("old")
        (drive / "update.dll").write_text("new")
        (drive / "stale" / "bin").mkdir(parents=True)
        (drive / "stale" / "bin" / "svc.exe").write_text("running")
        (drive / "stale" / "readme.txt").write_text("free")

        holder = self.hold(r"C:\app\engine.dll", r"C:\stale\bin\svc.exe")
        self.probe("replace", r"C:\update.dll", r"C:\app\engine.dll")
        self.probe("deltree", r"C:\stale")

        # Nothing in use has changed yet; the new file waits beside the old one.
        self.assertEqual((drive / "app" / "engine.dll").read_text(), "old")
        self.assertEqual(len(list((drive / "app").glob("vni*.tmp"))), 1)
        self.assertFalse((drive / "update.dll").exists())
        self.assertFalse((drive / "stale" / "readme.txt").exists())
        self.assertTrue((drive / "stale" / "bin" / "svc.exe").exists())

        self.machine.restart()
        holder.wait(timeout=60)

        self.assertEqual((drive / "app" / "engine.dll").read_text(), "new")
        self.assertEqual(list((drive / "app").glob("vni*.tmp")), [])
        self.assertFalse((drive / "stale").exists())
        self.assertIsNone(self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations"))

    def test_folder_link_is_removed_without_emptying_its_target(self):
        # Wine shows a Unix symlink as a folder reparse point; its CreateSymbolicLinkW makes nothing.
        drive = self.machine.drive_c
        (drive / "shared").mkdir()
        (drive / "shared" / "precious.txt").write_text("keep")
        (drive / "product").mkdir()
        (drive / "product" / "own.txt").write_text("x")
        os.symlink("../shared", drive / "product" / "link")

        self.probe("deltree", r"C:\product")

        self.assertFalse((drive / "product" / "own.txt").exists())
        self.assertEqual((drive / "shared" / "precious.txt").read_text(), "keep")
        # Wine cannot remove such a link (RemoveDirectory answers 145, also at restart), so the
        # link and its folder are only queued here; their removal shows on real Windows.


if __name__ == "__main__":
    unittest.main()
