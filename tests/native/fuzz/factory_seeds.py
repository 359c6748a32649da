"""Seeds of fuzz_factory_text: target paths, environment references, AddReg flags and manifests."""
import sys
from pathlib import Path

SEEDS = [
    rb"C:\Program Files (x86)\Common Files\Varnex",
    rb"C:\Program Files\Varnex\TEMP\x",
    rb"C:\Documents and Settings\UserName\Application Data\V",
    rb"C:\WindowsApps",
    rb"%ProgramFiles%\Varnex;%%%appdata%\x%",
    b"0x10008",
    b"0x00020001",
    b"\n[product.cab]\na.dll\n  b.dll  \r\n; note\n[other.cab]\n",
]

folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
for number, seed in enumerate(SEEDS):
    (folder / f"seed{number}").write_bytes(seed)
