#!/usr/bin/env python3
"""The Inspector's structure-wide pages driven as a user would, on their own X server at
1280 x 800: with a four-atom crystal open, a click on the Navigator's Styles row shows the
style page; a click near the right end of its Atoms slider grows every atom in the view in
the same frame and marks the file unsaved; a click on the Unit Cell row then shows the
cell's page.

Usage: inspector_tabs_check.py PROGRAM CRYSTAL_CIF [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, grab, run_on_own_display, wait_for_change, wait_for_screen  # noqa: E402

# Places in the default layout at 1280 x 800 (UI scale 1): the Navigator's General group
# lists Structure, Styles and Unit Cell; the Inspector is the lower left tile.
STYLES_ROW = (110, 278)
UNIT_CELL_ROW = (118, 310)
INSPECTOR = (40, 430, 260, 360)
ATOMS_SLIDER_END = (255, 648)     # the Scale Factors section's first slider, near 2.0
VIEW = (330, 110, 640, 500)       # above where the slider's tooltip shows
FILE_TAB = (40, 46, 300, 20)

XVFB_DISPLAYS = range(600, 660)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    crystal = os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-inspector-tabs-",
                              lambda display, work: run_checks(program, crystal, display, work, shots))


def dark_pixels(pixels):
    """How many pixels of a grab are as dark as the atoms on the view's light background."""
    return sum(1 for row in pixels or [] for rgb in row if max(rgb) < 110)


def run_checks(program, crystal, display, work, shots):
    p = Program(program, display, work, shots)
    if not p.start("--log-to-stderr", crystal):
        return
    p.shot("opened.png")
    before = grab(p.env, *INSPECTOR)
    p.click(STYLES_ROW)
    check(wait_for_change(p.env, INSPECTOR, before), "a click on Styles shows the style page")
    p.shot("styles.png")

    dark = dark_pixels(grab(p.env, *VIEW))
    tab = grab(p.env, *FILE_TAB)
    p.click(ATOMS_SLIDER_END)
    grown = wait_for_screen(p.env, VIEW, lambda pixels: dark_pixels(pixels) > 2 * dark, timeout=10.0)
    check(dark > 0 and grown, f"the Atoms scale factor of about 2 grows the atoms in the view ({dark} dark pixels before)")
    check(wait_for_change(p.env, FILE_TAB, tab, timeout=10.0), "the edit marks the file unsaved")
    p.shot("atoms-scaled.png")

    styles = grab(p.env, *INSPECTOR)
    p.click(UNIT_CELL_ROW)
    check(wait_for_change(p.env, INSPECTOR, styles), "a click on Unit Cell shows the cell's page")
    p.shot("unit-cell.png")
    check(p.running(), "the program runs on")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
