"""vnlint from the command line: each check on a small script, at the line that causes it; the install and
uninstall section of every system row; the output forms and exit codes; the project's own valid scripts
and every example of the reference linting clean; the time a 10,000-line script takes.
Environment: VNLINT (the program), VN_ROOT (the checkout)."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

VNLINT = os.environ["VNLINT"]
ROOT = Path(os.environ["VN_ROOT"])
sys.path.insert(0, str(ROOT / "tests" / "tools"))
import cabwriter  # noqa: E402

HEADER = ['[Version]', 'Signature="$Windows NT$"', '[installer_config]', 'AppID={VNLINT-TEST}']
# A body's first line is the file's line 5.
PAIR = ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App']


def script(*body):
    """The body after the usual header, or on its own when it starts with its own [Version]."""
    lines = list(body) if body and body[0] == "[Version]" else [*HEADER, *body]
    return "\r\n".join(lines) + "\r\n"


def run(*args):
    result = subprocess.run([VNLINT, *map(str, args)], capture_output=True)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


class Scripts(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, text, name="setup.inf", encoding="cp1252"):
        path = Path(self.folder.name) / name
        path.write_bytes(text if isinstance(text, bytes) else text.encode(encoding))
        return path

    def findings(self, text, *options, name="setup.inf"):
        code, out, err = run("--format", "json", "--no-files", *options, self.write(text, name))
        self.assertIn(code, (0, 1), err)
        return json.loads(out)["findings"]


# name: (body after the header, options, {(line, severity, rule)}, a text the first finding's message holds)
CASES = {
    "unknown command, with the nearest one": (
        ['[Install_NT]', 'Files=rencpy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App'], [],
        {(6, "error", "unknown-command")}, "did you mean 'rencopy'"),
    "a missing section": (
        PAIR + ['[Install_NT]', 'Docs=vercopy'], [], {(12, "error", "missing-section")}, "[Docs] does not exist"),
    "an empty section": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]'], [],
        {(6, "warning", "empty-section"), (8, "warning", "empty-section")}, "is empty"),
    "a line without a command": (
        PAIR + ['[Install_NT]', 'Files=', 'Docs'], [],
        {(12, "error", "no-command"), (13, "error", "no-command")}, "names no section and command"),
    "a path ending in a backslash swallows the next line": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', 'a.dll=C:\\App\\',
         r'b.dll=C:\App'], [], {(10, "error", "continuation")}, r"joins line 11 ('b.dll=C:\App')"),
    "installer_config without AppID": (
        [*HEADER[:3], 'Shared=0', *PAIR], [], {(3, "error", "missing-appid")}, "no AppID"),
    "a nested script takes its parent's AppID": (PAIR, ["--nested"], set(), None),
    "a version the engine cannot compare": (
        ['VersionToInstall=1.2', r'CurrentVersionRegKey=hklm,Software\Product,Version'] + PAIR, [],
        {(5, "error", "version"), (6, "error", "version")}, "1.2"),
    "an unknown configuration key": (
        ['ForceRebot=1'] + PAIR, [], {(5, "warning", "unknown-config-key")}, "did you mean 'ForceReboot'"),
    "a flag that is not 1": (['Shared=yes'] + PAIR, [], {(5, "warning", "flag")}, "is off"),
    "an undefined variable in a directory ID": (
        ['[env-var]', r'%APPDIR%=$reg$key=Software\Product:name=InstallDir', '[DirIDs]', r'49000=%APPDIR%\Bin',
         r'49001=%ProgramFiles%\Product', r'49002=%PRODUCTROOT%\Data'] + PAIR, [],
        {(10, "warning", "undefined-variable")}, "%PRODUCTROOT%"),
    "a directory ID nobody sets": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=%49001%\App'], [],
        {(10, "warning", "undefined-variable"), (10, "error", "path")}, "%49001%"),
    "a variable outside directory IDs stays as written": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=%ProgramFiles%\App'],
        [], {(10, "warning", "undefined-variable"), (10, "error", "path")}, "no [Strings] key"),
    "numbers the engine does not read": (
        PAIR + ['[Install_NT]', 'Svc=createservice', 'Run=exe', '[Uninstall_NT]', 'Svc=createservice',
                '[Svc]', r'svc.exe=VnSvc,"Vn Service",,,0x2', '[Run]', r'C:\App\setup.exe=/quiet,,,,0|0x10'], [],
        {(17, "error", "number"), (19, "error", "number")}, "0x2"),
    "a field beyond the engine's limit": (
        PAIR + ['[Install_NT]', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice', '[Svc]',
                'svc.exe=' + 'S' * 300 + ',Display'], [], {(16, "error", "field-limit")}, "at most 256"),
    "wrong field counts": (
        ['[Install_NT]', 'Files=rencopy', 'Core=vercopy', '[Uninstall_NT]', 'Files=rencopy', 'Core=vercopy',
         '[Files]', r'a.dll=C:\App,extra', '[Core]', 'core.dll'], [],
        {(12, "warning", "field-count"), (14, "error", "path")}, "ignores the rest"),
    # vninst takes a path with '-' or '/' for the script when its file is there.
    "a nested script's path with '-' or '/'": (
        PAIR + ['[Install_NT]', 'Kids=runinf2', '[Uninstall_NT]', 'Kids=runinf2', '[Kids]',
                r'my-child.inf=C:\Vendor-Name/Kit'], [], set(), None),
    "an install section without uninstall section": (
        ['[Install_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App'], [], {(5, "warning", "no-uninstall")},
        "no uninstall section"),
    "the factory modes never uninstall": (
        ['[Install_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App'], ["--factory"], set(), None),
    "a system no install section reaches": (
        ['[Install_Windows10]', 'Files=rencopy', '[Uninstall_Windows10]', 'Files=rencopy', '[Files]',
         r'a.dll=C:\App'], [], {(5, "warning", "unreached-target")}, "looks for Install_Windows10_x64"),
    "a section named like a main section that no system runs": (
        PAIR + ['[Install_Windows11]', 'Files=rencopy'], [], {(11, "warning", "unused-main-section")}, "Windows11"),
    "a directory ID SetupAPI keeps to itself": (
        [r'[DirIDs]', r'1000=C:\App', r'0=C:\Other'] + PAIR, [],
        {(6, "error", "dirid"), (7, "error", "dirid")}, "32768"),
    "an account entry without its authority": (
        PAIR + ['[Install_NT]', 'Acl=permissions', '[Acl]', r'C:\App=2', 'SUBAUTHORITY=32,545', 'ALLOWED=0x1F'], [],
        {(14, "error", "permissions"), (16, "error", "number")}, "IDENTIFIERAUTHORITY"),
    "registry roots and links": (
        PAIR + ['[Install_NT]', 'Values=regobfuscate', 'Link=reglink', '[Values]', r'hklm,Software\Product,Key,,v',
                '[Link]', r'LinkKey=HKLM,Software\Product\Link'], [],
        {(15, "error", "registry"), (17, "error", "registry")}, "did you mean 'HKLM'"),
    "an unknown service parameter": (
        PAIR + ['[Install_NT]', 'Svc=createservice2', '[Uninstall_NT]', 'Svc=createservice2', '[Svc]',
                'svc.exe=VnSvc,"Vn Service"', 'FAILURE=1,1,1'], [], {(17, "error", "service")}, "did you mean 'FAILURES'"),
    "a setup section naming a missing section": (
        PAIR + ['[Install_NT]', 'Std=setup', '[Std]', 'CopyFiles=StdFiles', 'AddService=VnSvc,,SvcInstall'], [],
        {(14, "error", "missing-section"), (15, "warning", "setup")}, "[StdFiles]"),
    "a target beyond the longest path": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]',
         'a.dll=C:\\' + 'Folder\\' * 40 + 'App'], [], {(10, "error", "path-length")}, "longer than 259"),
    "a destination read as a folder": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App\a.js'], [],
        {(10, "warning", "rencopy-target")}, r"C:\App\a.js\a.dll"),
    "a module other products may place under the same base": (
        ['[Install_NT]', 'Core=vercopy', '[Uninstall_NT]', 'Core=vercopy', '[Core]',
         r'core.dll=%33000%\Varnex', r'ui.dll=C:\Program Files (x86)\Common Files\Varnex', r'own.dll=%33500%\Varnex\Product'],
        [], {(10, "warning", "shared-module"), (11, "warning", "shared-module")}, "Shared_pkg"),
    "exit codes that turn nothing on": (
        PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\tool.exe=/x,,,,,,99',
                'tool.exe=/y'], [], {(16, "warning", "exit-codes"), (17, "warning", "path")}, "critical-failure"),
    "progress handlers before their DLL": (
        PAIR + ['[progress_dll]', 'EVNT_PROGRESS=OnProgress', r'DLLPATH=C:\kit\progress.dll'], [],
        {(12, "warning", "progress-dll")}, "before DLLPATH"),
    "a shared package without packages": (
        ['Shared=1'] + PAIR, [], {(3, "warning", "shared-package")}, "Shared_pkg"),
    "extractcab when uninstalling": (
        PAIR + ['[Uninstall_NT]', 'Cabs=extractcab', '[Cabs]', 'product.cab'], [],
        {(12, "warning", "uninstall")}, "does nothing when uninstalling"),
    "an AppID given twice": (
        ['AppID={OTHER}'] + PAIR, [], {(5, "warning", "config-value")}, "the first value"),
    "a variable line without $reg$ or $default$": (
        ['[env-var]', r'%APPDIR%=C:\App'] + PAIR, [], {(6, "warning", "variable")}, "neither $reg$ nor $default$"),
}

# Permission numbers as the engine reads them: leading zeros are digits like any other.
CASES.update({
    "permission numbers with leading zeros": (
        PAIR + ['[Install_NT]', 'Acl=permissions', '[Acl]', r'C:\App=2', 'IDENTIFIERAUTHORITY=0000000000005',
                'SUBAUTHORITY=000000000032,545', 'ALLOWED=00000000002032127'], [], set(), None),
})


# Mistakes of sections and services that run, but not as their author meant; each with a close correct line.
FILES = ['[Files]', r'a.dll=C:\App']
SERVICE_PAIR = ['[Install_NT]', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice', '[Svc]']
CASES.update({
    "a section for one Windows without its x64 twin": (
        ['[Install_Windows10]', 'Files=rencopy', '[Install_NT]', 'Files=rencopy', '[Uninstall_Windows10]',
         'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy'] + FILES, [],
        {(5, "warning", "missing-twin")}, "x64 Windows 10 runs [Install_NT] and skips"),
    "Windows_10 serves only x64": (
        ['[Install_Windows_10]', 'Files=rencopy', '[Install_NT]', 'Files=rencopy', '[Uninstall_Windows_10]',
         'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy'] + FILES, [],
        {(5, "warning", "missing-twin")}, "add [Install_Windows10]"),
    "a section meant for x64 alone needs no x86 twin": (
        ['[Install_Windows7_x64]', 'Files=rencopy', '[Install_NT]', 'Files=rencopy', '[Uninstall_Windows7_x64]',
         'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy'] + FILES, [], set(), None),
    "x64 uninstalls with a more general section than it installs with": (
        ['[Install_NT_x64]', 'Files=rencopy', '[Install_NT]', 'Files=rencopy', '[Uninstall_NT]',
         'Files=rencopy'] + FILES, [], {(5, "warning", "uninstall-twin")}, "add [Uninstall_NT_x64]"),
    "every install section with its uninstall twin": (
        ['[Install_NT_x64]', 'Files=rencopy', '[Install_NT]', 'Files=rencopy', '[Uninstall_NT_x64]',
         'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy'] + FILES, [], set(), None),
    "dependencies separated by commas": (
        PAIR + SERVICE_PAIR + [r'svc.exe=VnSvc,"Vn Svc",,16,2,,RpcSs,Tcpip'], [],
        {(16, "error", "service")}, "write RpcSs#Tcpip"),
    "dependencies in quotes with a comma": (
        PAIR + SERVICE_PAIR + [r'svc.exe=VnSvc,"Vn Svc",,16,2,,"RpcSs,Tcpip"'], [],
        {(16, "error", "service")}, "separate dependencies with '#'"),
    "dependencies separated by '#' and an account": (
        PAIR + SERVICE_PAIR + [r'svc.exe=VnSvc,"Vn Svc",,16,2,,RpcSs#Tcpip,"NT AUTHORITY\LocalService"'], [],
        set(), None),
    "an installed version nothing writes": (
        [r'CurrentVersionRegKey=HKLM,Software\Product,Version'] + PAIR, [],
        {(5, "warning", "unwritten-version")}, r'HKLM,"Software\Product",Version,0,"1.0.0.0"'),
    "an installed version an AddReg line writes": (
        [r'CurrentVersionRegKey=HKLM,Software\Product,Version'] + PAIR +
        ['[Install_NT]', 'Record=setup', '[Record]', 'AddReg=Other,Value', '[Other]', r'HKLM,Software\Other,Version,,1',
         '[Value]', r'HKEY_LOCAL_MACHINE,"Software\Product\",version,,1.0.0.0'], [], set(), None),
    "an installed version written only when uninstalling": (
        [r'CurrentVersionRegKey=HKLM,Software\Product,Version'] + PAIR +
        ['[Uninstall_NT]', 'Record=setup', '[Record]', 'AddReg=Value', '[Value]', r'HKLM,Software\Product,Version,,1'],
        [], {(5, "warning", "unwritten-version")}, None),
    "an installed version written as a number": (
        [r'CurrentVersionRegKey=HKLM,Software\Product,Version'] + PAIR +
        ['[Install_NT]', 'Record=setup', '[Record]', 'AddReg=Value', '[Value]',
         r'HKLM,Software\Product,Version,0x10001,1'],
        [], {(5, "warning", "unwritten-version")}, "not as a string"),
    "an installed version read in the 64-bit view and written in the 32-bit one": (
        [r'CurrentVersionRegKey64=HKLM,Software\Product,Version'] + PAIR +
        ['[Install_NT]', 'Record=setup', '[Record]', 'AddReg=Value', '[Value]', r'HKLM,Software\Product,Version,,1'],
        [], {(5, "warning", "unwritten-version")}, "HKLM,\"Software\\Product\",Version,0x1000,"),
    "an installed version read and written in the 64-bit view": (
        [r'CurrentVersionRegKey64=HKLM,Software\Product,Version'] + PAIR +
        ['[Install_NT]', 'Record=setup', '[Record]', 'AddReg=Value', '[Value]',
         r'HKLM,Software\Product,Version,0x1000,1'], [], set(), None),
    "a nested script's parent may write its installed version": (
        [r'CurrentVersionRegKey=HKLM,Software\Product,Version'] + PAIR, ["--nested"], set(), None),
    "CopyFullFolder when uninstalling": (
        PAIR + ['[Install_NT]', 'Data=CopyFullFolder', '[Uninstall_NT]', 'Data=CopyFullFolder', 'Gone=delfolders',
                '[Data]', 'Data=33500', '[Gone]', r'%33500%\Data=0'], [], {(14, "error", "uninstall")}, "delfolders"),
    "a service binary removed before the service": (
        ['[Install_NT]', 'Core=vercopy', 'Svc=createservice', '[Uninstall_NT]', 'Core=vercopy', 'Svc=createservice',
         '[Core]', r'svc.exe=%33500%\Varnex\Product', '[Svc]', 'svc.exe=VnSvc,"Vn Svc"'], [],
        {(9, "warning", "uninstall-order")}, "line 10 stops and deletes"),
    "a service removed before its binary": (
        ['[Install_NT]', 'Core=vercopy', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice', 'Core=vercopy',
         '[Core]', r'svc.exe=%33500%\Varnex\Product', '[Svc]', 'svc.exe=VnSvc,"Vn Svc"'], [], set(), None),
    "a service binary placed by rencopy": (
        ['[Install_NT]', 'Files=rencopy', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice',
         'Files=rencopy', '[Files]', r'svc.exe=%33500%\Varnex\Product', '[Svc]', 'svc.exe=VnSvc,"Vn Svc"'], [],
        {(14, "error", "service-binary")}, "only among the files of setup and vercopy"),
    "a service created before the line that places its binary": (
        ['[Install_NT]', 'Svc=createservice', 'Core=vercopy', '[Uninstall_NT]', 'Svc=createservice', 'Core=vercopy',
         '[Core]', r'svc.exe=%33500%\Varnex\Product', '[Svc]', 'svc.exe=VnSvc,"Vn Svc"'], [],
        {(6, "error", "service-binary")}, "put this line after line 7"),
    "a rencopy service binary named by its full path": (
        ['[Install_NT]', 'Files=rencopy', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice',
         'Files=rencopy', '[Files]', r'svc.exe=%33500%\Varnex\Product', '[Svc]',
         r'%33500%\Varnex\Product\svc.exe=VnSvc,"Vn Svc"'], [], set(), None),
    "a service binary a setup copy places": (
        ['[Install_NT]', 'Files=rencopy', 'Std=setup', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice',
         'Files=rencopy', '[Files]', r'svc.exe=%33500%\Varnex\Product', '[Std]', 'CopyFiles=@svc.exe', '[Svc]',
         'svc.exe=VnSvc,"Vn Svc"'], [], set(), None),
    "a folder named like a version": (
        ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]',
         r'backup.ini=%33500%\Varnex\Backup\v6.0', r'a.dll=C:\App\Release.2'], [], set(), None),
})


# Messages that say how to fix the line at hand, and where a finding stands.
CASES.update({
    "an indented list continued on purpose stays a warning": (
        PAIR + ['[Install_NT]', 'Std=setup', '[Std]', 'CopyFiles=StdFiles, \\', '    MoreFiles', '[StdFiles]',
                'a.dll', '[MoreFiles]', 'b.dll'], [], {(14, "warning", "continuation")}, "joins the next line"),
    "a continuation that swallows an entry without '='": (
        ['[Install_NT]', 'Cabs=extractcab', '[Uninstall_NT]', 'Files=rencopy', '[Files]', r'a.dll=C:\App', '[Cabs]',
         'one.cab \\', 'two.cab'], [], {(12, "error", "continuation")}, "joins line 13 ('two.cab')"),
    "a runinf2 line without its destination names the field alone": (
        PAIR + ['[Install_NT]', 'Kids=runinf2', '[Uninstall_NT]', 'Kids=runinf2', '[Kids]', 'child.inf='], [],
        {(16, "error", "field-count")}, "the destination in field 1"),
    "permissions when uninstalling stand at the line that runs them": (
        PAIR + ['[Uninstall_NT]', 'Acl=permissions', '[Acl]', r'C:\App=1'], [], {(12, "warning", "uninstall")},
        "grants them again"),
    "a file that is no script for the engine says so first": (
        ['[Version]', 'Signature="$Windows NT$"', '[Manufacturer]', '%Vendor%=Models', '[Models]',
         '%Device%=DevInstall,PCI\\VEN_1234'], [],
        {(1, "warning", "not-engine-script"), (1, "error", "missing-appid"), (1, "warning", "unreached-target"),
         (4, "warning", "undefined-variable"),
         (6, "warning", "undefined-variable")}, "does not look like a script for the engine"),
})


# Scripts kept or read where users may write, which the engine refuses to read.
CASES.update({
    "an uninstallation reads a nested script where users may write": (
        ['[Install_NT]', 'Kids=runinf', 'Files=rencopy', '[Uninstall_NT]', 'Kids=runinf', 'Files=rencopy', '[Kids]',
         r'child.inf=%33100%\Varnex\Product\child.inf', '[Files]', r'child.inf=%33100%\Varnex\Product'], [],
        {(12, "warning", "script-where-users-write"), (14, "warning", "script-where-users-write")},
        r"keep the script under Program Files (%33500%\Varnex\Product\child.inf)"),
    "an uninstallation reads a nested script under Program Files": (
        ['[Install_NT]', 'Kids=runinf', 'Files=rencopy', '[Uninstall_NT]', 'Kids=runinf', 'Files=rencopy', '[Kids]',
         r'child.inf=%33500%\Varnex\Product\child.inf', '[Files]', r'child.inf=%33500%\Varnex\Product'], [],
        set(), None),
})


class Checks(Scripts):
    def test_each_check_reports_at_the_line_that_causes_it(self):
        for name, (body, options, expected, text) in CASES.items():
            with self.subTest(case=name):
                found = self.findings(script(*body), *options)
                self.assertEqual({(f["line"], f["severity"], f["rule"]) for f in found}, expected, found)
                if text:
                    self.assertTrue(any(text in f["message"] for f in found), found)

    def test_a_script_setupapi_refuses_is_refused_at_its_line(self):
        cases = [("[Version]\r\nSignature=foo\r\n", 1), (script("[Install_NT", "Files=rencopy"), 5),
                 (b"\xef\xbb\xbf" + script(*PAIR).encode(), 1)]
        for text, line in cases:
            with self.subTest(text=text[:40]):
                found = self.findings(text)
                self.assertEqual([(f["line"], f["rule"]) for f in found], [(line, "read")])
        self.assertIn("UTF-8 byte-order mark", found[0]["message"])

    def test_characters_code_page_1252_lacks(self):
        text = script(*PAIR[:-1], "\u0100.dll=C:\\App").encode("utf-16-le")
        found = self.findings(b"\xff\xfe" + text)
        self.assertEqual({(f["line"], f["rule"]) for f in found}, {(10, "encoding")})

    def test_files_the_script_names_beside_itself(self):
        kit = Path(self.folder.name)
        (kit / "kit.cab").write_bytes(cabwriter.build([cabwriter.Member("child.inf", b"x")]))
        (kit / "Helper.DLL").write_bytes(b"MZ")
        (kit / "a.dll").write_bytes(b"MZ")
        body = PAIR + ['[Install_NT]', 'Cabs=extractcab', 'Kids=runinf', 'Call=dll', '[Uninstall_NT]', 'Kids=runinf',
                       '[Cabs]', 'kit.cab', 'gone.cab', '[Kids]', r'child.inf=C:\App\child.inf',
                       r'absent.inf=C:\App\absent.inf', '[Call]', r'%33300%\helper.dll=Setup', r'%33300%\no.dll=Setup']
        code, out, _ = run("--format", "json", self.write(script(*body)))
        found = {(f["line"], f["rule"]) for f in json.loads(out)["findings"]}
        self.assertEqual(found, {(19, "missing-file"), (22, "missing-file"), (25, "missing-file")})
        self.assertEqual(code, 1)
        code, out, _ = run("--no-files", self.write(script(*body)))
        self.assertEqual((code, out), (0, ""))


class KitSources(Scripts):
    """Each file a copy takes from the kit: beside the script, below the folders SourceDisksNames and
    SourceDisksFiles give a setup copy, or in a cabinet the script unpacks; uninstalling takes none."""

    def test_every_copied_file_is_in_the_kit(self):
        kit = Path(self.folder.name)
        (kit / "disk1" / "bin").mkdir(parents=True)
        for name in ("here.dll", "core.dll", "lost.dll", "disk1/bin/deep.dll"):
            (kit / name).write_bytes(b"MZ")
        (kit / "kit.cab").write_bytes(cabwriter.build([cabwriter.Member("packed.dll", b"MZ")]))
        body = ['[Install_NT]', 'Cabs=extractcab', 'Std=setup', 'Files=rencopy', 'Core=vercopy',   # 5-9
                '[Uninstall_NT]', 'Files=rencopy', 'Core=vercopy', 'Old=vercopy',                   # 10-13
                '[Cabs]', 'kit.cab', '[Std]', 'CopyFiles=StdFiles,@absent.dll',                    # 14-17
                '[StdFiles]', 'here.dll', 'renamed.dll,deep.dll', 'packed.dll', 'lost.dll',         # 18-22
                '[SourceDisksNames]', r'1=Disk,,,\disk1', '[SourceDisksFiles]', 'deep.dll=1,bin',   # 23-26
                'lost.dll=1', '[Files]', r'here.dll=C:\App', r'gone.dll=C:\App',                    # 27-30
                '[Core]', r'core.dll=C:\App', r'packed.dll=C:\App', r'nocore.dll=C:\App',            # 31-34
                '[Old]', r'old.dll=C:\App']                                                          # 35-36
        code, out, _ = run("--format", "json", self.write(script(*body)))
        found = {(f["line"], f["rule"]): f["message"] for f in json.loads(out)["findings"]}
        self.assertEqual(set(found), {(17, "missing-file"), (22, "missing-file"), (30, "missing-file"),
                                      (34, "missing-file")}, found)
        self.assertIn(r"'disk1\lost.dll'", found[(22, "missing-file")])
        self.assertIn("the setup command fails", found[(17, "missing-file")])
        self.assertIn("and with it the installation", found[(30, "missing-file")])
        self.assertIn("fails the line", found[(34, "missing-file")])
        self.assertEqual(code, 1)


# setup.inf kept by line 10: its destination, extra lines after it, options, whether the line is reported.
KEPT = ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]']
KEPT_SCRIPTS = [
    (r'%33100%\Varnex\Product', [], [], True),
    (r'%16419%\Varnex\Product', [], [], True),
    (r'%16419%\Varnex\Product', [], ["--system", "xp-x86"], True),
    (r'C:\ProgramData\Varnex\Product', [], [], True),
    (r'C:\ProgramData\Varnex\Product', [], ["--system", "xp-x86"], False),
    (r'C:\ProgramDataX\Varnex', [], [], False),
    (r'%16410%\Varnex\Product', [], [], True),
    (r'%16412%\Varnex\Product', [], [], True),
    (r'%16424%\Varnex', [], [], True),
    (r'%16430%\Varnex', [], [], True),
    (r'%10%\Temp\Varnex', [], [], True),
    (r'%10%\Temps\Varnex', [], [], False),
    (r'%49000%\Product', ['[DirIDs]', r'49000=%ProgramData%\Varnex'], [], True),
    (r'%49001%', ['[DirIDs]', r'49000=%TEMP%\Varnex', r'49001=%49000%\Product'], [], True),
    (r'%49000%\Product', ['[DirIDs]', r'49000=%ProgramFiles%\Varnex'], [], False),
    (r'%49000%', ['[DirIDs]', r'49000=%PUBLIC%\Documents\Varnex'], [], True),
    (r'%49000%', ['[DirIDs]', r'49000=%PUBLIC%\Desktop'], [], False),
    (r'%33100%\Varnex\Product\Kept.inf', [], [], True),
    (r'%33500%\Varnex\Product', [], [], False),
    (r'%16422%\Varnex\Product', [], [], False),
]


class ScriptPlaces(Scripts):
    """The engine reads no script (main, uninstallation, nested) from a folder users may write: where a
    script is kept (rencopy, setup, CopyFullFolder) or an uninstall line reads one, vnlint warns."""

    RULE = "script-where-users-write"

    def reported(self, text, *options):
        return {f["line"]: f["message"] for f in self.findings(text, *options) if f["rule"] == self.RULE}

    def test_a_script_kept_in_each_folder(self):
        for destination, extra, options, expected in KEPT_SCRIPTS:
            with self.subTest(destination=destination, options=options):
                found = self.reported(script(*KEPT, "setup.inf=" + destination, *extra), *options)
                self.assertEqual(list(found), [10] if expected else [], found)
        found = self.reported(script(*KEPT, r"product.dll=%33100%\Varnex\Product"))
        self.assertEqual(found, {})

    def test_the_message_says_where_to_keep_it(self):
        found = self.reported(script(*KEPT, r"setup.inf=%33100%\Varnex\Product"))
        self.assertIn(r"goes to C:\ProgramData\Varnex\Product\setup.inf, in ProgramData", found[10])
        self.assertIn("ends with 5", found[10])
        self.assertIn(r"place it under Program Files (%33500%\Varnex\Product\setup.inf)", found[10])
        found = self.reported(script(*KEPT, r"setup.inf=%16410%"))
        self.assertIn(r"(%33500%\Varnex\Product\setup.inf)", found[10])
        self.assertIn("installing user's profile", found[10])

    def test_nested_scripts_read_where_users_write(self):
        # line: 5 [Install_NT], 10 [Uninstall_NT], 14 a.inf, 17 c.inf, 21 e.inf
        body = ['[Install_NT]', 'Kids=runinf2', 'Async=runinfasync', 'Same=runinf2', 'Local=runinf',
                '[Uninstall_NT]', 'Kids=runinf2', 'Async=runinfasync', '[Kids]', r'a.inf=%33100%\Varnex',
                r'b.inf=%33500%\Varnex\b.inf', '[Async]', r'c.inf=%16412%\Varnex\c.inf', '[Same]', 'd.inf=d.inf',
                '[Local]', r'e.inf=%33100%\Varnex\e.inf']
        found = self.reported(script(*body), "--nested")
        self.assertEqual(sorted(found), [14, 17], found)
        self.assertIn(r"uninstalling, the engine reads the nested script '%33100%\Varnex'", found[14])
        self.assertIn(r"uninstalling, the engine reads the nested script '%16412%\Varnex\c.inf'", found[17])
        found = self.reported(script('[Install_NT]', 'Kids=runinf2', '[Kids]', r'a.inf=%33100%\Varnex'), "--factory")
        self.assertIn(r"installing, the engine reads the nested script '%33100%\Varnex\a.inf'", found[8])
        self.assertIn(r"(%33500%\Varnex\a.inf)", found[8])

    def test_setup_copies_land_in_their_destination_folders(self):
        # line: 10 CopyFiles, 12 setup.inf, 13 renamed.dat, 15 other.inf
        body = ['[Install_NT]', 'Std=setup', '[Uninstall_NT]', 'Std=setup', '[Std]', 'CopyFiles=Kept,Other,@loose.inf',
                '[Kept]', 'setup.inf', 'renamed.dat,child.inf', '[Other]', 'other.inf', '[DestinationDirs]',
                r'Kept=16419,Varnex\Product', r'DefaultDestDir=-1,C:\ProgramData\Varnex', r'Other=33500,Varnex']
        found = self.reported(script(*body))
        self.assertEqual(sorted(found), [10, 12, 13], found)
        self.assertIn(r"'child.inf' goes to C:\ProgramData\Varnex\Product\renamed.dat", found[13])
        self.assertIn(r"'loose.inf' goes to C:\ProgramData\Varnex\loose.inf", found[10])

    def test_a_folder_moved_where_users_write_with_a_script_in_it(self):
        kit = Path(self.folder.name)
        (kit / "data.cab").write_bytes(cabwriter.build([cabwriter.Member("Data\\child.inf", b"x"),
                                                         cabwriter.Member("Data\\a.dll", b"MZ")]))
        # line: 13 Data=33100, 14 Other=33500
        body = ['[Install_NT]', 'Cabs=extractcab', 'Data=CopyFullFolder', '[Uninstall_NT]', 'Gone=delfolders',
                '[Cabs]', 'data.cab', '[Data]', 'Data=33100', 'Other=33500', '[Gone]', r'%33100%\Data=0']
        code, out, _ = run("--format", "json", self.write(script(*body)))
        found = {f["line"]: f["message"] for f in json.loads(out)["findings"] if f["rule"] == self.RULE}
        self.assertEqual(list(found), [13], found)
        self.assertIn(r"'child.inf' goes to C:\ProgramData\Data\child.inf", found[13])


# Sections of one script and, per row of the engine's table, the install and uninstall section it runs.
TARGETS_SCRIPT = ['[Install_Windows10_x64]', '[Install_Windows7]', '[Install_XP_x64]', '[Install_2K]',
                  '[Uninstall_NT]', '[Uninstall_Vista_x64]']
TARGETS = [
    ("x64", "10.0", "Install_Windows10_x64", "Uninstall_Vista_x64"),
    ("x64", "6.3", "Install_Windows7", "Uninstall_Vista_x64"),
    ("x64", "6.2", "Install_Windows7", "Uninstall_Vista_x64"),
    ("x64", "6.1", "Install_Windows7", "Uninstall_Vista_x64"),
    ("x64", "6.0", None, "Uninstall_Vista_x64"),
    ("x64", "5.2", "Install_XP_x64", "Uninstall_NT"),
    ("x86", "10.0", "Install_Windows7", "Uninstall_NT"),
    ("x86", "6.3", "Install_Windows7", "Uninstall_NT"),
    ("x86", "6.2", "Install_Windows7", "Uninstall_NT"),
    ("x86", "6.1", "Install_Windows7", "Uninstall_NT"),
    ("x86", "6.0", None, "Uninstall_NT"),
    ("x86", "5.1", None, "Uninstall_NT"),
    ("x86", "5.0", "Install_2K", "Uninstall_NT"),
]


class Targets(Scripts):
    def targets(self, *sections):
        code, out, err = run("--targets", "--format", "json", self.write(script(*sections)))
        self.assertEqual(code, 0, err)
        return [(row["arch"], row["version"], row["install"], row["uninstall"]) for row in json.loads(out)]

    def test_every_row_runs_the_first_section_of_its_list(self):
        self.assertEqual(self.targets(*TARGETS_SCRIPT), TARGETS)

    def test_64_bit_windows_10_looks_for_windows_underscore_10(self):
        rows = dict(((a, v), i) for a, v, i, _ in self.targets("[Install_Windows10]", "[Uninstall_NT]"))
        self.assertEqual((rows[("x64", "10.0")], rows[("x86", "10.0")]), (None, "Install_Windows10"))
        rows = dict(((a, v), i) for a, v, i, _ in self.targets("[Install_Windows_10]", "[Uninstall_NT]"))
        self.assertEqual((rows[("x64", "10.0")], rows[("x86", "10.0")]), ("Install_Windows_10", None))

    def test_the_text_form_has_a_line_per_row(self):
        code, out, _ = run("--targets", self.write(script(*TARGETS_SCRIPT)))
        lines = out.splitlines()
        self.assertEqual(len(lines), 13)
        self.assertRegex(lines[4], r"^x64\s+6\.0\s+Windows Vista\s+install: -\s+uninstall: Uninstall_Vista_x64$")


class Output(Scripts):
    def test_text_lines_are_gcc_style_and_json_says_the_same(self):
        path = self.write(script('ForceRebot=1', '[Install_NT]', 'Files=rencpy', '[Files]', r'a.dll=C:\App'))
        code, text, _ = run("--no-files", path)
        self.assertEqual(code, 1)
        _, out, _ = run("--no-files", "--format", "json", path)
        lines = text.splitlines()
        found = json.loads(out)["findings"]
        self.assertEqual(len(lines), len(found))
        for line, finding in zip(lines, found):
            self.assertEqual(line, f"{path}:{finding['line']}: {finding['severity']}: {finding['message']} "
                                   f"[{finding['rule']}]")
        self.assertRegex(lines[0], rf"^{re.escape(str(path))}:5: warning: .* \[unknown-config-key\]$")

    def test_exit_codes(self):
        clean = self.write(script(*PAIR), "clean.inf")
        warned = self.write(script(*PAIR[:2], *PAIR[4:]), "warned.inf")
        broken = self.write(script('[Install_NT]', 'Files=rencpy'), "broken.inf")
        self.assertEqual(run("--no-files", clean)[:2], (0, ""))
        self.assertEqual(run("--no-files", warned)[0], 0)
        self.assertEqual(run("--no-files", "--werror", warned)[0], 1)
        self.assertEqual(run("--no-files", broken)[0], 1)
        self.assertEqual(run("--no-files", clean, broken)[0], 1)
        for args in ([], ["--format", "xml", clean], ["--dump", clean, broken], ["--bogus", clean],
                     ["--files", "x", "--no-files", clean]):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("usage: vnlint", err)
        code, _, err = run(Path(self.folder.name) / "none.inf")
        self.assertEqual(code, 2)
        self.assertIn("cannot read", err)

    def test_dump_prints_the_reading(self):
        path = self.write(script('[Files]', 'a="x,y",z', 'b', 'c,d', '[Strings]', 'name=value'))
        code, out, _ = run("--dump", path)
        self.assertEqual(code, 0)
        sections = {s["name"]: s["lines"] for s in json.loads(out)["sections"]}
        self.assertEqual(sections["Files"], [["a", "x,y", "z"], ["b", "b"], ["", "c", "d"]])


# The project's scripts that are meant to be valid, with the options their use needs.
PROJECT_SCRIPTS = [
    ([], ["examples/sample-product/setup.inf", "tests/e2e/scripts/all_commands.inf",
          "tests/e2e/scripts/flow_setup.inf", "tests/e2e/scripts/registry.inf", "tests/e2e/scripts/services.inf",
          "tests/fixtures/package/setup.inf"]),
    (["--factory"], ["examples/sample-product/factory.inf", "tests/e2e/scripts/factory/install.inf",
                     "tests/e2e/scripts/factory/product.inf"]),
    (["--nested"], ["examples/sample-product/cabinet/SampleExtras.inf", "tests/e2e/scripts/subinf/async1.inf",
                    "tests/e2e/scripts/subinf/async2.inf", "tests/e2e/scripts/subinf/first.inf",
                    "tests/e2e/scripts/subinf/packaged.inf", "tests/e2e/scripts/subinf/second.inf"]),
    (["--nested", "--factory"], ["tests/e2e/scripts/factory/child.inf", "tests/e2e/scripts/factory/lang.inf"]),
]


class ProjectScripts(unittest.TestCase):
    def test_the_projects_valid_scripts_lint_clean(self):
        # Their cabinets are made by the build: the files are not at hand here.
        for options, scripts in PROJECT_SCRIPTS:
            with self.subTest(options=options):
                code, out, err = run("--werror", "--no-files", *options, *(ROOT / s for s in scripts))
                self.assertEqual((code, out, err), (0, "", ""))


FENCE = re.compile(r"^```inf([^\n]*)\n(.*?)^```$", re.M | re.S)


class Reference(unittest.TestCase):
    def test_every_example_of_the_reference_lints_clean(self):
        pages = sorted((ROOT / "docs").glob("*.md"))
        examples = 0
        with tempfile.TemporaryDirectory() as folder:
            for page in pages:
                for number, match in enumerate(FENCE.finditer(page.read_text(encoding="utf-8"))):
                    options = [f"--{word}" for word in match.group(1).split()]
                    path = Path(folder) / f"{page.stem}-{number}.inf"
                    path.write_text(match.group(2), encoding="cp1252")
                    with self.subTest(page=page.name, example=number):
                        code, out, err = run("--werror", "--no-files", *options, path)
                        self.assertEqual((code, out, err), (0, "", ""), match.group(2))
                    examples += 1
        self.assertGreaterEqual(examples, 21)


class ReadingAsTheEngine(Scripts):
    """Fields as SetupGetStringFieldA gives them to the engine on a stated system: directory IDs, localized
    strings, best fit, text saved as UTF-8."""

    def dumped(self, text, *options, section="T"):
        code, out, err = run("--dump", *options, self.write(text))
        self.assertEqual(code, 0, err)
        return {s["name"]: s["lines"] for s in json.loads(out)["sections"]}[section]

    def test_directory_ids_read_as_on_the_stated_system(self):
        cases = [
            ("%10%", [], "C:\\Windows"),
            (r"%16422%\Varnex", [], r"C:\Program Files (x86)\Varnex"),
            (r"%16422%\Varnex", ["--system", "win7-x86"], r"C:\Program Files\Varnex"),
            (r"%11%\drivers", ["--system", "2000-x86"], r"C:\WINNT\system32\drivers"),
            (r"%16419%\Varnex", ["--system", "xp-x86"], r"C:\Documents and Settings\All Users\Application Data\Varnex"),
            # A drive's root takes the backslash after it.
            (r"%24%\Temp", [], r"C:\Temp"),
            (r"%33500%\Varnex", [], r"C:\Program Files (x86)\Varnex"),
            (r"%33300%\a.dll", [], r"C:\Program Files (x86)\Varnex\Temp\qxzNNNN.tmp\a.dll"),
            # An ID nobody sets, a user's folder, a [Strings] key of digits.
            (r"%49000%\Bin", [], r"%49000%\Bin"),
            (r"%53%", [], "%53%"),
            ("%16422%", [], "C:\\Program Files (x86)"),
        ]
        for field, options, expected in cases:
            with self.subTest(field=field, options=options):
                lines = self.dumped(script("[T]", "k=" + field), *options)
                self.assertEqual(lines, [["k", expected]])
        lines = self.dumped(script("[T]", "k=%10%", "[Strings]", "10=ten"))
        self.assertEqual(lines, [["k", "ten"]])

    def test_a_path_is_judged_with_its_directory_ids_substituted(self):
        folder = "f" * 235
        cases = [(rf"%16422%\{folder}", [], True), (rf"C:\Program Files (x86)\{folder}", [], True),
                 (rf"%16422%\{folder}", ["--system", "win10-x86"], False),
                 (rf"%33500%\{folder}", [], True), (rf"%49000%\{folder}", [], False)]
        for destination, options, reported in cases:
            with self.subTest(destination=destination[:12], options=options):
                found = self.findings(script(*PAIR[:-1], "a.dll=" + destination), *options)
                rules = {(f["line"], f["rule"]) for f in found}
                self.assertEqual((10, "path-length") in rules, reported, found)
        # Common Files by SetupAPI's own IDs: a module other products may place there too.
        body = ['[Install_NT]', 'Core=vercopy', '[Uninstall_NT]', 'Core=vercopy', '[Core]', r'core.dll=%16427%\Varnex',
                r'ui.dll=%16428%\Varnex', r'own.dll=%16422%\Varnex\Product']
        found = self.findings(script(*body))
        self.assertEqual({(f["line"], f["rule"]) for f in found}, {(10, "shared-module"), (11, "shared-module")})

    def test_characters_code_page_1252_lacks_read_as_their_best_fit(self):
        cases = [("\u0141\u00f3d\u017a", "L\u00f3dz"), ("\u041c\u0438\u0440", "???"), ("x\u221ey", "x8y"),
                 ("\uff21\u2212\u0131", "A-i"), ("\u4e2d", "?")]
        for written, read in cases:
            with self.subTest(written=written):
                text = b"\xff\xfe" + script(*PAIR[:-1], "a.dll=C:\\" + written).encode("utf-16-le")
                self.assertEqual(self.dumped(text, section="Files"), [["a.dll", "C:\\" + read]])
                found = self.findings(text)
                self.assertEqual([(f["line"], f["rule"]) for f in found], [(10, "encoding")])
                self.assertIn(f"reads '{written}' as '{read}'", found[0]["message"])

    def test_text_saved_as_utf8(self):
        cafe = script(*PAIR[:-1], "; d\u00e9j\u00e0 vu", "a.dll=C:\\Caf\u00e9\\Bin", "[Strings]")
        cases = [(cafe.encode("utf-8"), [(11, "encoding")]),
                 (b"\xef\xbb\xbf" + cafe.encode("utf-8"), [(11, "encoding")]),
                 (b"\xef\xbb\xbf" + script(*PAIR, "[Strings]").encode(), [(1, "encoding")]),
                 # The same text in code page 1252, and UTF-8 in a comment alone, reach the engine as meant.
                 (cafe.encode("cp1252"), []),
                 (script(*PAIR, "; d\u00e9j\u00e0 vu").encode("utf-8"), [])]
        for text, expected in cases:
            with self.subTest(text=text[:3] + text[-40:]):
                found = self.findings(text)
                self.assertEqual([(f["line"], f["rule"]) for f in found], expected, found)
                if expected and expected[0][0] == 11:
                    self.assertIn("reads 'Caf\u00e9' as 'Caf\u00c3\u00a9'", found[0]["message"])
                if expected:
                    self.assertIn("UTF-16 LE", found[0]["message"])

    def test_localized_strings(self):
        body = ['[Install_NT]', 'Files=%Cmd%', '[Uninstall_NT]', 'Files=rencopy', '[Files]', 'a.dll=%Dir%',
                '[Strings]', 'Cmd=rencopy', r'Dir=C:\App', '[Strings.0407]', r'Dir=C:\Programme\App',
                '[Strings.07]', 'Cmd=rencpy', '[Strings.0c07]', 'Cmd=rencopy', '[Strings.040C]', r'Dir=Produit']
        text = script(*body)
        readings = [([], "rencopy", r"C:\App"), (["--locale", "0407"], "rencpy", r"C:\Programme\App"),
                    (["--locale", "0807"], "rencpy", r"C:\App"), (["--locale", "0c07"], "rencopy", r"C:\App"),
                    (["--locale", "040c"], "rencopy", "Produit"), (["--locale", "0409"], "rencopy", r"C:\App")]
        for options, command, folder in readings:
            with self.subTest(options=options):
                self.assertEqual(self.dumped(text, *options, section="Install_NT"), [["Files", command]])
                self.assertEqual(self.dumped(text, *options, section="Files"), [["a.dll", folder]])
        found = self.findings(text)
        self.assertEqual({(f["line"], f["rule"]) for f in found}, {(6, "unknown-command"), (10, "path")}, found)
        messages = {f["rule"]: f["message"] for f in found}
        self.assertTrue(messages["unknown-command"].endswith("(with [Strings.0407], [Strings.07])"), messages)
        self.assertTrue(messages["path"].endswith("(with [Strings.040C])"), messages)
        # A localized value the checks see in no other reading is still checked.
        long_folder = "f" * 252
        found = self.findings(script(*PAIR[:-1], "a.dll=%Dir%", "[Strings]", r"Dir=C:\App", "[Strings.0407]",
                                     rf"Dir=C:\{long_folder}"))
        self.assertEqual([(f["line"], f["rule"]) for f in found], [(10, "path-length")], found)
        self.assertIn("(with [Strings.0407])", found[0]["message"])

    def test_an_unknown_system_is_a_usage_error(self):
        code, _, err = run("--dump", "--system", "win11-x64", self.write(script(*PAIR)))
        self.assertEqual(code, 2)
        self.assertIn("win10-x64", err)


class Speed(Scripts):
    def test_ten_thousand_lines(self):
        body = ['[Install_NT]'] + [f'Files{i}=rencopy' for i in range(2500)] + ['[Uninstall_NT]', 'Files0=rencopy']
        for i in range(2500):
            body += [f'[Files{i}]', rf'file{i}.dll=C:\Program Files\Product\Bin{i}']
        body += ['[Strings]'] + [f'name{i}=value{i}' for i in range(2500)]
        path = self.write(script(*body))
        self.assertGreaterEqual(len(path.read_text().splitlines()), 10000)
        start = time.monotonic()
        code, out, _ = run("--no-files", path)
        elapsed = time.monotonic() - start
        print(f"vnlint checked a {len(path.read_text().splitlines())}-line script in {elapsed:.3f} s "
              "(sanitized build)", file=sys.stderr)
        self.assertEqual((code, out), (0, ""))
        # The sanitizers make it several times slower than the release build.
        self.assertLess(elapsed, 5.0)


# body, the line, the rule, a text its message holds, the suggestion (None: the finding has none)
MESSAGES = [
    (PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\t.exe=/x,yes'], 16, "flag",
     'only "0" counts, and it means do not wait; anything else waits', None),
    (PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\t.exe=/x,,yes'], 16, "flag",
     'only "1" counts, and it hides the program\'s window; anything else shows it', None),
    (PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\t.exe=/x,,,yes'], 16, "flag",
     'only "1" counts, and it runs the program at the next start; anything else runs it now', None),
    (PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\t.exe=/x,,,,0|0x7D2'], 16,
     "number", "'0x7D2' (field 5) is no signed decimal number: it never matches (write 2002)", None),
    (PAIR + ['[Install_NT]', 'Run=exe', '[Uninstall_NT]', 'Run=exe', '[Run]', r'C:\App\t.exe=/x,,,,0,,0xC0000005'],
     16, "number", "(write -1073741819)", None),
    (PAIR + ['[Install_NT]', 'Svc=createservice', '[Uninstall_NT]', 'Svc=createservice', '[Svc]',
             r'svc.exe=VnSvc,"Vn Service",,,0x3'], 16, "number", "the engine reads 0 (write 3)", None),
    (PAIR + ['[Install_NT]', 'Acl=permissions', '[Acl]', r'C:\App=2', 'IDENTIFIERAUTHORITY=5', 'SUBAUTHORITY=32,545',
             'ALLOWED=0x1F01FF'], 17, "number", "hexadecimal is not read (write 2032127)", None),
    (PAIR + ['[Install_NT]', 'Files2=rencopy', '[Uninstall_NT]', 'Files2=rencopy', '[Flies2]', r'a.dll=C:\App'], 12,
     "missing-section", "[Files2] does not exist: 'rencopy' does nothing (did you mean 'Flies2'?)", "Flies2"),
    (PAIR + ['[Install_NT]', 'Std=setup', '[Std]', 'CopyFiles=StdFile', '[StdFiles]', 'a.dll'], 14, "missing-section",
     "(did you mean 'StdFiles'?)", "StdFiles"),
    (PAIR + ['[Install_Win10]', 'Files=rencopy'], 11, "unused-main-section",
     "(did you mean 'Install_Windows10'?)", "Install_Windows10"),
    (PAIR + ['[Strings]', 'HelpFile=help.chm', '[Install_NT]', 'Text=rencopy', '[Text]', r'%HelpFle%=C:\App'], 16,
     "undefined-variable", "(did you mean '%HelpFile%'?)", "%HelpFile%"),
    (['ForceRebot=1'] + PAIR, 5, "unknown-config-key", "(did you mean 'ForceReboot'?)", "ForceReboot"),
]


class Messages(Scripts):
    def test_each_message_says_what_to_write(self):
        for body, line, rule, text, suggestion in MESSAGES:
            with self.subTest(text=text):
                found = [f for f in self.findings(script(*body)) if (f["line"], f["rule"]) == (line, rule)]
                self.assertEqual(len(found), 1, self.findings(script(*body)))
                self.assertIn(text, found[0]["message"])
                self.assertEqual(found[0].get("suggestion"), suggestion)


class Suppression(Scripts):
    # Line 10 holds a destination read as a folder, which the comments silence.
    BODY = ['[Install_NT]', 'Files=rencopy', '[Uninstall_NT]', 'Files=rencopy', '[Files]']
    TARGET = r'backup.ini=C:\App\a.js'

    def lint(self, *lines, options=("--werror",)):
        code, out, err = run("--format", "json", "--no-files", *options, self.write(script(*self.BODY, *lines)))
        return code, json.loads(out)

    def test_a_comment_silences_its_rules_at_its_line_or_the_next(self):
        cases = {
            "at the end of the line": [self.TARGET + ' ; vnlint: ignore rencopy-target'],
            "on a line of its own above": ['; vnlint: ignore path, rencopy-target', self.TARGET],
            "for the whole file": [self.TARGET, '; vnlint: ignore-file rencopy-target'],
            "a quoted field with the text is no comment": [self.TARGET + ',"; vnlint: ignore rencopy-target"'],
            "another rule": [self.TARGET + ' ; vnlint: ignore path'],
            "a comment ending the line above": [r'a.dll=C:\App ; vnlint: ignore rencopy-target', self.TARGET],
            "a comment two lines above": ['; vnlint: ignore rencopy-target', '', self.TARGET],
        }
        silenced = {"at the end of the line", "on a line of its own above", "for the whole file"}
        for name, lines in cases.items():
            with self.subTest(case=name):
                code, report = self.lint(*lines)
                shown = [f["rule"] for f in report["findings"]]
                if name in silenced:
                    self.assertEqual((code, shown, report["summary"]),
                                     (0, [], {"errors": 0, "warnings": 0, "suppressed": 1}))
                else:
                    self.assertIn("rencopy-target", shown)
                    self.assertEqual((code, report["summary"]["suppressed"]), (1, 0))

    def test_a_name_no_rule_has_is_reported(self):
        code, report = self.lint(self.TARGET + ' ; vnlint: ignore rencopy-targt', '; vnlint: ignroe path',
                                 '; vnlint: ignore')
        found = [(f["line"], f["rule"], f.get("suggestion")) for f in report["findings"]]
        self.assertEqual(found, [(10, "rencopy-target", None), (10, "unknown-rule", "rencopy-target"),
                                 (11, "unknown-rule", "ignore"), (12, "unknown-rule", None)])
        self.assertEqual(code, 1)

    def test_a_section_header_takes_one_too(self):
        code, report = self.lint(r'a.dll=C:\App', '[Install_Windows11] ; vnlint: ignore unused-main-section',
                                 'Files=rencopy')
        self.assertEqual((code, report["findings"], report["summary"]["suppressed"]), (0, [], 1))

    def test_the_text_form_leaves_silenced_findings_out(self):
        code, out, _ = run("--werror", "--no-files", self.write(script(*self.BODY, self.TARGET + ' ;vnlint: ignore rencopy-target')))
        self.assertEqual((code, out), (0, ""))


class CommandLine(Scripts):
    def test_help_and_version_go_to_standard_output(self):
        code, out, err = run("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("usage: vnlint", out)
        code, out, err = run("--version")
        self.assertEqual((code, err), (0, ""))
        self.assertRegex(out, r"^vnlint \d+\.\d+\.\d+\.\d+\n$")
        self.assertEqual(json.loads(run("--format", "json", self.write(script(*PAIR)))[1])["version"],
                         out.split()[1])

    def test_usage_errors_say_what_is_wrong(self):
        clean = self.write(script(*PAIR))
        for args, why in [(["--files", Path(self.folder.name) / "none", clean], "no folder"),
                          (["--format", "xml", clean], "text, json or sarif"),
                          (["--targets", "--format", "sarif", clean], "text or json")]:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn(why, err)
                self.assertIn("usage: vnlint", err)

    def test_a_path_that_cannot_be_read_leaves_the_others_reported(self):
        broken = self.write(script('[Install_NT]', 'Files=rencpy'), "broken.inf")
        folder = Path(self.folder.name) / "kit"
        folder.mkdir()
        for form in ("text", "json", "sarif"):
            with self.subTest(form=form):
                code, out, err = run("--no-files", "--format", form, folder, broken, folder / "none.inf")
                self.assertEqual(code, 2)
                self.assertIn("is a folder", err)
                self.assertIn("cannot read", err)
                self.assertIn("rencpy", out)
                if form != "text":
                    json.loads(out)

    def test_a_file_that_is_no_script_for_the_engine_says_so_first(self):
        path = self.write(script('[Version]', 'Signature="$Windows NT$"', '[Manufacturer]', '%Vendor%=Models'))
        lines = run("--no-files", path)[1].splitlines()
        self.assertRegex(lines[0], r":1: warning: .*does not look like a script for the engine.* \[not-engine-script\]$")
        self.assertGreater(len(lines), 1)


class Sarif(Scripts):
    def test_results_name_their_rule_level_and_place(self):
        os.mkdir(Path(self.folder.name) / "my kit")
        self.write(script('ForceRebot=1', *PAIR[:5], r'a.dll=C:\App\a.js ; vnlint: ignore rencopy-target',
                                 '[Install_NT]', 'Run=rencpy'), name="my kit/setup.inf")
        result = subprocess.run([VNLINT, "--format", "sarif", "--no-files", "my kit/setup.inf"], capture_output=True,
                                cwd=self.folder.name)
        self.assertEqual(result.returncode, 1, result.stderr)
        log = json.loads(result.stdout)
        self.assertEqual((log["version"], len(log["runs"])), ("2.1.0", 1))
        self.assertIn("sarif-2.1.0", log["$schema"])
        driver = log["runs"][0]["tool"]["driver"]
        self.assertEqual(driver["name"], "vnlint")
        rules = driver["rules"]
        ids = [rule["id"] for rule in rules]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertTrue(all(rule["shortDescription"]["text"] for rule in rules))
        found = []
        for result in log["runs"][0]["results"]:
            self.assertEqual(rules[result["ruleIndex"]]["id"], result["ruleId"])
            self.assertTrue(result["message"]["text"])
            location = result["locations"][0]["physicalLocation"]
            self.assertEqual(location["artifactLocation"]["uri"], "my%20kit/setup.inf")
            found.append((location["region"]["startLine"], result["level"], result["ruleId"],
                          "suppressions" in result))
        self.assertEqual(found, [(5, "warning", "unknown-config-key", False), (11, "warning", "rencopy-target", True),
                                 (13, "error", "unknown-command", False)])

    def test_every_rule_a_check_reports_is_listed(self):
        code, out, _ = run("--format", "sarif", self.write(script(*PAIR)))
        listed = {rule["id"] for rule in json.loads(out)["runs"][0]["tool"]["driver"]["rules"]}
        reported = {rule for _, _, expected, _ in CASES.values() for _, _, rule in expected}
        reported |= {rule for _, _, rule, _, _ in MESSAGES}
        self.assertLessEqual(reported | {"read", "encoding", "missing-file"}, listed)


if __name__ == "__main__":
    unittest.main()
