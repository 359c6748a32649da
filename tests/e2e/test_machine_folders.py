"""The machine's folders in an elevated run whose user set their own: the user's environment
(HKCU\\Environment, which their unelevated programs write) is what an elevated process inherits.

Wine takes ProgramFiles of a 32-bit process from the ProgramFiles(x86) its parent passes, and passes
ProgramData, ALLUSERSPROFILE and windir as given; it sets SystemRoot and SystemDrive itself. The
runner passes the block a user's environment would give."""
from vnmachine import MachineTest

PRODUCT = r"HKLM\Software\VnE2EMachineFolders"
USER = r"C:\users\Public\Mine"

SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-MACHINE-FOLDERS}

[DirIDs]
49001=%ProgramFiles%\Product
49002=%ProgramData%\Product
49003=%windir%\Product

[Install_NT]
Keys=setup

[Keys]
AddReg=KeyLines

[KeyLines]
HKLM,Software\VnE2EMachineFolders,Files,,%49001%
HKLM,Software\VnE2EMachineFolders,Data,,%49002%
HKLM,Software\VnE2EMachineFolders,Windows,,%49003%
"""


class MachineFolders(MachineTest):
    def test_directory_ids_name_the_machines_folders_not_the_users(self):
        m = self.machine
        m.unix_path(USER).mkdir(parents=True, exist_ok=True)
        script = m.unix_path(m.KIT + "\\folders.inf")
        script.parent.mkdir(parents=True, exist_ok=True)
        script.write_text(SCRIPT.replace("\n", "\r\n"), encoding="latin-1")
        names = ("ProgramFiles", "ProgramFiles(x86)", "CommonProgramFiles", "CommonProgramFiles(x86)",
                 "ProgramData", "ALLUSERSPROFILE", "windir")
        user = {name: USER for name in names}
        res = m.vninst("/install", m.KIT + "\\folders.inf", env=user)
        self.assertEqual(res.code, 0, res.stderr)
        self.assertEqual(m.reg_query(PRODUCT, "Files", view=32), r"C:\Program Files (x86)\Product")
        self.assertEqual(m.reg_query(PRODUCT, "Data", view=32), r"C:\ProgramData\Product")
        self.assertEqual(m.reg_query(PRODUCT, "Windows", view=32).lower(), r"c:\windows\product")


if __name__ == "__main__":
    import unittest
    unittest.main()
