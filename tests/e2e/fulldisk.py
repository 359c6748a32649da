"""A folder of a Wine machine on a disk of its own that is nearly full: a small tmpfs mounted over it
(the machines run as root) that holds what the folder held, a filler file, and the free bytes asked
for. When the disk goes, the folder holds what the run left in it."""
import os
import shutil
import subprocess
import tempfile
from contextlib import contextmanager
from pathlib import Path

FILLER = "vnfiller.bin"
PAGE = 4096


def _pages(folder):
    """Bytes a tmpfs needs for the files under the folder (whole pages)."""
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += -(-os.path.getsize(os.path.join(root, name)) // PAGE) * PAGE
    return total


def _replace_contents(folder, source):
    for entry in list(folder.iterdir()):
        if entry.is_dir() and not entry.is_symlink():
            shutil.rmtree(entry)
        else:
            entry.unlink()
    shutil.copytree(source, folder, symlinks=True, dirs_exist_ok=True)


@contextmanager
def nearly_full(folder, free):
    """The folder (a Path, created when missing) on a disk with free bytes left."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as keep:
        saved = Path(keep) / "before"
        shutil.copytree(folder, saved, symlinks=True)
        size = _pages(saved) + free + 64 * PAGE
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)], check=True)
        try:
            shutil.copytree(saved, folder, symlinks=True, dirs_exist_ok=True)
            disk = os.statvfs(folder)
            with open(folder / FILLER, "wb") as filler:
                filler.write(bytes(max(0, disk.f_bavail * disk.f_frsize - free)))
            yield folder
        finally:
            (folder / FILLER).unlink(missing_ok=True)
            after = Path(keep) / "after"
            shutil.copytree(folder, after, symlinks=True)
            # A program of the machine may still hold a file on it (a file in use stays in use).
            subprocess.run(["umount", "-l", str(folder)], check=True)
            _replace_contents(folder, after)
