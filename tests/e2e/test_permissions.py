"""The "permissions" command run by vninst.exe: the three forms, parameter lines, missing paths and
links. Wine accepts the DACL writes but keeps no DACL (it answers one made from the Unix mode bits),
so what is merged into each DACL is shown by the unit tests through their security store; here the
run, its log and its exit code are checked, and Everyone's access as far as Wine maps it onto the
"other" mode bits."""
import os
import stat

from vnmachine import EXE, MachineTest


SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-PERM}

[Install_NT]
Perm=permissions

[Perm]
C:\Product\users=2
IDENTIFIERAUTHORITY=5
SUBAUTHORITY=32,545
ALLOWED=2032127
C:\Product\tree
C:\Product\open.txt=1
C:\Product\missing
"""

FAILING = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-PERM-FAIL}

[Install_NT]
Perm=permissions

[Perm]
C:\Product\users=2
C:\Product\tree
"""


class Permissions(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        product = m.drive_c / "Product"
        (product / "tree" / "sub").mkdir(parents=True)
        (product / "tree" / "sub" / "x.txt").write_text("x")
        (product / "tree" / ".hidden").mkdir()
        (product / "users").mkdir()
        (product / "open.txt").write_text("x")
        (m.drive_c / "outside").mkdir()
        # Wine shows a Unix symlink as a folder reparse point.
        os.symlink("../../outside", product / "tree" / "link")

    runs = 0

    def run_script(self, name, text):
        path = self.machine.unix_path(self.machine.KIT + "\\" + name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text.replace("\n", "\r\n"), encoding="latin-1")
        # The engine schedules the deletion of the copy it ran from: every run gets a copy of its own.
        self.machine.wait()
        Permissions.runs += 1
        exe = self.machine.install_kit_file(EXE, f"vninst{Permissions.runs}.exe")
        return self.machine.wine(exe, "/install", self.machine.KIT + "\\" + name)

    def test_forms_run_and_a_missing_path_only_warns(self):
        res = self.run_script("perm.inf", SCRIPT)
        self.assertEqual(res.code, 0, res.stderr)
        self.assertNotIn("Failed_Inf:", res.stderr)
        log = self.machine.log_messages("perm.inf")
        for line in (
                r"..Trying to set permissions to files or folders listed under [Perm]",
                r"..Folder C:\Product\tree and all subfolders will be granted following permissions: "
                r"Admins->Full Control. EveryOne->Read-only and execute",
                r"..File C:\Product\open.txt will be granted following permissions: "
                r"Admins->Full Control. EveryOne->Full Control",
                r"(Warning) ..C:\Product\missing is neither a directory, nor a file.",
                r"..Folder C:\Product\users and all subfolders will be granted following specific permissions: 2",
                r"..Leaving link C:\Product\tree\link as it is",
                "CInfFile::_ProcessPermissions() returns 0"):
            self.assertIn(line, log)
        # The parameter lines were read with their entry, not walked as entries of their own.
        self.assertFalse(any("IDENTIFIERAUTHORITY is neither" in line for line in log), log)
        # Everyone: full control on open.txt shows as "other" write access under Wine; read and execute does not.
        drive = self.machine.drive_c
        self.assertTrue(os.stat(drive / "Product" / "open.txt").st_mode & stat.S_IWOTH)
        self.assertFalse(os.stat(drive / "Product" / "tree" / "sub" / "x.txt").st_mode & stat.S_IWOTH)

    def test_account_entry_without_parameter_lines_fails_the_run(self):
        res = self.run_script("permfail.inf", FAILING)
        self.assertEqual(res.code, 3)
        self.assertIn("Failed_Inf:permfail.inf[Perm-", res.stderr)
        log = self.machine.log_messages("permfail.inf")
        self.assertIn(r"(Error) ..Did not specify authentication identifier when setting permissions for "
                      r"C:\Product\users", log)


if __name__ == "__main__":
    import unittest
    unittest.main()
