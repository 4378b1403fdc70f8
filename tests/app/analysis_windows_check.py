#!/usr/bin/env python3
"""The analysis windows driven as a user would on their own X server at 1280 x 800: the
CShM and BVS windows pointed at the iron of an octahedral complex through their atom
lists and through the atom's context menu in the view, the CShM copy and save on the clipboard,
the VSA window's table of the iron with its copy and save, the atom list's TSV copy, and the powder pattern
of rock salt from Properties > Powder Pattern with its profile, reflection ticks and the
marker of the family under the mouse.

Usage: analysis_windows_check.py PROGRAM DATA_DIR [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, grab, run_on_own_display, wait_for_change  # noqa: E402

XVFB_DISPLAYS = range(380, 440)

# Places in the default layout at 1280 x 800 (UI scale 1).
CSHM_TAB = (1075, 522)
BVS_TAB = (1008, 522)
VSA_TAB = (1196, 522)
VSA_COPY = (1152, 776)
VSA_SAVE = (1183, 776)
ANALYSIS_COMBO = (1135, 558)
FIRST_ATOM = (1040, 583)
ANALYSIS_TABLE = (1002, 600, 268, 140)
ATOM_COPY = (1225, 186)
PROPERTIES = (431, 20)
POWDER_PATTERN = (460, 164)
CSHM_COPY = (1195, 774)
CSHM_SAVE = (1225, 774)
ATOM_COPY_TSV = (1145, 279)
PLOT = (240, 216, 860, 282)
THIRD_ROW = (400, 666)
# The iron in the view, clear of its bonds, and the "Inspect…" row of its context menu,
# which the screen's bottom edge pushes up.
FE_IN_VIEW = (640, 440)
INSPECT_ROW = (675, 385)


class Run(Program):
    def start(self, *files):
        return super().start("--log-to-stderr", *files)

    def clipboard(self):
        """The clipboard's text as another program sees it, or None."""
        script = "import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get(), end='')"
        try:
            out = subprocess.run([sys.executable, "-c", script], env=self.env, capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            return None
        return out.stdout if out.returncode == 0 else None

    def copy_for_first_atom(self, tab, copy, shot):
        """The clipboard's text after the window of that tab is pointed at the first atom
        through its atom list and its copy button is pressed."""
        self.click(tab)
        check(self.choose_first_atom(), f"choosing Fe1 in the {shot[:-4].upper()} window fills its table")
        self.shot(shot)
        self.click(copy)
        return self.clipboard() or ""

    def choose_first_atom(self):
        before = grab(self.env, *ANALYSIS_TABLE)
        self.click(ANALYSIS_COMBO)
        self.click(FIRST_ATOM)
        return wait_for_change(self.env, ANALYSIS_TABLE, before)


def count(pixels, test):
    return sum(1 for row in pixels or [] for p in row if test(p))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    data = os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-analysis-",
                              lambda display, work: run_checks(program, data, display, work, shots))


def run_checks(program, data, display, work, shots):
    p = Run(program, display, work, shots)
    if not p.start(os.path.join(data, "iron-hexaaqua.xyz")):
        return
    text = p.copy_for_first_atom(CSHM_TAB, CSHM_COPY, "cshm.png")
    lines = text.splitlines()
    check(len(lines) >= 2 and lines[1].split()[:1] == ["OC-6"] and lines[1].split()[2] == "0.000",
          f"the octahedron comes first at 0.000 ({lines[1] if len(lines) > 1 else text!r})")
    check("Fe: O6 (Oh)" in text, f"the donor set reads Fe: O6 (Oh) ({text.splitlines()[-1] if text else ''!r})")
    p.click(CSHM_SAVE)
    check(p.find("Save Shape Measures") is not None, "the CShM window's download button opens the save dialog")
    p.shot("cshm-save.png")
    p.xdo("key", "Escape")
    time.sleep(1)

    p.click(BVS_TAB)
    check(p.choose_first_atom(), "choosing Fe1 in the BVS window fills its table")
    p.shot("bvs.png")

    # The iron sees out only between its six oxygens: a few per cent in eight clusters.
    text = p.copy_for_first_atom(VSA_TAB, VSA_COPY, "vsa.png")
    lines = text.splitlines()
    check(lines[:1] == ["VSA of Fe1 (max. ray distance 5.00 \u00C5, 6765 rays, van der Waals radii)"],
          f"the VSA copy names the atom and the settings ({lines[:1]!r})")
    check(len(lines) == 11 and lines[2].startswith("Total") and lines[10].startswith("Cluster 8"),
          f"and lists the total and eight clusters ({lines[2:3]!r}, {len(lines)} lines)")
    p.click(VSA_SAVE)
    time.sleep(1)
    p.shot("vsa-save.png")
    saved = os.path.join(work, "fe1-vsa.txt")
    check(p.type_into("Save Visible Solid Angles", saved), "the VSA window's download button opens the save dialog")
    for _ in range(50):
        if os.path.exists(saved):
            break
        time.sleep(0.1)
    written = open(saved, encoding="utf-8").read() if os.path.exists(saved) else ""
    check(written == text, f"and saves the copied text ({written[:30]!r})")

    p.click(ATOM_COPY)
    p.click(ATOM_COPY_TSV)
    text = p.clipboard() or ""
    check(text.startswith("atom\tx\ty\tz\nFe1\t0.000\t0.000\t0.000\nO2\t2.000\t0.000\t0.000\n"),
          f"the atom list copies as TSV ({text[:40]!r})")
    p.stop()

    # A right click on the iron opens its menu, whose "Inspect…" points both windows at it.
    if not p.start(os.path.join(data, "iron-hexaaqua.xyz")):
        return
    p.click(CSHM_TAB)
    empty_cshm = grab(p.env, *ANALYSIS_TABLE)
    p.click(BVS_TAB)
    empty_bvs = grab(p.env, *ANALYSIS_TABLE)
    p.hover((FE_IN_VIEW[0] - 15, FE_IN_VIEW[1] - 10))
    p.hover(FE_IN_VIEW)
    p.click(FE_IN_VIEW, 3)
    time.sleep(0.5)
    p.shot("atom-menu.png")
    p.click(INSPECT_ROW)
    check(wait_for_change(p.env, ANALYSIS_TABLE, empty_bvs), "the atom menu's Inspect… fills the BVS window's table")
    p.shot("bvs-from-menu.png")
    p.click(CSHM_TAB)
    check(wait_for_change(p.env, ANALYSIS_TABLE, empty_cshm), "and the CShM window's table")
    p.shot("cshm-from-menu.png")
    p.click(CSHM_COPY)
    text = p.clipboard() or ""
    check("Fe: O6 (Oh)" in text, f"the CShM window analyses the iron ({text.splitlines()[-1] if text else ''!r})")
    p.stop()

    if not p.start(os.path.join(data, "rock-salt.cif")):
        return
    p.menu(PROPERTIES, POWDER_PATTERN)
    time.sleep(3)
    plot = grab(p.env, *PLOT)
    p.shot("powder.png")
    profile = count(plot, lambda c: abs(c[0] - c[1]) < 12 and abs(c[1] - c[2]) < 12 and c[0] > 150)
    ticks = count(plot, lambda c: c[0] > 180 and c[1] > 120 and c[2] < 80)
    check(profile > 200, f"the plot draws the profile ({profile} light pixels)")
    check(ticks > 40, f"and the reflection ticks ({ticks} amber pixels)")
    p.hover(THIRD_ROW)
    time.sleep(0.5)
    marked = grab(p.env, *PLOT)
    p.shot("powder-marked.png")
    red = count(marked, lambda c: c[0] > 200 and c[1] < 90 and c[2] < 90)
    check(red > 10, f"hovering the third family marks it in the plot ({red} red pixels)")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
