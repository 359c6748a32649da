"""The pages a maintainer reads stay true to the tree: every repository path docs/maintainers.md names
exists, and every relative link of the README, docs/ and the benchmark history reaches a file (and, for
a page, the heading it names)."""
import os
import re
import unittest
from pathlib import Path

ROOT = Path(os.environ.get("VN_SOURCE", Path(__file__).resolve().parents[2]))
MAP = ROOT / "docs" / "maintainers.md"
LINKED_PAGES = [ROOT / "README.md", ROOT / "bench" / "HISTORY.md", *sorted((ROOT / "docs").glob("*.md"))]

# A path in backticks: no spaces or placeholders, at least one folder.
PATH = re.compile(r"`([\w.-]+(?:/[\w.-]+)+/?)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+\s+(.*?)\s*$", re.M)
FENCE = re.compile(r"^```.*?^```$", re.M | re.S)


def named_paths(text):
    return sorted(set(PATH.findall(text)))


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = heading.replace("`", "").lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors_of(page):
    seen = {}
    for heading in HEADING.findall(FENCE.sub("", page.read_text(encoding="utf-8"))):
        name = anchor(heading)
        count = seen.get(name, 0)
        seen[name] = count + 1
        yield name if count == 0 else f"{name}-{count}"


def broken_links(page):
    broken = []
    for target in LINK.findall(page.read_text(encoding="utf-8")):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, fragment = target.partition("#")
        resolved = (page.parent / file).resolve() if file else page
        if not resolved.exists():
            broken.append(f"{target}: no such file")
        elif fragment and resolved.suffix == ".md" and fragment not in set(anchors_of(resolved)):
            broken.append(f"{target}: no such heading")
    return broken


class MaintainersMap(unittest.TestCase):
    def test_every_path_the_map_names_exists(self):
        paths = named_paths(MAP.read_text(encoding="utf-8"))
        # The map names dozens; a handful would mean the pattern stopped finding them.
        self.assertGreater(len(paths), 40)
        missing = [p for p in paths if not ((ROOT / p).is_dir() if p.endswith("/") else (ROOT / p).exists())]
        self.assertEqual(missing, [], "docs/maintainers.md names paths the tree does not have")


class Links(unittest.TestCase):
    def test_every_relative_link_resolves(self):
        for page in LINKED_PAGES:
            with self.subTest(page=str(page.relative_to(ROOT))):
                self.assertEqual(broken_links(page), [])


if __name__ == "__main__":
    unittest.main()
