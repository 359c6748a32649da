"""Products for the lifecycle suites: a script that places files from a cabinet ("rencopy"), writes a
registry value ("setup" with AddReg), registers a shared package, and at its uninstallation removes
all of that and records its data folders ("delfolders"). A product is staged in C:\\kit before every
run, as a product's setup package would be unpacked again."""
import subprocess
import tempfile
from pathlib import Path

from vnmachine import EXE

INSTALLER = r"C:\Program Files (x86)\Common Files\Varnex\Installer"
INSTALLED_ENGINE = INSTALLER + r"\vninst.exe"
KIT_ENGINE = r"C:\kit\vninst.exe"

SCRIPT = """[Version]
Signature="$Windows NT$"

[installer_config]
AppID={{VNCRASH-{name}}}
VersionToInstall=1.0.0.0
Shared=1

[Install_NT]
Cabs=extractcab
Files=rencopy
Keys=setup

[Uninstall_NT]
Files=rencopy
KeysOff=setup
Data=delfolders

[Cabs]
payload.cab

[Files]
{files}
[Keys]
AddReg=ProductKey

[KeysOff]
DelReg=ProductKey

[ProductKey]
HKLM,Software\\VnCrash\\{name},Installed,,"1.0.0.0"

[Data]
{data}
[Shared_pkg]
VnCrashPkg{name}={folder}
"""


class Product:
    """One product: its name (a letter: its files are in C:\\Products\\<name>), file and data counts."""

    def __init__(self, name, files, data=0):
        self.name, self.files, self.data = name, files, data
        self.folder = rf"C:\Products\{name}"
        self.data_folder = rf"C:\ProgramData\VnCrash\{name}"
        self.app_id = f"{{VNCRASH-{name}}}"
        self.key = rf"HKLM\Software\VnCrash\{name}"
        self.script = rf"C:\kit\{name}.inf"
        self._cabinet = None

    def file_names(self):
        return [f"f{i:04d}.dat" for i in range(self.files)]

    def data_folders(self):
        return [rf"{self.data_folder}\d{i:04d}" for i in range(self.data)]

    def content(self, name):
        return f"{self.name} {name} 1.0.0.0\r\n".encode()

    def script_text(self):
        files = "".join(f"{name}={self.folder}\n" for name in self.file_names())
        data = "".join(f"{folder}=1\n" for folder in self.data_folders())
        return SCRIPT.format(name=self.name, folder=self.folder, files=files, data=data).replace("\n", "\r\n")

    def cabinet(self):
        """The product's payload, made once."""
        if self._cabinet is None:
            self._folder = tempfile.TemporaryDirectory()
            folder = Path(self._folder.name)
            for name in self.file_names():
                (folder / name).write_bytes(self.content(name))
            subprocess.run(["gcab", "-c", "-n", "payload.cab", *self.file_names()], check=True, cwd=folder,
                           stdout=subprocess.DEVNULL)
            self._cabinet = folder / "payload.cab"
        return self._cabinet

    def stage(self, machine, engine=EXE):
        """C:\\kit as the product's setup package holds it."""
        machine.install_kit_file(engine, "vninst.exe")
        machine.install_kit_file(self.cabinet(), "payload.cab")
        machine.unix_path(self.script).write_bytes(self.script_text().encode("latin-1"))

    def make_data(self, machine):
        """What the product gathered while in use: its data folders, each with a file."""
        for folder in self.data_folders():
            path = machine.unix_path(folder)
            path.mkdir(parents=True, exist_ok=True)
            (path / "state.bin").write_bytes(b"data")

    def install_args(self, *flags):
        return (KIT_ENGINE, "/install", self.script, *flags)

    def uninstall_args(self):
        return (INSTALLED_ENGINE, "/uninstall", self.script)

    def installed_file(self, name):
        return rf"{self.folder}\{name}"
