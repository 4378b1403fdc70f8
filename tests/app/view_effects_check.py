#!/usr/bin/env python3
"""What a structure's view shows, driven as a user would on a private X server at
1280 x 800: the Select Objects tool's rubber band while it drags; the Perception popup's
"Achromatopsia Simulation" and a gamma of 2 on screen and in exported images; Center of
Rotation without "Snap view to the new rotation center" leaving a turned view where it
was; "Render Image to File…" chosen twice opening two windows.

Usage: view_effects_check.py PROGRAM CRYSTAL_CIF [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import math
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, grab, run_on_own_display, wait_for_change, wait_for_screen  # noqa: E402

# Places in the default layout at this size and a UI scale of 1.
FILE, DISPLAY = (24, 20), (217, 20)
EXPORT_ROW, EXPORT_IMAGE_ROW, RENDER_IMAGE_ROW = (60, 268), (360, 324), (360, 268)
PERCEPTION = (564, 780)
NORMAL_VISION_ROW, ACHROMATOPSIA_ROW, GAMMA_ROW = (598, 400), (635, 568), (600, 748)
GAMMA_SLIDER_END = (981, 749)
CENTER_OF_ROTATION_ROW = (261, 268)
CARTESIAN, X_FIELD, SNAP, OK = (396, 364), (830, 332), (396, 486), (700, 554)
# The view's image right of its action bar and above its toolbar, and a point of its
# background away from the structure.
VIEW = (380, 110, 590, 630)
BACKGROUND = (420, 150)
# Where the pointer rests between steps: over the menu bar's empty end, off the view.
AWAY = (900, 20)
BAND_FROM, BAND_TO = (500, 200), (700, 340)
# The second render-image window's close button comes up 46 pixels below and right of the
# first one's, over the view's light background.
SECOND_CLOSE = (955, 133, 30, 20)


def image_pixels(path):
    """The image file's pixels as rows of (r, g, b), or None."""
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, timeout=30).stdout
    fields = out.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6":
        return None
    width, height, data = int(fields[1]), int(fields[2]), fields[4]
    return [[tuple(data[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]


def grey(p, by=3):
    return max(p) - min(p) <= by


def all_grey(rows, step=5):
    sampled = [p for row in rows[::step] for p in row[::step]]
    return bool(sampled) and all(grey(p) for p in sampled), sampled


def lifted(value):
    """A channel after the correction c^(1 / 2)."""
    return 255.0 * math.sqrt(value / 255.0)


class Run(Program):
    def key(self, name):
        self.xdo("keydown", name)
        time.sleep(0.15)
        self.xdo("keyup", name)
        time.sleep(0.5)

    def rest(self):
        self.hover(AWAY)

    def perception(self, row):
        before = grab(self.env, *VIEW)
        self.click(PERCEPTION)
        time.sleep(0.8)
        self.click(row)
        self.rest()
        return wait_for_change(self.env, VIEW, before, timeout=60)

    def gamma_two(self):
        before = grab(self.env, *VIEW)
        self.click(PERCEPTION)
        time.sleep(0.8)
        self.hover(GAMMA_ROW)
        # Along the row into the sub-menu, then to the slider's end.
        self.hover((850, GAMMA_SLIDER_END[1]))
        self.click(GAMMA_SLIDER_END)
        # A click beside the popup closes it with its sub-menu.
        self.click(AWAY)
        self.rest()
        return wait_for_change(self.env, VIEW, before, timeout=60)

    def export(self, path):
        self.menu(FILE, EXPORT_ROW, EXPORT_IMAGE_ROW)
        if not self.type_into("Save Image...", path):
            check(False, f"the save dialog opens for {os.path.basename(path)}")
            return None
        for _ in range(300):
            if os.path.exists(path) and os.path.getsize(path) > 0:
                time.sleep(0.5)
                self.rest()
                return image_pixels(path)
            time.sleep(0.2)
        check(False, f"{os.path.basename(path)} is written")
        return None


def run_checks(program, crystal, display, work, shots):
    p = Run(program, display, work, shots)
    if not p.start(crystal):
        return
    check(wait_for_screen(p.env, VIEW, lambda px: any(c[0] > 150 and c[1] < 80 for row in px for c in row)),
          "the structure's red oxygen is drawn")
    p.rest()
    first_background = grab(p.env, *BACKGROUND, 1, 1)[0][0]
    plain = p.export(os.path.join(work, "plain.png"))

    # The rubber band: the selection colour's outline along the drag while it lasts.
    p.hover(BAND_FROM)
    p.key("q")
    p.xdo("mousedown", 1)
    time.sleep(0.4)
    for i in range(1, 21):
        p.xdo("mousemove", BAND_FROM[0] + (BAND_TO[0] - BAND_FROM[0]) * i // 20,
              BAND_FROM[1] + (BAND_TO[1] - BAND_FROM[1]) * i // 20)
        time.sleep(0.05)
    edge = (BAND_FROM[0] - 1, BAND_FROM[1] + 20, 3, BAND_TO[1] - BAND_FROM[1] - 40)
    green = lambda px: all(any(c[1] > 200 and c[0] < 60 and c[2] < 60 for c in row) for row in px)  # noqa: E731
    check(wait_for_screen(p.env, edge, green, timeout=30), "the rubber band's left edge shows while dragging")
    p.shot("view-rubber-band.png")
    p.xdo("mouseup", 1)
    time.sleep(1.0)
    check(wait_for_screen(p.env, edge, lambda px: not green(px), timeout=30), "the rubber band goes with the release")
    p.key("r")
    p.rest()

    # Achromatopsia: grey on screen and in the export.
    check(p.perception(ACHROMATOPSIA_ROW), "Achromatopsia Simulation changes the view")
    # On a busy machine the popup can take a while to close over the view after the click.
    wait_for_screen(p.env, VIEW, lambda px: all_grey(px)[0], timeout=30)
    shown_grey, sampled = all_grey(grab(p.env, *VIEW))
    check(shown_grey, "with Achromatopsia the view is grey" +
          "".join(f" (not {c})" for c in sampled if not grey(c))[:60])
    p.shot("view-achromatopsia.png")
    achromatic = p.export(os.path.join(work, "achromatopsia.png"))
    if achromatic and plain:
        exported_grey, sampled = all_grey(achromatic)
        check(exported_grey, "the export with Achromatopsia is grey")
        check(not all_grey(plain)[0], "the export without it is not")

    # Gamma 2: every channel c becomes 255 (c / 255)^(1 / 2), on screen and in the export.
    check(p.perception(NORMAL_VISION_ROW), "Normal Vision gives the colours back")
    check(p.gamma_two(), "a gamma of 2 changes the view")
    time.sleep(1.0)
    shown = grab(p.env, *BACKGROUND, 1, 1)[0][0]
    check(all(abs(s - lifted(b)) <= 4 for s, b in zip(shown, first_background)),
          f"gamma 2 lifts the view's background from {first_background} to about "
          f"{tuple(round(lifted(b)) for b in first_background)} ({shown})")
    p.shot("view-gamma.png")
    brighter = p.export(os.path.join(work, "gamma.png"))
    if brighter and plain:
        corner, was = brighter[2][2], plain[2][2]
        check(all(abs(c - lifted(w)) <= 4 for c, w in zip(corner, was)),
              f"gamma 2 lifts the export's corner from {was} to about {tuple(round(lifted(w)) for w in was)} ({corner})")

    # A turned view keeps its picture when only its rotation centre moves.
    p.hover((500, 600))
    p.xdo("mousedown", 1)
    for i in range(1, 17):
        p.xdo("mousemove", 500 + 16 * i, 600 - 8 * i)
        time.sleep(0.05)
    p.xdo("mouseup", 1)
    p.rest()
    time.sleep(2.0)
    turned = grab(p.env, *VIEW)
    p.menu(DISPLAY, CENTER_OF_ROTATION_ROW)
    time.sleep(1.0)
    p.click(CARTESIAN)
    p.click(X_FIELD)
    p.xdo("keydown", "ctrl")
    p.xdo("key", "a")
    p.xdo("keyup", "ctrl")
    p.xdo("type", "--delay", "50", "9")
    time.sleep(0.3)
    p.click(SNAP)
    p.shot("view-center-of-rotation.png")
    p.click(OK)
    p.rest()
    time.sleep(2.0)
    after = grab(p.env, *VIEW)
    # A few edge pixels of the atoms may round the other way; a moved picture changes thousands.
    changed = sum(1 for r0, r1 in zip(turned or [], after or []) for a, b in zip(r0, r1)
                  if max(abs(x - y) for x, y in zip(a, b)) > 8)
    check(turned is not None and after is not None and changed < 500,
          f"Center of Rotation without snapping leaves the turned view as it was ({changed} pixels changed)")

    # Two render-image windows, the second a little down and right of the first.
    before = grab(p.env, *SECOND_CLOSE)
    for _ in range(2):
        p.menu(FILE, EXPORT_ROW, RENDER_IMAGE_ROW)
        time.sleep(1.5)
    p.rest()
    wait_for_change(p.env, SECOND_CLOSE, before, timeout=30)
    p.shot("view-two-render-windows.png")
    band = grab(p.env, *SECOND_CLOSE)
    dark = band is not None and sum(1 for row in band for c in row if max(c) < 110) > len(band) * len(band[0]) // 2
    check(dark, "Render Image to File chosen twice shows a second window beside the first")
    p.stop()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, crystal = (os.path.abspath(a) for a in sys.argv[1:3])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(None, "vx-view-effects-",
                              lambda display, work: run_checks(program, crystal, display, work, shots))


if __name__ == "__main__":
    sys.exit(main())
