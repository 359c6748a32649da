"""What every benchmark sets before it imports the end-to-end harness: the build tree (BUILD_DIR, default
build/ in the checkout) and the engine in it."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
os.environ.setdefault("VN_BUILD", str(BUILD))
os.environ.setdefault("VN_EXE", str(BUILD / "vninst.exe"))
os.environ.setdefault("VN_SOURCE", str(ROOT))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
