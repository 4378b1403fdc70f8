#!/usr/bin/env python3
"""Walks the includes of src/, tests/, bench/ and tools/ against the layer list of the
top CMakeLists.txt and fails when a file includes a header of a higher layer.

A file in src/<layer>/ (or tests/<layer>/, bench/<layer>/) may include headers of its
own layer and of the layers listed before it. Developer tools and the fuzz targets
(tests/fuzz/) may use the core layers; tools/render/ the vulkan layer too, and the
event scripts of vexoral-inspect (tools/inspect/EventScript.cpp) the listeners.
A quoted include is resolved the way the compiler does it: next to the including file
first, then below src/ and (for tests) below tests/.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}


def layer_lists():
    text = (ROOT / "CMakeLists.txt").read_text()
    lists = {}
    for name in ("VX_CORE_LAYERS", "VX_GUI_LAYERS"):
        m = re.search(r"set\(" + name + r"\s+([^)]*)\)", text)
        if not m:
            sys.exit(f"check_layers: {name} not found in CMakeLists.txt")
        lists[name] = m.group(1).split()
    return lists["VX_CORE_LAYERS"], lists["VX_GUI_LAYERS"]


def layer_of(path, tree, order):
    """The layer a file below ROOT/tree belongs to, or None when it sits outside one."""
    try:
        rel = path.relative_to(ROOT / tree)
    except ValueError:
        return None
    if len(rel.parts) < 2:
        return None
    return rel.parts[0] if rel.parts[0] in order else None


def resolve(including, target, trees):
    candidate = including.parent / target
    if candidate.is_file():
        return candidate.resolve()
    for tree in trees:
        candidate = ROOT / tree / target
        if candidate.is_file():
            return candidate.resolve()
    return None


def main():
    core, gui = layer_lists()
    order = {name: i for i, name in enumerate(core + gui)}
    highest_core = len(core) - 1
    problems = []
    checked = 0
    for tree in ("src", "tests", "bench", "tools"):
        base = ROOT / tree
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            if tree == "tools" and path.relative_to(base).parts[0] == "render":
                own, own_name = order["vulkan"], "tools/render"  # the offscreen renderer needs the device
            elif tree == "tools" and path.relative_to(base).as_posix() == "inspect/EventScript.cpp":
                own, own_name = order["listeners"], "tools/inspect/EventScript.cpp"  # --run raises events through the listeners
            elif tree == "tools":
                own, own_name = highest_core, "tools"
            elif tree == "tests" and path.relative_to(base).parts[0] == "fuzz":
                own, own_name = highest_core, "tests/fuzz"  # the fuzz targets build with the core layers only
            else:
                own_name = layer_of(path, tree, order)
                if own_name is None:
                    problems.append(f"{path.relative_to(ROOT)}: not inside a layer folder of {tree}/")
                    continue
                own = order[own_name]
            search = ("src", "tests") if tree == "tests" else ("src",)
            for m in INCLUDE.finditer(path.read_text(errors="replace")):
                target = m.group(1)
                found = resolve(path, target, search)
                if found is None:
                    continue  # a generated header or one of a package
                for t in ("src", "tests", "bench"):
                    used = layer_of(found, t, order)
                    if used is not None:
                        break
                else:
                    continue
                checked += 1
                if order[used] > own:
                    line = path.read_text(errors="replace").count("\n", 0, m.start()) + 1
                    problems.append(f"{path.relative_to(ROOT)}:{line}: {own_name} includes \"{target}\""
                                    f" of the higher layer {used}")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer order "
              f"({' < '.join(core + gui)})")
        return 1
    print(f"check_layers: {checked} includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
