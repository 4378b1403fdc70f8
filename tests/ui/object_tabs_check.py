#!/usr/bin/env python3
"""The Inspector's object tabs driven as a user would, on their own X server at
1280 x 800: with the showcase document open (a structure with every kind of object), the
Navigator's General group is closed and its Bonds group opened; a click on the first bond
shows the bond's tab in the Inspector, and a click on its Fragments "+" button steps the
number and marks the file unsaved.

Usage: object_tabs_check.py PROGRAM SHOWCASE [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, differs, grab, run_on_own_display  # noqa: E402

# Places in the default layout at 1280 x 800 (UI scale 1): the Navigator is the upper left
# tile, the Inspector the lower left one; each tree row is 32 pixels high.
GENERAL_HEADER = (94, 214)
BONDS_HEADER = (90, 342)          # once General is closed: General, Asymmetric Unit, Atoms,
FIRST_BOND_ROW = (120, 374)       # Atom Types, Bonds
INSPECTOR_TOP = (40, 436, 260, 60)     # the structure's title, then the list of bonds
INSPECTOR_MIDDLE = (150, 650)
FRAGMENTS_FIELD = (146, 672, 60, 20)   # once the Inspector is scrolled to its end
FRAGMENTS_PLUS = (248, 682)
FILE_TAB_MARK = (160, 48, 30, 16)      # right of the file name: the unsaved dot

XVFB_DISPLAYS = range(440, 500)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    showcase = os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-object-tabs-",
                              lambda display, work: run_checks(program, showcase, display, work, shots))


def changed(before, after):
    """True when any pixel of two grabs of the same place differs clearly."""
    return before is not None and after is not None and any(
        differs(a, b, by=40) for row_a, row_b in zip(before, after) for a, b in zip(row_a, row_b))


def run_checks(program, showcase, display, work, shots):
    p = Program(program, display, work, shots)
    if not p.start("--log-to-stderr", showcase):
        return
    p.shot("opened.png")
    before_page = grab(p.env, *INSPECTOR_TOP)
    p.click(GENERAL_HEADER)
    p.click(BONDS_HEADER)
    p.click(FIRST_BOND_ROW)
    time.sleep(1.0)
    p.shot("bond.png")
    check(changed(before_page, grab(p.env, *INSPECTOR_TOP)),
          "a click on the bond's row shows the bond's list and tab in the Inspector")

    # The Style section is below the fold: the Inspector scrolls to it.
    p.hover(INSPECTOR_MIDDLE)
    for _ in range(10):
        p.xdo("click", 5)
        time.sleep(0.05)
    time.sleep(0.8)
    before_field = grab(p.env, *FRAGMENTS_FIELD)
    before_mark = grab(p.env, *FILE_TAB_MARK)
    p.shot("bond-style.png")
    p.click(FRAGMENTS_PLUS)
    time.sleep(1.0)
    p.shot("bond-fragments.png")
    check(changed(before_field, grab(p.env, *FRAGMENTS_FIELD)), "the Fragments \"+\" button steps the number")
    check(changed(before_mark, grab(p.env, *FILE_TAB_MARK)), "the edit marks the file unsaved on its tab")
    check(p.running(), "the program runs on")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
