#!/usr/bin/env python3
"""Checks that the subsystems depend on each other one way only.

protocol -> model -> transport -> session -> app: each folder may use itself and the folders
before it. platform/ and framework/ stand beside that chain: platform/ uses nothing of ours,
framework/ only platform/, and of the chain only app/ uses them. tests/, bench/, fuzz/, tools/ and resources/ (a build-time
generator) may use everything.

Two sources of dependencies are read: the #include lines of every source file of a checked
folder, and the link dependencies of every target that the build defines, as the configuration
wrote them (lines "target <name> <folder>" and "link <name> <dependency>", tab-separated).

Usage: check_layering.py <source root> <links file>
Prints each violation and exits 1 when there is one; exits 2 when the input is unusable.
"""
import os
import re
import sys

CHAIN = ["protocol", "model", "transport", "session", "app"]
BESIDE = ["platform", "framework"]
ALLOWED = {folder: set(CHAIN[: i + 1]) for i, folder in enumerate(CHAIN)}
ALLOWED["app"] |= set(BESIDE)
for folder in BESIDE:
    ALLOWED[folder] = {folder}
ALLOWED["framework"].add("platform")

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".in", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
GENERATOR_EXPRESSION = re.compile(r"\$<[A-Za-z_]+:([^>]*)>")


def allowed_text(folder):
    return ", ".join(f for f in CHAIN + BESIDE if f in ALLOWED[folder])


def top_folders(root):
    return {e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e)) and not e.startswith(".")}


def included_folder(root, folders, source, form, path):
    """The top folder of the tree that an include names, or None for anything else."""
    if form == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(source), path))
        if os.path.isfile(beside):
            rel = os.path.relpath(beside, root)
            if not rel.startswith(".."):
                return rel.split(os.sep)[0]
    first = os.path.normpath(path).split(os.sep)[0]
    return first if first in folders else None


def include_violations(root):
    folders = top_folders(root)
    found = []
    for folder in sorted(ALLOWED):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for directory, subdirs, files in os.walk(base):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.join(directory, name)
                with open(source, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = included_folder(root, folders, source, m.group(1), m.group(2))
                        if target is not None and target not in ALLOWED[folder]:
                            rel = os.path.relpath(source, root)
                            found.append(f"{rel}:{number}: includes {m.group(2)} from {target}/; "
                                         f"{folder}/ may use {allowed_text(folder)}")
    return found


def read_links(path):
    targets, links = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[0] == "target":
                targets[parts[1]] = parts[2].split("/")[0]
            elif len(parts) == 3 and parts[0] == "link":
                links.append((parts[1], parts[2]))
    return targets, links


def dependency_names(dependency):
    """Target names in a link item, also inside generator expressions such as $<LINK_ONLY:x>."""
    inner = GENERATOR_EXPRESSION.findall(dependency)
    names = [n for item in inner for n in re.split(r"[,;]", item)] if inner else [dependency]
    return [n.strip() for n in names if n.strip()]


def link_violations(targets, links):
    found = []
    for target, dependency in links:
        folder = targets.get(target)
        if folder not in ALLOWED:
            continue
        for name in dependency_names(dependency):
            used = targets.get(name)
            if used is not None and used not in ALLOWED[folder]:
                found.append(f"link: {target} ({folder}/) depends on {name} ({used}/); "
                             f"{folder}/ may use {allowed_text(folder)}")
    return found


def main(argv):
    if len(argv) != 3:
        print("usage: check_layering.py <source root> <links file>", file=sys.stderr)
        return 2
    root, links_path = argv[1], argv[2]
    if not os.path.isdir(os.path.join(root, "protocol")):
        print(f"{root}: not the source tree (no protocol/)", file=sys.stderr)
        return 2
    if not os.path.isfile(links_path):
        print(f"{links_path}: no link dependencies written by the configuration", file=sys.stderr)
        return 2
    targets, links = read_links(links_path)
    if "protocol" not in targets.values():
        print(f"{links_path}: no target of protocol/ listed", file=sys.stderr)
        return 2
    found = include_violations(root) + link_violations(targets, links)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} dependencies against the layering")
        return 1
    print(f"layering holds ({len(targets)} targets, {len(links)} link dependencies)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
