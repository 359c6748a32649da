"""The engine's own copies: "install_myself", the copy a product's installation leaves in the installer
folder with the product's count in the shared modules, and what the last uninstallation hands over."""
import unittest

from vnmachine import MachineTest, engine_version

INSTALLER = r"C:\Program Files (x86)\Common Files\Varnex\Installer"
SETTINGS = r"HKLM\Software\Varnex\VnInst\InstallSettings"
MODULE_KEY = (r"HKLM\Software\Varnex\SharedModules"
              r"\c:%program files (x86)%common files%varnex%installer%vninst.exe")

SCRIPT = r"""[Version]
Signature="$Windows NT$"

[installer_config]
AppID={E2E-SELF}
VersionToInstall=1.0.0.0

[Install_NT]
Conf=UserConfig

[Uninstall_NT]
Conf=UserConfig

[Conf]
NoAdminReqd=1
"""


class SelfInstall(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine.full_logs()

    def write_script(self):
        path = self.machine.unix_path(self.machine.KIT + "\\setup.inf")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(SCRIPT.replace("\n", "\r\n"), encoding="latin-1")
        return self.machine.KIT + "\\setup.inf"

    def test_install_myself_installs_once_per_version_in_both_views(self):
        version = engine_version()
        m = self.machine
        res = m.vninst("/install_myself")
        self.assertEqual(res.code, 0, m.log_messages()[-20:])
        self.assertTrue(m.unix_path(INSTALLER + "\\" + version + "\\VnInst.exe").is_file())
        self.assertTrue(m.unix_path(INSTALLER + "\\vninst.exe").is_file())
        for view in (32, 64):
            self.assertEqual(m.reg_query(SETTINGS, "Version", view=view), version)
            self.assertEqual(m.reg_query(SETTINGS, "Install Dir", view=view).lower(),
                             (INSTALLER + "\\" + version).lower())

        res = m.vninst("/install_myself")
        self.assertEqual(res.code, 0)
        self.assertIn(f"(Warning) VnInst is already installed - not installing this version ({version})",
                      m.log_messages())

    def test_last_uninstall_gives_the_engine_back_to_the_cleanup_list(self):
        m = self.machine
        res = m.vninst("/install", self.write_script())
        self.assertEqual(res.code, 0, res.stderr)
        self.assertTrue(m.unix_path(INSTALLER + "\\vninst.exe").is_file())
        self.assertIsNotNone(m.reg_query(MODULE_KEY, "{E2E-SELF}", view=32))

        res = m.wine(INSTALLER + "\\vninst.exe", "/uninstall", self.write_script())
        self.assertEqual(res.code, 1, res.stderr)
        self.assertIsNone(m.reg_query(MODULE_KEY, view=32))
        for view in (32, 64):
            self.assertIsNone(m.reg_query(SETTINGS, view=view))
        cleanup = m.unix_path(INSTALLER + "\\cleanup.ini").read_text(encoding="latin-1")
        self.assertIn(INSTALLER + "=1", cleanup)


if __name__ == "__main__":
    unittest.main()
