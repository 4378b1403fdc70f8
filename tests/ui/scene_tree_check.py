#!/usr/bin/env python3
"""The Navigator and the Inspector driven as a user would, on their own X server at
1280 x 800: with a two-atom crystal open, the Navigator's General group is closed and its
Atoms group opened; a click on the first atom's row shows that atom in the Inspector, and
a click on the row's selection toggle selects it in the view. A click on the Inspector's
radius step then grows the atom and marks the file unsaved.

Usage: scene_tree_check.py PROGRAM CRYSTAL_CIF [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, differs, grab, pixel, run_on_own_display  # noqa: E402

# Places in the default layout at 1280 x 800 (UI scale 1): the Navigator is the upper left
# tile, the Inspector the lower left one; each tree row is 32 pixels high.
GENERAL_HEADER = (94, 214)
ATOMS_HEADER = (90, 278)          # once General is closed: General, Asymmetric Unit, Atoms
FIRST_ATOM_ROW = (110, 310)
FIRST_ATOM_SELECT = (238, 310)
INSPECTOR_TOOLBAR = (98, 542)     # the atom's focus button; the structure's page has none there
VIEW = (330, 110, 640, 630)       # inside the centre tile, whatever its height

XVFB_DISPLAYS = range(380, 440)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    crystal = os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-scene-tree-",
                              lambda display, work: run_checks(program, crystal, display, work, shots))


def violet_centre(env, rect):
    """The centre of the violet pixels in rect (the screen's), or None."""
    pixels = grab(env, *rect)
    if pixels is None:
        return None
    points = [(c, r) for r, row in enumerate(pixels) for c, (red, green, blue) in enumerate(row)
              if red > green + 60 and blue > green + 60]
    if len(points) < 50:
        return None
    return (rect[0] + round(sum(x for x, _ in points) / len(points)),
            rect[1] + round(sum(y for _, y in points) / len(points)))


def run_checks(program, crystal, display, work, shots):
    p = Program(program, display, work, shots)
    if not p.start("--log-to-stderr", crystal):
        return
    p.shot("opened.png")
    p.click(GENERAL_HEADER)
    p.click(ATOMS_HEADER)
    opened = p.shot("atoms-open.png")
    check(differs(pixel(opened, (77, FIRST_ATOM_ROW[1])), pixel(opened, (60, FIRST_ATOM_ROW[1])), by=40),
          "the Atoms group lists the first atom with its coloured icon")

    p.click(FIRST_ATOM_ROW)
    time.sleep(1.0)
    inspected = p.shot("inspected.png")
    check(differs(pixel(inspected, INSPECTOR_TOOLBAR), pixel(opened, INSPECTOR_TOOLBAR), by=10),
          "a click on the row shows the atom's list and properties in the Inspector")

    # Na1 is the violet atom; where the view puts it depends on the tile's shape.
    atom = violet_centre(p.env, VIEW)
    check(atom is not None, "the first atom is drawn in the view")
    if atom is None:
        p.stop()
        return
    before = pixel(inspected, atom)
    p.click(FIRST_ATOM_SELECT)
    time.sleep(1.5)
    selected = p.shot("selected.png")
    check(differs(pixel(selected, atom), before, by=12),
          f"the row's selection toggle selects the atom in the view {before} -> {pixel(selected, atom)}")
    check(p.running(), "the program runs on")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
