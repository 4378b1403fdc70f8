#!/usr/bin/env python3
"""Drives the tiled layout as a user would, on its own X server at 1280 x 800: a first
start shows no empty tile, a tab dragged to another tile and a dragged splitter stay after
a restart, and after an interface scale change and another restart; with 30 structures
open every view tab shows a few characters and the hidden ones are reachable.

Usage: layout_check.py PROGRAM CIF_FILE [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import (Program, check, differs, grab, pixel, run_on_own_display, wait_for_change,  # noqa: E402
                          wait_for_screen)

# Places in the default layout at this size and a UI scale of 1.
BONDS_TAB = (1076, 85)           # in the upper-right tile's strip
UPPER_LEFT_STRIP = (250, 85)     # empty strip right of the upper-left tile's tabs
MOVED_TAB_TEXT = (190, 78, 70, 16)  # where the moved tab's name shows, right of "Previews ×"
LEFT_SPLITTER = (317, 450)
SPLITTER_ROW = 450
SPLITTER_MOVE = 80
BELOW_OLD_SPLIT = (650, 700)     # in the view's image, where the empty pane used to be
MENU_WINDOW = (583, 20)
UI_SCALING = (617, 380)
SCALE_125 = (790, 460)
CENTRE_STRIP = (322, 76, 664, 18)  # the centre tile's tab strip, up to the list button
LIST_BUTTON = (978, 85)

XVFB_DISPLAYS = range(260, 300)


def blueish(c):
    return c[2] > c[0] + 60


def light_pixels(env, rect):
    pixels = grab(env, *rect)
    return sum(1 for row in pixels for p in row if min(p) > 150) if pixels else 0


def near(x, expected):
    """The splitter's first column of its colour: right after a drag the pointer still
    hovers it and lights its left columns, so a few pixels either way are the same place."""
    return x is not None and expected is not None and abs(x - expected) <= 6


def splitter_x(env, colour, start=250, end=700):
    """The first column of the splitter row that has the splitter's colour, or None."""
    pixels = grab(env, start, SPLITTER_ROW, end - start, 1)
    for x, p in enumerate(pixels[0] if pixels else []):
        if not differs(p, colour, by=6):
            return start + x
    return None


def list_rows(env, x, top=100, bottom=790):
    """The rows (y) of the tab list's entries: runs of rows with light text right of x."""
    pixels = grab(env, x, top, 180, bottom - top)
    if not pixels:
        return []
    lit = [any(min(p) > 150 for p in row) for row in pixels]
    rows, start = [], None
    for y, on in enumerate(lit + [False]):
        if on and start is None:
            start = y
        elif not on and start is not None:
            rows.append(top + (start + y) // 2)
            start = None
    return rows


def blue_runs(env, rect, gap=10):
    """(start, width) of each run of selected-tab blue along the middle of the strip; the
    tab's name may break a run for less than `gap` pixels."""
    pixels = grab(env, *rect)
    if not pixels:
        return []
    row = pixels[len(pixels) // 2]
    runs = []
    for x, p in enumerate(row):
        if not blueish(p):
            continue
        if runs and x - (runs[-1][0] + runs[-1][1]) < gap:
            runs[-1][1] = x + 1 - runs[-1][0]
        else:
            runs.append([x, 1])
    return [(rect[0] + x, w) for x, w in runs]


def drag(p, start, end, steps=12):
    p.xdo("mousemove", *start)
    time.sleep(0.4)
    p.xdo("mousedown", 1)
    time.sleep(0.2)
    for i in range(1, steps + 1):
        p.xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.05)
    time.sleep(0.3)
    p.xdo("mouseup", 1)
    time.sleep(1.0)


def set_ui_scale_setting(config, value):
    """The scale the next start uses, as the settings file keeps it."""
    path = os.path.join(config, "Vexoral.ini")
    text = open(path).read()
    text = re.sub(r"(?m)^UIScale=.*$", f"UIScale={value}", text)
    open(path, "w").write(text)


def many_structures(path, count=30):
    with open(path, "w") as out:
        for i in range(1, count + 1):
            out.write(f"3\nstructure {i:02d} of a set whose comment line runs long\n")
            out.write(f"O 0 0 0\nH 0.757 0.586 0\nH -0.757 0.586 {0.01 * i:.2f}\n")


def run_checks(program, cif, display, work, shots):
    p = Program(program, display, work, shots)
    # A first start: the view fills the centre down to its toolbar.
    if not p.start(cif):
        return
    first = p.shot("layout-first-start.png")
    below = pixel(first, BELOW_OLD_SPLIT)
    check(min(below) > 120, f"a first start shows no empty tile under the view ({below})")
    splitter = pixel(first, LEFT_SPLITTER)
    before_text = light_pixels(p.env, MOVED_TAB_TEXT)
    drag(p, BONDS_TAB, UPPER_LEFT_STRIP)
    moved_text = light_pixels(p.env, MOVED_TAB_TEXT)
    check(moved_text > before_text + 10, f"the dragged tab shows in the upper-left strip ({before_text} → {moved_text})")
    drag(p, (LEFT_SPLITTER[0], SPLITTER_ROW), (LEFT_SPLITTER[0] + SPLITTER_MOVE, SPLITTER_ROW))
    p.shot("layout-dragged.png")
    dragged = splitter_x(p.env, splitter)
    check(dragged is not None and abs(dragged - (LEFT_SPLITTER[0] - 2 + SPLITTER_MOVE)) <= 6,
          f"the splitter follows the drag (at {dragged})")
    p.stop()

    # A restart keeps both.
    if not p.start(cif):
        return
    check(light_pixels(p.env, MOVED_TAB_TEXT) > before_text + 10, "the moved tab is still there after a restart")
    p.shot("layout-restart.png")
    check(near(splitter_x(p.env, splitter), dragged), "the splitter is still where it was dragged")
    # A scale change rebuilds the interface; what it saves afterwards must still hold the layout.
    p.menu(MENU_WINDOW, UI_SCALING, SCALE_125)
    time.sleep(3)
    p.shot("layout-scaled.png")
    p.stop()
    ini = open(os.path.join(p.config, "UI.ini")).read()
    check("[TiledLayout][Main]" in ini, "the layout file still holds the layout after the scale change")

    # Back at 100 %: the splitter and the moved tab are where they were.
    set_ui_scale_setting(p.config, "1")
    if not p.start(cif):
        return
    check(light_pixels(p.env, MOVED_TAB_TEXT) > before_text + 10,
          "after a scale change and a restart the moved tab is still there")
    p.shot("layout-after-scale.png")
    check(near(splitter_x(p.env, splitter), dragged),
          "after a scale change and a restart the splitter is where it was dragged")
    # Dragged far to the right, the splitter stops where the view's tile keeps 400 pixels.
    at = splitter_x(p.env, splitter) or dragged
    drag(p, (at + 2, SPLITTER_ROW), (1270, SPLITTER_ROW))
    p.hover((640, 20))
    p.shot("layout-view-least-width.png")
    left = splitter_x(p.env, splitter, start=300, end=1280)
    right = splitter_x(p.env, splitter, start=left + 10, end=1280) if left is not None else None
    check(left is not None and right is not None and left > at + 100 and 400 <= right - left - 4 < 420,
          f"dragged right, the splitter stops where the view's tile keeps 400 pixels ({at} -> {left}, {right})")
    p.stop()

    # Thirty structures in one file: thirty view tabs.
    many = os.path.join(work, "thirty.xyz")
    many_structures(many)
    q = Program(program, display, os.path.join(work, "thirty"), shots)
    if not q.start(many):
        return
    # Thirty views take their time on the software device: until the file's tab shows.
    check(wait_for_screen(q.env, (100, 50, 20, 10), lambda px: blueish(px[5][10]), timeout=300),
          "the thirty structures are open")
    time.sleep(3)
    q.shot("layout-thirty.png")
    runs = blue_runs(q.env, CENTRE_STRIP)
    check(bool(runs) and all(w >= 90 for _, w in runs), f"the selected view tab keeps a readable width ({runs})")
    strip_text = light_pixels(q.env, CENTRE_STRIP)
    check(strip_text > 300, f"the tabs show their names ({strip_text} light pixels)")
    # The list at the strip's end reaches every tab: its last row selects the last structure.
    below = (LIST_BUTTON[0] - 120, 100, 180, 300)
    quiet = grab(q.env, *below)
    q.click(LIST_BUTTON)
    wait_for_change(q.env, below, quiet, timeout=120)
    q.shot("layout-tab-list.png")
    # The list is kept inside the window: it opens leftwards and upwards from the button.
    rows = list_rows(q.env, LIST_BUTTON[0] - 320, top=40)
    check(len(rows) >= 30, f"the list of all tabs opens with every name ({len(rows)} rows)")
    if rows:
        strip = grab(q.env, *CENTRE_STRIP)
        q.click((LIST_BUTTON[0] - 60, rows[-1]))
        wait_for_change(q.env, CENTRE_STRIP, strip, timeout=120)
        q.shot("layout-last-chosen.png")
        runs_after = blue_runs(q.env, CENTRE_STRIP)
        check(bool(runs_after) and runs_after[-1][0] > 700 and all(w >= 90 for _, w in runs_after),
              f"the chosen last tab is scrolled into view and selected ({runs_after})")
    q.stop()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, cif = (os.path.abspath(a) for a in sys.argv[1:3])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-layout-", lambda display, work: run_checks(program, cif, display,
                                                                                          work, shots))


if __name__ == "__main__":
    sys.exit(main())
