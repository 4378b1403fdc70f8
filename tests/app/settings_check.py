#!/usr/bin/env python3
"""The Settings window driven as a user would on its own X server at 1280 x 800: Ctrl+,
opens it, the Default View page's preset "White" is chosen and applied, which writes the
settings file at once; after a restart the page shows the white background colour again.
Two instances running at once, one applying the preset and the other opening a file,
keep both changes in the settings file whichever ends first.

Usage: settings_check.py PROGRAM [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import re
import signal
import subprocess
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


def group_text(ini, name):
    group = re.search(rf"^\[{name}\]\n(.*?)(?:^\[|\Z)", ini, re.S | re.M)
    return group.group(1) if group else ""


def without_groups(ini, *names):
    return re.sub(rf"^\[(?:{'|'.join(names)})\]\n.*?(?=^\[|\Z)", "", ini, flags=re.S | re.M)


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

    check_two_instances(p, work)


def check_two_instances(p, work):
    """A applies the white preset while B, started alongside, opens a file (a recent-files
    entry); B ends first, then A: the file keeps the colour and the entry both times."""
    ini_path = os.path.join(p.config, "Vexoral.ini")
    with open(ini_path) as f:
        ini = f.read()
    with open(ini_path, "w") as f:
        f.write(without_groups(ini, "DefaultView", "RecentFiles"))
    water = os.path.join(work, "water.xyz")
    with open(water, "w") as f:
        f.write("3\nwater\nO 0 0 0\nH 0.757 0.586 0\nH -0.757 0.586 0\n")

    if not p.start():
        return
    first = set(p.xdo("search", "--onlyvisible", "--name", "Vexoral").split())
    with open(os.path.join(work, "second.txt"), "a") as out:
        second = subprocess.Popen([p.program, "--log-to-stderr", water], env=p.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT)
    window = None
    for _ in range(600):
        new = set(p.xdo("search", "--onlyvisible", "--name", "Vexoral").split()) - first
        if new:
            window = new.pop()
            break
        time.sleep(0.1)
    check(window is not None, "the second instance shows its window")
    if window is None:
        second.kill()
        second.wait()
        return
    # Beside the first window, out of the way of its clicks.
    p.xdo("windowsize", window, 600, 400)
    p.xdo("windowmove", window, 1300, 0)
    time.sleep(6)
    for w in first:
        p.xdo("windowraise", w)
        p.xdo("windowfocus", w)
    time.sleep(0.5)

    check(p.open_settings(), "the first instance opens its Settings window")
    p.click(PAGE_DEFAULT_VIEW)
    p.click(PRESETS_BUTTON)
    p.click(PRESET_WHITE)
    p.click(APPLY)
    time.sleep(1.0)
    p.click(OK)
    check(default_view_value(p.ini(), "BackgroundFirstColor") == "#ffffff", "the first instance's Apply writes white")

    second.send_signal(signal.SIGTERM)
    try:
        code = second.wait(timeout=60)
    except subprocess.TimeoutExpired:
        second.kill()
        code = second.wait()
    check(code == 0, f"the second instance ends normally (exit code {code})")
    ini = p.ini()
    check("water.xyz" in group_text(ini, "RecentFiles"), "the second instance saved its recent file")
    check(default_view_value(ini, "BackgroundFirstColor") == "#ffffff",
          "and kept the first instance's colour, which it had read as grey")

    p.stop()
    ini = p.ini()
    check(default_view_value(ini, "BackgroundFirstColor") == "#ffffff", "the first instance's exit keeps its colour")
    check("water.xyz" in group_text(ini, "RecentFiles"),
          "and the second instance's recent file, which it had read as none")


if __name__ == "__main__":
    sys.exit(main())
