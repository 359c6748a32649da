"""Shared packages end to end: two products register one package; the first uninstall stops with
nothing removed, the last one releases the package and its keys; a product whose newer version is
installed still counts as a user of its packages."""
from vnmachine import EXE, FIXTURES, MachineTest

PACKAGES = r"HKLM\Software\Varnex\SharedPackages"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={app}
Shared=1
{config}
[Install_NT]
Run=exe

[Uninstall_NT]
Run=exe

[Run]
C:\\kit\\cmdprobe.exe = "0 {app}"

[Shared_pkg]
{package}=C:\\Program Files\\{package}
"""


class SharedPackage(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        m.oem_mode()
        m.install_kit_file(FIXTURES / "cmdprobe.exe")

    @staticmethod
    def script_name(app):
        # A '-' in an argument makes it a parameter: the script name must not have one.
        return app.strip("{}").replace("-", "") + ".inf"

    def run_script(self, app, mode, package="VnE2EPkg", config=""):
        name = self.script_name(app)
        self.machine.unix_path("C:\\kit\\" + name).write_text(
            SCRIPT.format(app=app, package=package, config=config), encoding="latin-1")
        self.machine.wait()
        self.machine.install_kit_file(EXE)
        return self.machine.vninst(mode, "C:\\kit\\" + name)

    def uninstall_runs(self):
        out = self.machine.unix_path(r"C:\kit\cmdprobe.out")
        return out.read_text(encoding="latin-1").count("cmdline=") if out.exists() else 0

    def test_package_is_uninstalled_by_its_last_user_only(self):
        m = self.machine
        for app in ("{E2E-A}", "{E2E-B}"):
            res = self.run_script(app, "/install")
            self.assertEqual(res.code, 0, res.stderr + "\n".join(m.log_messages(self.script_name(app))[-15:]))
        key = PACKAGES + r"\VnE2EPkg"
        self.assertEqual(m.reg_query(key, "Path", view=32), r"C:\Program Files\VnE2EPkg")
        self.assertEqual(m.reg_query(key, "{E2E-A}", view=32), "0x0")
        self.assertEqual(m.reg_query(key, "{E2E-B}", view=32), "0x0")
        self.assertIsNone(m.reg_query(key, "Path", view=64), "a 32-bit process writes the 32-bit view")
        runs = self.uninstall_runs()

        # Every successful uninstallation exits with 1 (restart needed), also one that the
        # package's other user stopped.
        res = self.run_script("{E2E-A}", "/uninstall")
        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual(self.uninstall_runs(), runs, "nothing of the uninstall section ran")
        self.assertIsNone(m.reg_query(key, "{E2E-A}", view=32))
        self.assertEqual(m.reg_query(key, "{E2E-B}", view=32), "0x0")
        log = m.log_messages(self.script_name("{E2E-A}"))
        self.assertTrue(any("its reference count is NOT 0" in line for line in log), log)

        res = self.run_script("{E2E-B}", "/uninstall")
        self.assertEqual(res.code, 1, res.stderr)
        self.assertEqual(self.uninstall_runs(), runs + 1)
        self.assertIsNone(m.reg_query(key, view=32))
        self.assertIsNone(m.reg_query(PACKAGES, view=32))

    def test_newer_installed_version_still_registers_the_package(self):
        m = self.machine
        m.reg_add(r"HKLM\Software\VnE2EProduct", "Version", "3.0.0.0", view=32)
        config = "VersionToInstall=2.0.0.0\nCurrentVersionRegKey=HKLM,Software\\VnE2EProduct,Version\n"
        runs = self.uninstall_runs()
        res = self.run_script("{E2E-NEWER}", "/install", package="VnE2ENewer", config=config)
        self.assertEqual(res.code, 15, res.stderr)
        self.assertEqual(self.uninstall_runs(), runs, "the install section did not run")
        key = PACKAGES + r"\VnE2ENewer"
        self.assertEqual(m.reg_query(key, "Path", view=32), r"C:\Program Files\VnE2ENewer")
        self.assertEqual(m.reg_query(key, "{E2E-NEWER}", view=32), "0x0")

        res = self.run_script("{E2E-NEWER}", "/uninstall", package="VnE2ENewer", config=config)
        self.assertEqual(res.code, 1, res.stderr)
        self.assertIsNone(m.reg_query(key, view=32))
