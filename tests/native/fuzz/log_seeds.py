"""Seeds of the log reader's fuzz target: a run's frame, a script's run with a failure, a cleanup run and
a framework file, in the forms the engine writes them (the first byte chooses the files, see
LogReaderFuzz.cpp)."""
import sys
from pathlib import Path

STAMP = "12/13/2026 03:35:45 PM"
COMMON = "".join(f"{STAMP} -- {text}\r\n" for text in (
    "", "--------> Installer Invoked <--------", "Installer Version: 1,0,0,0",
    "Installer Path: C:\\kit\\vninst.exe", "Installer Command line: /install C:\\kit\\s.inf",
    "Installer returns 3", "<-------------- Installer Exits"))
SCRIPT = "".join(f"{STAMP} [s.inf, {{A}}] -- {text}\r\n" for text in (
    "In CInfFile::Run()", "..Processing section [Install_NT]",
    "..Trying to execute command updatedirids under the main section [Ids]", "..Browsing section [Ids]",
    "..Entry is 0=C:\\x or just 0. Calling handler", "(Error) Inf specifies an invalid dirid",
    "..Handler returned: 87", "CInfFile::_BrowseSection() returns 87", "CInfFile::_ExecuteMain() returns 87",
    "(Error) Failed_Inf:s.inf[Ids-0]", "REBOOT REQUIRED: x", "CInfFile::Run() returning 3"))
CLEANUP = "".join(f"{STAMP} -- {text}\r\n" for text in (
    "In CCleanUp::CleanUp()", "..Processing section entry: C:\\a=1",
    "..Successfully created entry C:\\b=0 under section [{A}] in file c.ini", "CCleanUp::CleanUp() returns 0"))
FRAMEWORK = b"\xff\xfe" + f"{STAMP}$ -- (Error)$ [PID:  812 TID: 4410]$ [Loader.cpp:   77]$ lost\r\n".encode("utf-16-le")


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    (out / "common").write_bytes(b"\x00" + COMMON.encode())
    (out / "script").write_bytes(b"\x01" + SCRIPT.encode())
    (out / "all").write_bytes(b"\x03" + (COMMON + SCRIPT + CLEANUP).encode() + FRAMEWORK)
    (out / "framework").write_bytes(b"\x0c" + FRAMEWORK)


if __name__ == "__main__":
    main(sys.argv[1])
