"""Writes the seeds of a text parser's fuzz target. Usage: text_seeds.py KIND FOLDER."""
import sys
from pathlib import Path

SEEDS = {
    "trust_list": [
        b"/* trusted roots */\r\n[VER]\r\n8\r\n[ORG]\r\n  Varnex, Inc.\t\r\n// note\r\n[SER]\r\n0A1b\r\n"
        b"[SHA]\r\n00112233445566778899AABBCCDDEEFF0a1b2c3d\r\n",
        b"[VER]\n4294967295\n[SHA]\n",
        b"stray\n\n  [ VER ]  \n 8 \n*/\n[ORG]\n",
    ],
    "variable_text": [
        b"%APPDIR%\\Bin\0%APPDIR%\0C:\\Product",
        b"C:\\%A%\\%B%\0%A%\0%B%%B%\0%B%\0x",
        b"$reg$key=Software\\Varnex:name=InstallDir",
        b"$REG$KEY=Software:OFSNAME=Secret",
        b"$default$:value=C:\\Temp:more",
    ],
    "version_compare": [
        b".2.0.0.0\x001.5.0.0",
        b".1.2.3\x001.2.3.4",
        b",10,0,1,2\x0010,0,1,2",
        b".1.x.0\x001.0.0",
    ],
    "profile_text": [
        b"C:\\a\\b.dll=0\0C:\\t.exe=2,/opt=a=b /q\0C:\\dir=x\\f.dll=1\0bare\0",
        b"C:\\a=1\\b=0\0C:\\A=1\\B=2\0=0\0C:\\x=y=z\0",
    ],
}

kind, folder = sys.argv[1], Path(sys.argv[2])
for number, seed in enumerate(SEEDS[kind]):
    (folder / f"seed{number}").write_bytes(seed)
