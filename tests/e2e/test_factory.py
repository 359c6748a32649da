"""Factory preparation and factory installation end to end. One product script (a cabinet, files,
AddReg lines, a nested script reading the registry cache, a language script, a service and a program)
is prepared for x86 XP, x64 Windows 7 and x64 Windows 10 language independent into a PrepDir: the
tree, the registry cache and the cabinet manifests are what an installation on each target would
produce, and the running machine is left alone. Then a fresh machine unpacks cabinets and PAM packages
from its Factory folder by name before its script runs."""
import sys
from pathlib import Path

from vnmachine import EXE, FIXTURES, SOURCE, MachineTest

sys.path.insert(0, str(SOURCE / "tests" / "tools"))
import cabwriter  # noqa: E402

SCRIPTS = Path(__file__).parent / "scripts" / "factory"
CACHES = r"HKCU\Software\Varnex Factory Prep"
PREP = r"C:\PrepDir"
APP = "{E2E-FACTORY}"

CAB_FILES = ["product.dll", "settings.dat", "readme.txt", "vnfilter.sys", "plugin.dll", "strings.dll",
             "x64only.dll"]


def cabinet(members):
    return cabwriter.build([cabwriter.Member(name, data) for name, data in members])


def product_tree(programs, strings, x64):
    tree = {rf"{programs}\Varnex\Product\{n}" for n in ("product.dll", "settings.ini", "readme.txt")}
    tree |= {rf"{programs}\Varnex\Product\Plugins\plugin.dll", r"AU\Varnex\Data\settings.dat",
             r"SR\system32\drivers\vnfilter.sys"}
    if strings:
        tree.add(rf"{programs}\strings.dll")
    if x64:
        tree.add(rf"{programs}\Varnex\Shared\x64only.dll")
    return tree


def prepare(machine, target, number):
    exe = machine.install_kit_file(EXE, f"vninst{number}.exe")
    machine.wait()
    return machine.wine(exe, f"/FactoryPrep:{target}", f"/PrepDir={PREP}", "/DoNotDeleteSetupFiles",
                        r"/WorkingDir=C:\kit", machine.KIT + r"\product.inf")


class FactoryPreparation(MachineTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Another preparation's cache, which this one must leave in place.
        m.reg_add(CACHES + r"\Cache: 999999\HKLM\Software\Other", "Kept", "yes")
        m.install_kit_file(SCRIPTS / "product.inf")
        members = [(n, n.encode() * 3) for n in CAB_FILES]
        members += [(n, (SCRIPTS / n).read_bytes()) for n in ("child.inf", "lang.inf")]
        m.unix_path(m.KIT + r"\product.cab").write_bytes(cabinet(members))
        for probe in ("run", "svc"):
            m.install_kit_file(FIXTURES / "cmdprobe.exe", rf"probe\{probe}\cmdprobe.exe")
        cls.results = {target: prepare(m, target, number)
                       for number, target in enumerate(("x86:XP:1033", "x64:Windows7:1033", "x64:Windows10:LI"))}

    def tree(self, relative):
        root = self.machine.unix_path(rf"{PREP}\{APP}\{relative}")
        return {str(p.relative_to(root)).replace("/", "\\") for p in root.rglob("*") if p.is_file()}

    def test_each_target_gets_the_files_an_installation_there_would_write(self):
        for target, result in self.results.items():
            self.assertEqual(result.code, 0, (target, result.stderr))
        self.assertEqual(self.tree(r"x86\OS_Major_5\OS_Minor_1\Locales\1033"), product_tree("PF", True, False))
        self.assertEqual(self.tree(r"x64\OS_Major_6\OS_Minor_1\Locales\1033"), product_tree("P6", True, True))
        # Language independent: straight in the version folder, without the language script's file.
        self.assertEqual(self.tree(r"x64\OS_Major_10\OS_Minor_0"), product_tree("P6", False, True))
        copied = self.machine.unix_path(rf"{PREP}\{APP}\x64\OS_Major_10\OS_Minor_0\P6\Varnex\Product\settings.ini")
        self.assertEqual(copied.read_bytes(), b"settings.dat" * 3)

    def test_the_running_machine_is_left_alone(self):
        m = self.machine
        for view in (32, 64):
            self.assertIsNone(m.reg_query(r"HKLM\Software\Varnex\E2EFactory", "InstallDir", view=view))
        self.assertIsNone(m.reg_query(r"HKLM\SYSTEM\CurrentControlSet\Services\VnE2EFactorySvc", "ImagePath"))
        for probe in ("run", "svc"):
            self.assertFalse(m.unix_path(rf"C:\kit\probe\{probe}\cmdprobe.out").exists(), probe)
        for folder in (r"C:\Program Files\Varnex\Product", r"C:\Program Files (x86)\Varnex\Product",
                       r"C:\ProgramData\Varnex\Data"):
            self.assertFalse(m.unix_path(folder).exists(), folder)

    def test_the_registry_cache_lives_for_the_run_and_only_its_own_key_goes(self):
        m = self.machine
        log = m.log_messages("product.inf")
        self.assertIn(r"AddReg command: Root: 'HKLM' , sub key: 'Software\Varnex\E2EFactory', value: 'Blob', "
                      r"flags: '1', value: 'de'.", log)
        # The nested script found its plug-in folder through the value the parent cached.
        child = m.log_messages("child.inf")
        self.assertTrue(any(r"Software\Varnex\E2EFactory and value name InstallDir" in line for line in child), child)
        keys = m.reg_query(CACHES) or ""
        self.assertIn("Cache: 999999", keys)
        self.assertEqual([k for k in keys.splitlines() if "Cache: " in k and "999999" not in k], [])

    def test_the_manifests_list_the_cabinet_files_the_scripts_used(self):
        m = self.machine

        def manifest(name):
            text = m.unix_path(rf"C:\kit\{name}").read_text()
            self.assertEqual(text.count("[product.cab]"), 1, text)
            return sorted(line for line in text.splitlines() if line and not line.startswith("["))

        self.assertEqual(manifest("CabManifest32.ini"), sorted(n for n in CAB_FILES if n != "x64only.dll"))
        # Both x64 runs merged into one section, each name once.
        self.assertEqual(manifest("CabManifest64.ini"), sorted(CAB_FILES))

    def test_targets_and_folders_the_command_line_refuses_prepare_nothing(self):
        m = self.machine
        for number, (target, prep) in enumerate((("arm:XP:LI", PREP), ("x64:Windows11:LI", PREP),
                                                   ("x86:XP:0", PREP), ("x64:Windows7:LI", "C:\\" + "p" * 30000))):
            exe = m.install_kit_file(EXE, f"refused{number}.exe")
            m.wait()
            res = m.wine(exe, f"/FactoryPrep:{target}", f"/PrepDir={prep}", "/DoNotDeleteSetupFiles",
                         r"/WorkingDir=C:\kit", m.KIT + r"\product.inf")
            self.assertEqual(res.code, 87, (target, res.stderr))
            self.assertRegex(res.stderr, r"^Invalid_Parameter:(FactoryPrep|PrepDir): ")
        self.assertEqual(sorted(p.name for p in m.unix_path(rf"{PREP}\{APP}").iterdir()), ["x64", "x86"])
        self.assertEqual(sorted(p.name for p in m.unix_path(rf"{PREP}\{APP}\x64").iterdir()),
                         ["OS_Major_10", "OS_Major_6"])

    def test_private_copies_go_under_the_cabinet_output_folder_and_leave_with_the_process(self):
        m = self.machine
        exe = m.install_kit_file(EXE, "caboutput.exe")
        m.wait()
        res = m.wine(exe, "/FactoryPrep:x86:Windows8:LI", f"/PrepDir={PREP}", r"/CABOutput=C:\cabout",
                     "/DoNotDeleteSetupFiles", r"/WorkingDir=C:\kit", m.KIT + r"\product.inf")
        self.assertEqual(res.code, 0, res.stderr)
        self.assertTrue(any(r"Successfully opened file C:\cabout\Varnex\Temp" in line
                            for line in m.log_messages("product.inf")))
        self.assertTrue(self.tree(r"x86\OS_Major_6\OS_Minor_2"))
        self.assertFalse(m.unix_path(r"C:\cabout\Varnex\Temp").exists())
        self.assertFalse(m.unix_path(r"C:\Program Files (x86)\Varnex\Temp").exists())

    def test_a_script_without_an_appid_prepares_nothing_and_fails(self):
        m = self.machine
        m.unix_path(r"C:\kit\noappid.inf").write_text(
            '[Version]\r\nSignature="$Windows NT$"\r\n[DestinationDirs]\r\nFiles=16422\r\n'
            "[Install_NT]\r\nMain=setup\r\n[Main]\r\nCopyFiles=Files\r\n[Files]\r\nnoappid.inf\r\n")
        exe = m.install_kit_file(EXE, "noappid.exe")
        m.wait()
        res = m.wine(exe, "/FactoryPrep:x86:XP:LI", f"/PrepDir={PREP}", "/DoNotDeleteSetupFiles", r"/WorkingDir=C:\kit",
                     r"C:\kit\noappid.inf")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertEqual([p.name for p in m.unix_path(PREP).iterdir()], [APP])
        self.assertIn("(Error) There is no AppID in [installer_config]. We need the App ID in this mode...",
                      m.log_messages("noappid.inf"))

    def test_a_preparation_that_loses_its_registry_cache_or_its_manifest_fails(self):
        m = self.machine
        m.unix_path(r"C:\lost").mkdir()
        m.unix_path(r"C:\lost\tiny.inf").write_text(
            '[Version]\r\nSignature="$Windows NT$"\r\n[installer_config]\r\nAppID={E2E-LOST}\r\n'
            "[Install_NT]\r\nIds=updatedirids\r\n[Ids]\r\n49001=C:\\Windows\\Lost\r\n")

        def prepare_tiny(target, number):
            exe = m.install_kit_file(EXE, f"lost{number}.exe")
            m.wait()
            return m.wine(exe, f"/FactoryPrep:{target}", f"/PrepDir={PREP}", "/DoNotDeleteSetupFiles",
                          r"/WorkingDir=C:\lost", r"C:\lost\tiny.inf")

        # The x86 manifest's place is taken by a folder: the script runs, the run still fails.
        m.unix_path(r"C:\lost\CabManifest32.ini").mkdir()
        res = prepare_tiny("x86:XP:LI", 0)
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("(Critical) Failed to save the manifest file!!!", m.log_messages())

        # Below a volatile parent no lasting cache key can be created: the script does not run.
        volatile = m.install_kit_file(FIXTURES / "regvolatile.exe")
        m.reg_delete(CACHES)
        try:
            self.assertEqual(m.wine(volatile, CACHES.split("\\", 1)[1]).code, 0)
            res = prepare_tiny("x64:Windows7:LI", 1)
        finally:
            m.reg_delete(CACHES)
            m.reg_add(CACHES + r"\Cache: 999999\HKLM\Software\Other", "Kept", "yes")
        self.assertEqual(res.code, 3, res.stderr)
        self.assertIn("(Critical) Critical error: Registry cache pointer invalid.", m.log_messages())
        self.assertEqual(m.log_messages("tiny.inf").count(rf"..Using Folder '{PREP}'."), 1)


class FactoryInstallation(MachineTest):
    FOLDER = r"C:\fi"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        m = cls.machine
        m.full_logs()
        # Unsigned test cabinets: the factory cabinets' signature gate is test_trust's subject.
        m.oem_mode()
        m.install_kit_file(SCRIPTS / "install.inf")
        factory = m.unix_path(cls.FOLDER + r"\Factory")
        factory.mkdir(parents=True)
        packages = {
            "Prod_x64_10_0_Main_PF.cab": cabinet([(r"VnE2EFactory\main.txt", b"main")]),
            "Prod_x64_Common_Data_AU.cab": cabinet([(r"VnE2EFactory\data.txt", b"data")]),
            "Prod_x64_Common_Bad_ZZ.cab": cabinet([("zz.txt", b"zz")]),
            "Prod_x86_10_0_Other_PF.cab": cabinet([(r"VnE2EFactory\x86.txt", b"x86")]),
            "Prod_x64_Common_Trunc_CW.cab": (FIXTURES / "cabinets" / "truncated.cab").read_bytes(),
            "Prod_x64_Common_Esc_SR.cab": (FIXTURES / "cabinets" / "dotdot.cab").read_bytes(),
            "Prod_x64_10_0_Pkg_P6.pam": (FIXTURES / "pam" / "v3_lzma.pam").read_bytes(),
            "Prod_x64_Common_Tamper_PV.pam": (FIXTURES / "pam" / "changed_body.pam").read_bytes(),
            "Prod_x64_Common_Climb_AD.pam": (FIXTURES / "pam" / "name_dotdot.pam").read_bytes(),
        }
        for name, data in packages.items():
            (factory / name).write_bytes(data)
        cls.result = m.vninst("/FactoryInstall", rf"/WorkingDir={cls.FOLDER}", "/DoNotDeleteSetupFiles",
                              m.KIT + r"\install.inf")

    def test_packages_that_fit_the_system_land_in_the_folders_their_codes_name(self):
        m = self.machine
        self.assertEqual(self.result.code, 0, self.result.stderr)
        log = m.log_messages()
        self.assertIn("Platform version information for factory cab extraction: Major: 10, Minor: 0, 64-Bit: 1", log)
        self.assertEqual(m.unix_path(r"C:\Program Files\VnE2EFactory\main.txt").read_bytes(), b"main")
        self.assertEqual(m.unix_path(r"C:\ProgramData\VnE2EFactory\data.txt").read_bytes(), b"data")
        self.assertTrue(m.unix_path(r"C:\Program Files (x86)\sub\deep\data.bin").exists())
        self.assertFalse(m.unix_path(r"C:\Program Files\VnE2EFactory\x86.txt").exists())
        # The script ran after the packages.
        self.assertTrue(any("49001" in line for line in m.log_messages("install.inf")))

    def test_bad_packages_are_reported_and_leave_nothing_behind(self):
        m = self.machine
        log = m.log_messages()
        self.assertIn(r"(Error) Destination folder for Prod_x64_Common_Bad_ZZ.cab is undefined. Unable to extract", log)
        self.assertIn(r"(Error) Failed to extract: C:\fi\Factory\Prod_x64_Common_Tamper_PV.pam", log)
        self.assertIn(r"(Error) Failed to extract: C:\fi\Factory\Prod_x64_Common_Climb_AD.pam", log)
        self.assertFalse(m.unix_path(r"C:\users\root\AppData\evil.txt").exists())
        self.assertFalse(m.unix_path(r"C:\Program Files\odd.bin").exists())
        self.assertFalse(m.unix_path(r"C:\e.txt").exists())
        self.assertFalse(m.unix_path(r"C:\windows\good.txt").exists())
        # The script object's cabinet extraction reports into the script's log.
        script = m.log_messages("install.inf")
        for name in ("Prod_x64_Common_Trunc_CW.cab", "Prod_x64_Common_Esc_SR.cab"):
            self.assertTrue(any(line.startswith("(Error)") and name in line for line in script), (name, script))

    def test_an_empty_factory_folder_warns_for_each_search_and_the_install_goes_on(self):
        m = self.machine
        m.unix_path(r"C:\empty\Factory").mkdir(parents=True)
        m.wait()
        before = len(m.log_messages())
        res = m.vninst("/FactoryInstall", r"/WorkingDir=C:\empty", "/DoNotDeleteSetupFiles", m.KIT + r"\install.inf")
        self.assertEqual(res.code, 0, res.stderr)
        log = m.log_messages()[before:]
        searches = [line for line in log if line.startswith("(Warning) Unable to extract CAB based on search pattern")]
        self.assertEqual([line.split('"')[1] for line in searches],
                         [r"C:\empty\Factory\*_x64_10_0_*.cab", r"C:\empty\Factory\*_x64_Common_*.cab",
                          r"C:\empty\Factory\*_x64_10_0_*.pam", r"C:\empty\Factory\*_x64_Common_*.pam"])
        self.assertIn("(Warning) Some Factory Install ExtractCabs operation failed with FDI Error: '11'. Continuing "
                      "installation...", log)

    def test_a_source_missing_or_empty_is_left_out_of_the_copy(self):
        m = self.machine
        m.unix_path(r"C:\fe").mkdir()
        m.unix_path(r"C:\fe\copy.inf").write_text(
            '[Version]\r\nSignature="$Windows NT$"\r\n[installer_config]\r\nAppID={E2E-FACTORY-COPY}\r\n'
            "[Install_NT]\r\nCabs=extractcab\r\nCopyStep=setup\r\n[Cabs]\r\npayload.cab\r\n"
            "[CopyStep]\r\nCopyFiles=Files\r\n[DestinationDirs]\r\nFiles=-1,C:\\FactoryCopied\r\n"
            "[Files]\r\nmissing.dll\r\nblank.dll\r\ngood.dll\r\n"
            '[SourceDisksNames]\r\n1="Kit",,,\r\n[SourceDisksFiles]\r\nmissing.dll=1\r\nblank.dll=1\r\ngood.dll=1\r\n')
        # The working folder holds what the cabinet brings: the first file of the copy is not there.
        m.unix_path(r"C:\fe\payload.cab").write_bytes(cabinet([("blank.dll", b""), ("good.dll", b"good")]))
        res = m.vninst("/FactoryInstall", r"/WorkingDir=C:\fe", "/DoNotDeleteSetupFiles", r"C:\fe\copy.inf")
        self.assertEqual(res.code, 0, res.stderr)
        copied = m.unix_path(r"C:\FactoryCopied")
        self.assertEqual(sorted(p.name for p in copied.iterdir()), ["good.dll"])
        self.assertEqual((copied / "good.dll").read_bytes(), b"good")
        log = m.log_messages("copy.inf")
        for name in ("missing.dll", "blank.dll"):
            self.assertTrue(any(line.startswith("(Warning) Skipping file copy of '") and
                                line.endswith(rf"\{name}' to 'C:\FactoryCopied\{name}'") for line in log), (name, log))
