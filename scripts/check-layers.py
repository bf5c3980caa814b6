#!/usr/bin/env python3
"""Fails when a file includes a folder its layer may not reach.

core/: base <- model <- platform <- settings <- l10n <- db <- rc <- telemetry <- server <- remotes
       <- jobs <- files <- mounts <- compare (a folder includes its own and earlier ones); no widgets.
gui/:  platform <- widgets <- dialogs <- picker are shared by the features; a feature folder
       (explorer, jobs, compare, mounts, remotes, connections ...) includes core, the shared gui
       folders and itself, never another feature; shell includes all of gui; app includes all.
tests/core may reach only core and the core fixtures; gui tests may use app/ to start the
program's own wiring.
"""
import os
import re
import sys

CORE = ["base", "model", "platform", "settings", "l10n", "db", "rc", "telemetry",
        "server", "remotes", "jobs", "files", "mounts", "compare"]
GUI_SHARED = ["platform", "widgets", "dialogs", "picker"]
WIDGET_HEADERS = re.compile(r"#include <(QtWidgets/|QWidget|QApplication|QDialog|QLabel|"
                            r"QPushButton|QMainWindow|QSystemTrayIcon|QStyle|QMenu|QAction)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    """(kind, rank-or-name) of a path relative to the repository root."""
    parts = path.split("/")
    if parts[0] == "src":
        area, folder = parts[1], parts[2] if len(parts) > 3 else ""
        if area == "core":
            if folder not in CORE:
                return ("unknown", path)
            return ("core", CORE.index(folder))
        if area == "gui":
            if folder in GUI_SHARED:
                return ("gui", GUI_SHARED.index(folder))
            if folder == "shell":
                return ("shell", None)
            return ("feature", folder)
        if area == "app":
            return ("app", None)
        return ("unknown", path)
    if parts[0] == "tests":
        if parts[1] == "support":
            gui = parts[2] in ("gui", "e2e_probe")
            return ("support-gui", None) if gui else ("support-core", None)
        return ("test-" + parts[1], None)
    return ("unknown", path)


def allowed(src, dst):
    a, b = layer(src), layer(dst)
    if a[0] == "unknown" or b[0] == "unknown":
        return False
    if a[0] in ("app", "test-app", "test-e2e", "test-gallery", "support-gui"):
        return b[0] != "test-core" or a == b
    if a[0] in ("support-core", "test-core"):
        return b[0] in ("core", "support-core") or a == b
    if a[0] == "test-gui":
        return b[0] != "test-core"
    if b[0] == "core":
        return a[0] != "core" or b[1] <= a[1]
    if a[0] == "core":
        return False
    if b[0] in ("app", "support-core", "support-gui") or b[0].startswith("test-"):
        return False
    if a[0] == "shell":
        return True
    if b[0] == "gui":
        return a[0] != "gui" or b[1] <= a[1]
    if a[0] == "feature":
        return b == a
    return False


def resolve(root, source, target):
    for candidate in (os.path.join("src", target), os.path.join("tests", target),
                      os.path.join(os.path.dirname(source), target)):
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    for top in ("src", "tests"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                source = os.path.relpath(os.path.join(folder, name), root)
                kind = layer(source)[0]
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if kind in ("core", "support-core", "test-core") and WIDGET_HEADERS.match(line):
                            problems.append(f"{source}:{number}: widgets in the core: {line.strip()}")
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, source, m.group(1))
                        if target and target != source and not allowed(source, target):
                            problems.append(f"{source}:{number}: may not include {target}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) cross the layers (see scripts/check-layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
