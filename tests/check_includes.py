#!/usr/bin/env python3
"""Every #include "..." stays within the links CMake declares.

A target may include a header of its own or of a library it links, directly
or through that library's PUBLIC and INTERFACE links: exactly what its link
line gives it. A shared include folder (every platform room is included from
platform/) lets the compiler find any room's header, so only this check sees
a room reaching into one it does not link.

A header belongs to the library that compiles the source of the same name
beside it, else to the library declared in the header's own folder (the
folder of its CMakeLists.txt); a header of neither kind (a test's helper) is
part of whoever includes it. Every file a target compiles is followed
through its includes, as the compiler sees them, so a library header that
includes what its library links only PRIVATE fails in the targets that
include it.

    check_includes.py BUILD/target_manifest.txt SOURCE_DIR   # the manifest: written by configuring
    check_includes.py --self-test                   # planted violations must fail
"""

import os
import re
import sys
import tempfile

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "INTERFACE_LIBRARY"}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")
HEADER_SUFFIXES = (".h", ".hh", ".hpp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_manifest(path):
    """name -> {property: value}; list properties as lists."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, prop, value = line.split("\t", 2)
            targets.setdefault(name, {})[prop] = value
    for props in targets.values():
        for key in ("SOURCES", "INCLUDE_DIRECTORIES", "INTERFACE_INCLUDE_DIRECTORIES",
                    "LINK_LIBRARIES", "INTERFACE_LINK_LIBRARIES"):
            props[key] = [v for v in props.get(key, "").split(";") if v]
    return targets


def plain(entry):
    """A list entry without $<BUILD_INTERFACE:...>; None for other expressions."""
    m = re.fullmatch(r"\$<BUILD_INTERFACE:(.*)>", entry)
    if m:
        return m.group(1)
    return None if entry.startswith("$<") else entry


class Build:
    def __init__(self, targets):
        self.targets = targets
        self.by_stem = {}     # source path without suffix -> library
        self.by_folder = {}   # folder of a CMakeLists.txt -> libraries declared there
        for name, props in targets.items():
            if props["TYPE"] not in LIBRARY_TYPES:
                continue
            self.by_folder.setdefault(os.path.normpath(props["SOURCE_DIR"]), []).append(name)
            for source in self.sources(name):
                self.by_stem[os.path.splitext(source)[0]] = name
        # An object library compiling a library's sources again (with other
        # flags) stands for that library, with its links.
        self.stands_for = {}
        for name, props in targets.items():
            if props["TYPE"] == "OBJECT_LIBRARY":
                mine = set(self.sources(name))
                self.stands_for[name] = [lib for lib in targets if targets[lib]["TYPE"] in LIBRARY_TYPES
                                         and mine & set(self.sources(lib))]
        self._allowed = {}

    def sources(self, name):
        props = self.targets[name]
        out = []
        for s in props["SOURCES"]:
            s = plain(s)
            if s is None or not s.endswith(SOURCE_SUFFIXES):
                continue
            out.append(os.path.normpath(os.path.join(props["SOURCE_DIR"], s)))
        return out

    def interface_links(self, name):
        return [p for p in map(plain, self.targets[name]["INTERFACE_LINK_LIBRARIES"]) if p in self.targets]

    def allowed(self, name):
        """The target and every library its link line gives it, in link order."""
        if name not in self._allowed:
            props = self.targets[name]
            if props["TYPE"] == "INTERFACE_LIBRARY":
                first = self.interface_links(name)
            else:
                first = [p for p in map(plain, props["LINK_LIBRARIES"]) if p in self.targets]
            for lib in self.stands_for.get(name, []):
                first += [lib] + [p for p in map(plain, self.targets[lib]["LINK_LIBRARIES"]) if p in self.targets]
            order, queue = [name], list(first)
            while queue:
                lib = queue.pop(0)
                if lib in order:
                    continue
                order.append(lib)
                queue.extend(self.interface_links(lib) + self.stands_for.get(lib, []))
            self._allowed[name] = order
        return self._allowed[name]

    def include_dirs(self, name):
        own = "INTERFACE_INCLUDE_DIRECTORIES" if self.targets[name]["TYPE"] == "INTERFACE_LIBRARY" \
            else "INCLUDE_DIRECTORIES"
        dirs = [plain(d) for d in self.targets[name][own]]
        for lib in self.allowed(name)[1:]:
            dirs += [plain(d) for d in self.targets[lib]["INTERFACE_INCLUDE_DIRECTORIES"]]
        seen = []
        for d in dirs:
            if d and d not in seen:
                seen.append(d)
        return seen

    def owner(self, header):
        """The library a header belongs to; None for a loose one."""
        if header.endswith(HEADER_SUFFIXES):
            lib = self.by_stem.get(os.path.splitext(header)[0])
            if lib:
                return lib
        libs = self.by_folder.get(os.path.dirname(header), [])
        if len(libs) > 1:
            return "|".join(sorted(libs))   # no single owner: never linked, always reported
        return libs[0] if libs else None


def check(targets, root):
    """Messages for every include that crosses an undeclared edge."""
    build = Build(targets)
    every_dir = sorted({plain(d) for t in targets for d in
                        targets[t]["INCLUDE_DIRECTORIES"] + targets[t]["INTERFACE_INCLUDE_DIRECTORIES"]
                        if plain(d)})
    problems = {}
    root = os.path.abspath(root) + os.sep
    for name in sorted(targets):
        if targets[name]["TYPE"] == "UTILITY":
            continue
        allowed = set(build.allowed(name))
        dirs = build.include_dirs(name)
        todo = [s for s in build.sources(name) if os.path.isfile(s)]
        seen = set(todo)
        while todo:
            path = todo.pop()
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE_LINE.findall(text):
                where = os.path.relpath(path, root)
                candidates = [os.path.dirname(path)] + dirs
                found = next((os.path.normpath(os.path.join(d, included)) for d in candidates
                              if os.path.isfile(os.path.join(d, included))), None)
                if found is None:
                    hidden = next((d for d in every_dir if os.path.isfile(os.path.join(d, included))), None)
                    why = "which is not on the include path of" if hidden else "found on no include path of"
                    problems.setdefault((where, included, why), set()).add(name)
                    continue
                if not found.startswith(root):
                    continue   # a system header written with quotes
                lib = build.owner(found)
                if lib is not None and lib not in allowed:
                    problems.setdefault((where, included, f"a header of {lib}, not linked by"), set()).add(name)
                if found not in seen:
                    seen.add(found)
                    todo.append(found)
    return [f'{where}: includes "{included}", {why} {", ".join(sorted(users))}'
            for (where, included, why), users in sorted(problems.items())]


def self_test():
    """A small tree with one planted violation a case; the clean case passes.
    alpha's sources are compiled a second time by an object library linking
    alpha, which may use all that alpha links."""
    tree = {
        "alpha/alpha.cpp": '#include "alpha/alpha.h"\n',
        "alpha/alpha.h": '#include "beta/beta.h"\n',
        "beta/beta.cpp": '#include "beta/beta.h"\n',
        "beta/beta.h": "int beta();\n",
        "prog/main.cpp": '#include "helper.h"\n',
    }

    def library(name, link, visibility):
        rows = [(name, "TYPE", "STATIC_LIBRARY"), (name, "SOURCE_DIR", name),
                (name, "SOURCES", name + ".cpp"), (name, "INCLUDE_DIRECTORIES", "."),
                (name, "INTERFACE_INCLUDE_DIRECTORIES", ".")]
        if link:
            rows.append((name, "LINK_LIBRARIES", link))
            rows.append((name, "INTERFACE_LINK_LIBRARIES",
                         link if visibility == "PUBLIC" else f"$<LINK_ONLY:{link}>"))
        return rows

    # (what is planted, alpha's link to beta, the program's links, the program's
    # own helper header, the problems expected)
    uses_alpha = '#include "alpha/alpha.h"\n'
    alpha_to_beta = 'alpha/alpha.h: includes "beta/beta.h", a header of beta, not linked by '
    cases = [
        ("nothing: beta comes through alpha's PUBLIC link", "PUBLIC", "alpha", uses_alpha, []),
        ("alpha includes beta without linking it", None, "alpha", uses_alpha,
         [alpha_to_beta + "alpha, alpha_again, prog"]),
        ("alpha's header includes what alpha links PRIVATE", "PRIVATE", "alpha", uses_alpha,
         [alpha_to_beta + "prog"]),
        ("the program's helper includes a library it does not link", "PUBLIC", "beta", uses_alpha,
         ['prog/helper.h: includes "alpha/alpha.h", a header of alpha, not linked by prog']),
        ("an include found on no include path", "PUBLIC", "alpha", '#include "gamma/gamma.h"\n',
         ['prog/helper.h: includes "gamma/gamma.h", found on no include path of prog']),
    ]
    failures = 0
    for what, visibility, prog_links, helper, expect in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in dict(tree, **{"prog/helper.h": helper}).items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(text)
            rows = library("alpha", "beta" if visibility else "", visibility) + library("beta", "", "")
            rows += [("alpha_again", "TYPE", "OBJECT_LIBRARY"), ("alpha_again", "SOURCE_DIR", "alpha"),
                     ("alpha_again", "SOURCES", "alpha.cpp"), ("alpha_again", "LINK_LIBRARIES", "alpha"),
                     ("alpha_again", "INTERFACE_LINK_LIBRARIES", "alpha")]
            rows += [("prog", "TYPE", "EXECUTABLE"), ("prog", "SOURCE_DIR", "prog"),
                     ("prog", "SOURCES", "main.cpp"), ("prog", "LINK_LIBRARIES", prog_links)]
            manifest = os.path.join(root, "manifest.txt")
            with open(manifest, "w") as f:
                for name, prop, value in rows:
                    if prop in ("SOURCE_DIR",) or prop.endswith("INCLUDE_DIRECTORIES"):
                        value = os.path.join(root, value)
                    f.write(f"{name}\t{prop}\t{value}\n")
            problems = check(read_manifest(manifest), root)
        if problems != expect:
            failures += 1
            print(f"self-test: {what}: reported {problems}, expected {expect}")
    print("self-test:", "failed" if failures else f"all {len(cases)} cases as expected")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print("usage: check_includes.py BUILD/target_manifest.txt SOURCE_DIR | --self-test", file=sys.stderr)
        return 2
    targets = read_manifest(argv[1])
    if not targets:
        print(f"check_includes: {argv[1]} names no targets", file=sys.stderr)
        return 1
    problems = check(targets, argv[2])
    for p in problems:
        print("check_includes:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
