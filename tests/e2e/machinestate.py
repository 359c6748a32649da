"""What a machine holds once the engine's runs and restarts are over, in a form two machines can be
compared by: the files outside Windows' own folders, the values of the engine's and the products'
registry keys in both views, the cleanup services and pending renames, and the machine-wide cleanup
list. Names the engine draws at random are replaced by what they stand for."""
import hashlib
import re
from collections import Counter
from dataclasses import dataclass, field

INSTALLER = r"C:\Program Files (x86)\Common Files\Varnex\Installer"
CLEANUP_INI = INSTALLER + r"\cleanup.ini"

# Folders of drive C: that are Windows' and Wine's own, and the logs, which every run makes longer.
UNWATCHED = ("windows", "users/root/appdata", "programdata/varnex/vnlogs")
# Registry keys (below HKLM) whose values are the machine's state for the engine: its settings, the
# shared modules and packages, the machine switches; the cleanup services, the restart's renames and
# the Run key that a service may use. The log rotation state under Installer\Logs grows with each run.
WATCHED_KEYS = (r"Software\Varnex", r"Software\VarnexInstaller", r"System\CurrentControlSet\Services",
                r"System\CurrentControlSet\Control\Session Manager",
                r"Software\Microsoft\Windows\CurrentVersion\Run")
UNWATCHED_KEYS = (r"software\varnex\installer\logs",)

# Names drawn at random: the run's working folder, the cleanup service's folder, a run's private list,
# the list a service took over, the file waiting beside one in use.
RANDOM_NAMES = (
    (re.compile(r"(?i)(program files \(x86\)[\\/]varnex[\\/]temp[\\/])[^\\/]+"), r"\1<working folder>"),
    (re.compile(r"(?i)vninsttemp\d+"), "VnInstTemp<random>"),
    (re.compile(r"(?i)\d+vninstcleanup"), "<random>vninstcleanup"),
    (re.compile(r"\(\d{10,}\)"), "(<random>)"),
    (re.compile(r"(?i)\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}\.ini"), "<run list>.ini"),
    (re.compile(r"(?i)\d{5}cleanup\.ini"), "<taken over list>.ini"),
    (re.compile(r"(?i)vni[0-9a-f]+\.tmp"), "vni<random>.tmp"),
)


def normalise(text):
    for pattern, replacement in RANDOM_NAMES:
        text = pattern.sub(replacement, text)
    return text


def parse_list(text):
    """Section -> {item: kind} of a cleanup list; AssertionError for a line that is neither a section
    nor an entry. Items may hold '=': the kind is what follows the last '='."""
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
            continue
        assert current is not None and "=" in line, f"not a line of a list: {line!r}"
        item, kind = line.rsplit("=", 1)
        current[item] = kind
    return sections


def read_list(machine, path=CLEANUP_INI):
    """The list's sections, {} when there is none."""
    file = machine.unix_path(path)
    return parse_list(file.read_text(encoding="latin-1")) if file.exists() else {}


def effective_entries(machine, sections):
    """The entries of a list that would do something at the restart, as a set of (section, item, kind)
    with random names replaced: programs to run, and items that exist. An entry for an item that is
    gone already changes nothing, whichever run recorded it."""
    return {(section, normalise(item).lower(), kind)
            for section, items in sections.items() for item, kind in items.items()
            if kind.startswith("2") or (item[1:3] == ":\\" and machine.unix_path(item).exists())}


def files_of(machine):
    """Multiset of (path, content digest or '<folder>') of drive C: outside the unwatched folders."""
    found = Counter()
    root = machine.drive_c
    for path in root.rglob("*"):
        relative = path.relative_to(root).as_posix()
        if any(relative.lower() == top or relative.lower().startswith(top + "/") for top in UNWATCHED):
            continue
        if path.is_symlink():
            content = "<link>"
        elif path.is_dir():
            content = "<folder>"
        else:
            content = hashlib.sha1(path.read_bytes()).hexdigest()[:12]
        found[(normalise(relative).lower(), content)] += 1
    return found


def _registry_lines(path):
    """(key, value name, data) of every value of a Wine registry file; continued lines joined."""
    key, pending = None, ""
    for line in path.read_text(encoding="latin-1").splitlines():
        if pending:
            line, pending = pending + line.strip(), ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("["):
            key = line[1:line.rindex("]")].replace("\\\\", "\\")
        elif key is not None and (line.startswith('"') or line.startswith("@=")):
            if line.startswith("@="):
                name, data = "@", line[2:]
            else:
                end = line.index('"=', 1)
                name, data = line[1:end], line[end + 2:]
            yield key, name, data


def registry_values(machine, keys):
    """Multiset of (view, key, value name, data) below the keys (HKLM paths without "HKLM\\") in both
    views, random names replaced, read from the registry file of a machine that is off."""
    found = Counter()
    wanted = [key.lower() for key in keys]
    for key, name, data in _registry_lines(machine.prefix / "system.reg"):
        lowered = key.lower()
        view, path = (32, lowered[len("software\\wow6432node\\"):]) \
            if lowered.startswith("software\\wow6432node\\") else (64, lowered)
        if view == 32:
            path = "software\\" + path
        if _is_watched(path, wanted):
            found[(view, normalise(path), name.lower(), normalise(data).lower())] += 1
    return found


def _is_watched(path, wanted):
    if any(path.startswith(skip) for skip in UNWATCHED_KEYS):
        return False
    if path.startswith("system\\currentcontrolset\\services\\"):
        # Of the services only the engine's own cleanup services.
        return "vninstcleanup" in path
    if path == "system\\currentcontrolset\\control\\session manager":
        return True
    return any(path == w or path.startswith(w + "\\") for w in wanted)


def _count(things):
    return sum(things.values()) if isinstance(things, Counter) else len(things)


@dataclass
class MachineState:
    files: Counter = field(default_factory=Counter)
    registry: Counter = field(default_factory=Counter)
    cleanup_list: set = field(default_factory=set)

    def differences(self, expected, limit=6):
        """What differs from the expected state, a line per kind of thing with at most limit items."""
        found = []
        for name in ("files", "registry", "cleanup_list"):
            mine, theirs = getattr(self, name), getattr(expected, name)
            missing, extra = theirs - mine, mine - theirs
            if missing or extra:
                found.append(f"{name}: missing {_count(missing)} {sorted(missing)[:limit]}, "
                             f"extra {_count(extra)} {sorted(extra)[:limit]}")
        return found


def capture(machine, product_keys=()):
    """The state of a machine that is off (its registry files are whole only then); product_keys:
    the products' keys below HKLM."""
    return MachineState(files=files_of(machine),
                        registry=registry_values(machine, WATCHED_KEYS + tuple(product_keys)),
                        cleanup_list=effective_entries(machine, read_list(machine)))
