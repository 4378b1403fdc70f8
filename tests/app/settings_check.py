#!/usr/bin/env python3
"""The Settings window driven as a user would on its own X server at 1280 x 800: Ctrl+,
opens it, the Default View page's preset "White" is chosen and applied, which writes the
settings file at once; after a restart the page shows the white background colour again.

Usage: settings_check.py PROGRAM [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, differs, pixel, run_on_own_display  # noqa: E402

# Places in the Settings window, centred at 800 x 600 in the 1280 x 800 window (UI scale 1).
TITLE = (600, 112)
PAGE_DEFAULT_VIEW = (306, 260)
PRESETS_BUTTON = (927, 390)
PRESET_WHITE = (990, 422)
FIRST_COLOR = (955, 390)
APPLY = (872, 676)
OK = (766, 676)

XVFB_DISPLAYS = range(320, 380)


class Run(Program):
    def start(self, *files):
        return super().start("--log-to-stderr", *files)

    def key(self, name):
        self.xdo("keydown", name)
        time.sleep(0.15)
        self.xdo("keyup", name)
        time.sleep(1.0)

    def open_settings(self):
        """Ctrl+, : true when the window came up over the layout."""
        before = pixel(self.shot("before-settings.png"), TITLE)
        self.xdo("keydown", "ctrl")
        time.sleep(0.1)
        self.key("comma")
        self.xdo("keyup", "ctrl")
        time.sleep(1.0)
        return differs(pixel(self.shot("settings.png"), TITLE), before, by=10)

    def ini(self):
        path = os.path.join(self.config, "Vexoral.ini")
        return open(path, errors="replace").read() if os.path.exists(path) else ""


def default_view_value(ini, key):
    group = re.search(r"^\[DefaultView\]\n(.*?)(?:^\[|\Z)", ini, re.S | re.M)
    found = re.search(rf"^{key}=(.*)$", group.group(1), re.M) if group else None
    return found.group(1).strip() if found else None


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-settings-", lambda display, work: run_checks(program, display, work, shots))


def run_checks(program, display, work, shots):
    p = Run(program, display, work, shots)

    if not p.start():
        return
    check(p.open_settings(), "Ctrl+, opens the Settings window")
    p.click(PAGE_DEFAULT_VIEW)
    grey = pixel(p.shot("default-view.png"), FIRST_COLOR)
    check(max(grey) < 235, f"the first background colour starts as the default grey {grey}")
    p.click(PRESETS_BUTTON)
    p.click(PRESET_WHITE)
    p.click(APPLY)
    time.sleep(1.0)
    # Apply writes the file itself, before anything else would.
    check(default_view_value(p.ini(), "BackgroundFirstColor") == "#ffffff", "Apply writes the white colour to the file")
    check(default_view_value(p.ini(), "BackgroundType") == "0", "and the single-colour style")
    p.click(OK)
    p.stop()

    if not p.start():
        return
    check(p.open_settings(), "the window opens again after the restart")
    p.click(PAGE_DEFAULT_VIEW)
    white = pixel(p.shot("default-view-again.png"), FIRST_COLOR)
    check(min(white) > 245, f"the restarted program shows the white colour it kept {white}")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
