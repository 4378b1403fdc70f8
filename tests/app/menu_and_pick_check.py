#!/usr/bin/env python3
"""Drives the program as a user would, on its own X server: the Rutile example with every
atom selected keeps one picture while the pointer moves, quick clicks on atoms, the
hover highlight leaving with the pointer, Options > Model Quality and Anti-Aliasing
(re-creating the renderer, kept for the next start) and Help > Open Manual.

Usage: menu_and_pick_check.py PROGRAM ATOMS_XYZ [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb or xdotool."""

import configparser
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import (around, check, dark_blobs, differs, failures, grab, start_private_xvfb,  # noqa: E402
                          wait_for_change, wait_for_screen)

WINDOW_W, WINDOW_H = 1280, 800
# The view's image in the default layout at this window size, at 100 % interface scale.
VIEW = (322, 105, 662, 530)
# Menu rows at this size: the title, then rows 24 pixels apart; a submenu opens to the right.
OPTIONS_MENU = (509, 20)
MODEL_QUALITY_ROW = (560, 60)
ANTI_ALIASING_ROW = (560, 108)
SUBMENU_X = 765
QUALITY_ROWS = {"Low": 60, "Normal (Default)": 84, "High": 108, "Ultra": 132}
ANTI_ALIASING_ROWS = {"Off": 108, "FXAA": 140, "FXAA + MSAA x4": 188, "MSAA x4": 268}
CHECK_MARK_X = (860, 890)  # where a submenu row draws its check mark
# A point over the Navigator on the left, off every view.
SIDE_PANEL = (150, 300)
# The Navigator's "Structure" row: a click inspects the structure, so no atom stays
# inspected (an inspected atom keeps the view redrawing, and the selection's look moves).
STRUCTURE_ROW = (120, 246)
# The side bar's manual button.
SIDE_BAR_MANUAL = (17, 221)
# Background of the view's image below the Rutile cell, off every object, where the pointer
# moves; and the part of the image the cell is drawn in, away from that path and from the
# action bar that the moving pointer shows.
POINTER_PATH = ((380, 720), (470, 720))
CELL = (400, 150, 520, 420)


class Program:
    """One run of the program with a settings folder that outlives it (for the restart)."""

    def __init__(self, program, files, display, config_root):
        self.program, self.files, self.display, self.config_root = program, files, display, config_root
        self.proc = None
        self.log_path = None

    def start(self, work):
        dump = os.path.join(work, "dump")
        runtime = os.path.join(work, "runtime")
        os.makedirs(dump, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.dump = dump
        self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=self.config_root,
                        XDG_RUNTIME_DIR=runtime, VEXORAL_NONINTERACTIVE="1", VEXORAL_DUMP_DOCUMENTS=dump)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.log_path = os.path.join(work, "out.txt")
        self.log_file = open(self.log_path, "w")
        self.proc = subprocess.Popen([self.program, "--log-to-stderr", *self.files], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.log_file, stderr=subprocess.STDOUT)
        for _ in range(600):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vexoral"], env=self.env,
                                   capture_output=True, text=True)
            if found.stdout.strip():
                window = found.stdout.split()[0]
                self.xdo("windowsize", window, WINDOW_W, WINDOW_H)
                self.xdo("windowmove", window, 0, 0)
                self.xdo("windowfocus", window)
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        return False

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            check(False, "the program ends after SIGTERM")
        self.log_file.close()

    def xdo(self, *args):
        try:
            subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False, timeout=10,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            check(False, "xdotool " + " ".join(map(str, args)) + " returns")

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return re.sub(r"\x1b\[[0-9;]*m", "", f.read())

    def wait_for_log(self, pattern, timeout=60.0, after=0):
        """Whether the log (from offset `after` on) shows the pattern within the time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.log()[after:]):
                return True
            time.sleep(0.2)
        return False

    def click(self, x, y, hold=0.05):
        """Moves there, then a click as ImGui sees one (held for a few frames)."""
        self.xdo("mousemove", x, y)
        time.sleep(0.3)
        self.xdo("mousedown", 1)
        time.sleep(hold)
        self.xdo("mouseup", 1)

    def shot(self, path):
        if path:
            subprocess.run(["import", "-window", "root", path], env=self.env, check=False)

    def documents(self):
        out = []
        for name in sorted(os.listdir(self.dump)):
            with open(os.path.join(self.dump, name)) as f:
                out.append(json.load(f))
        return out

    def settings(self):
        ini = configparser.ConfigParser(interpolation=None)
        ini.read(os.path.join(self.config_root, "Vexoral Tesk", "Config", "Vexoral.ini"))
        return ini


def atoms_in(env, rect, dark=120, smallest=200):
    """Centres (x, y) of the dark atoms on the view's light background. The clicked atoms
    stay selected, and their green reaches about 100 in its brightest channel at some
    qualities and sample counts; the background's darkest corner is about 140."""
    return dark_blobs(env, rect, dark, smallest)


def pixel(env, x, y):
    rows = grab(env, x, y, 1, 1)
    return rows[0][0] if rows else None


def wait_for_pixel(env, x, y, ready, timeout=30.0):
    """Waits until the pixel satisfies ready(rgb) in two grabs in a row."""
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = pixel(env, x, y)
        if now is not None and now == last and ready(now):
            return True
        last = now
        time.sleep(0.2)
    return False


def draws_fifteen(s, name):
    """Whether the view settles on its fifteen atoms. When it does not, says what it drew
    and keeps a screenshot beside the test's output, so a failure on a busy machine can be
    told from a wrong picture."""
    if wait_for_screen(s.env, VIEW, lambda p: len(atoms_in(s.env, VIEW)) == 15):
        return True
    print(f"     the view shows {len(atoms_in(s.env, VIEW))} atoms; screenshot menu_and_pick-{name}.png",
          flush=True)
    s.shot(os.path.join(os.getcwd(), f"menu_and_pick-{name}.png"))
    return False


def checked(env, y):
    """Whether the submenu row at y shows its check mark (light pixels at the row's end)."""
    rows = grab(env, CHECK_MARK_X[0], y - 8, CHECK_MARK_X[1] - CHECK_MARK_X[0], 16)
    return bool(rows) and any(min(p) > 180 for row in rows for p in row)


def open_submenu(s, row):
    """Options, then the row's sub-menu: each step waits until what it opens has drawn."""
    before = grab(s.env, *around(row))
    s.click(*OPTIONS_MENU)
    wait_for_change(s.env, around(row), before)
    submenu = (SUBMENU_X, row[1])
    before = grab(s.env, *around(submenu))
    s.xdo("mousemove", *row)
    wait_for_change(s.env, around(submenu), before)
    time.sleep(0.3)


def close_menus(s):
    """A click off the menus closes them (the side panel takes it harmlessly)."""
    s.click(*SIDE_PANEL)
    time.sleep(0.5)


def quick_clicks(s, atoms):
    """Shift+click on each atom, pressed straight after moving there and released within
    50 ms: the default tool toggles each atom's selection."""
    s.xdo("mousemove", *SIDE_PANEL)
    time.sleep(0.5)
    s.xdo("keydown", "shift")
    worst = 0.0
    for x, y in atoms:
        s.xdo("mousemove", x, y)
        pressed = time.monotonic()
        s.xdo("mousedown", 1)
        time.sleep(0.02)
        s.xdo("mouseup", 1)
        worst = max(worst, time.monotonic() - pressed)
        time.sleep(0.15)
    s.xdo("keyup", "shift")
    s.xdo("mousemove", *SIDE_PANEL)
    return worst


def steady_selection(s, shot):
    """Ctrl+A over the view selects every atom; then ten screenshots while the pointer
    moves slowly over the view show the same colours: the selection's look does not change
    with the moment the view is drawn again."""
    check(wait_for_screen(s.env, CELL, lambda p: sum(1 for row in p for x in row if x[0] > x[1] + 60) > 200),
          "the Rutile cell is drawn")
    s.xdo("mousemove", *POINTER_PATH[0])
    time.sleep(0.5)
    before = grab(s.env, *CELL)
    s.xdo("keydown", "ctrl")
    time.sleep(0.2)
    s.xdo("key", "a")
    time.sleep(0.2)
    s.xdo("keyup", "ctrl")
    check(wait_for_change(s.env, CELL, before), "Ctrl+A over the view shows every atom selected")
    grabs = []
    (x0, y), (x1, _) = POINTER_PATH
    for i in range(10):
        s.xdo("mousemove", x0 + (x1 - x0) * i // 9, y)
        time.sleep(0.4)
        grabs.append(grab(s.env, *CELL))
        if i == 0:
            s.shot(shot("selected-steady.png"))
    first = grabs[0]
    changed = [sum(1 for ra, rb in zip(first, g) for a, b in zip(ra, rb) if differs(a, b)) if g and first else -1
               for g in grabs[1:]]
    check(all(c == 0 for c in changed), f"ten screenshots while the pointer moves show the same colours "
                                        f"(pixels unlike the first: {changed})")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, atoms_file = sys.argv[1:3]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    shot = (lambda name: os.path.join(shots, name)) if shots else (lambda name: None)
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("Xvfb or xdotool missing")
        return 77
    xvfb, display = start_private_xvfb()
    if not xvfb:
        print("no Xvfb")
        return 77
    root = tempfile.mkdtemp(prefix="vx-menus-")
    try:
        config_root = os.path.join(root, "config")
        config = os.path.join(config_root, "Vexoral Tesk", "Config")
        os.makedirs(config)
        # The window opens at its final size: a view is framed at its first frame.
        with open(os.path.join(config, "Vexoral.ini"), "w") as ini:
            ini.write(f"[MainWindow]\nGeometry=@Rect(0 0 {WINDOW_W} {WINDOW_H})\n")

        # A run without a choice keeps the device's sample count a default: nothing saved.
        rutile = os.path.join(os.path.dirname(program), "Examples", "Rutile.jvxr")
        s = Program(program, [rutile], display, config_root)
        if not s.start(os.path.join(root, "run0")):
            check(False, "the window appears")
            return 1
        check(s.wait_for_log(r"drawn with \d+ sample"), "the renderer says how many samples it draws with")
        steady_selection(s, shot)
        s.stop()
        check(not s.settings().has_option("Renderer", "MSAA"), "the device's own sample count is not saved")

        s = Program(program, [atoms_file], display, config_root)
        if not s.start(os.path.join(root, "run1")):
            check(False, "the window appears again")
            return 1
        check(wait_for_screen(s.env, VIEW, lambda p: len(atoms_in(s.env, VIEW)) == 15), "the fifteen atoms are drawn")
        atoms = atoms_in(s.env, VIEW)
        # The left column lies under the view's tool bar once the mouse moves over the view.
        clickable = [a for a in atoms if a[0] > VIEW[0] + 100]

        # The hover highlight comes with the pointer and goes when it leaves the view.
        ax, ay = clickable[0]
        plain = pixel(s.env, ax, ay)
        s.xdo("mousemove", ax, ay)
        check(wait_for_pixel(s.env, ax, ay, lambda p: p != plain), "an atom under the pointer is highlighted")
        s.shot(shot("hovered.png"))
        s.xdo("mousemove", *SIDE_PANEL)
        check(wait_for_pixel(s.env, ax, ay, lambda p: p == plain),
              "the highlight is gone once the pointer is over the side panel")

        # Ten quick clicks, each straight after moving onto its atom.
        worst = quick_clicks(s, clickable[:10])
        time.sleep(1.0)
        s.shot(shot("clicked.png"))
        s.click(*STRUCTURE_ROW)
        time.sleep(0.5)

        # Options > Model Quality… > High: the renderer is made anew at that level.
        mark = len(s.log())
        open_submenu(s, MODEL_QUALITY_ROW)
        check(checked(s.env, QUALITY_ROWS["Normal (Default)"]), "Normal is checked at first")
        s.shot(shot("model-quality-menu.png"))
        s.click(SUBMENU_X, QUALITY_ROWS["High"])
        check(s.wait_for_log(r"Built the primitive meshes at model quality 3\.", after=mark),
              "Model Quality High rebuilds the meshes at level 3 (the log says so)")
        s.xdo("mousemove", *SIDE_PANEL)
        check(draws_fifteen(s, "after-quality"), "the view still draws its atoms after the re-creation")
        open_submenu(s, MODEL_QUALITY_ROW)
        check(checked(s.env, QUALITY_ROWS["High"]) and not checked(s.env, QUALITY_ROWS["Normal (Default)"]),
              "High stays checked")
        close_menus(s)

        # Options > Anti-Aliasing… > MSAA x4.
        mark = len(s.log())
        open_submenu(s, ANTI_ALIASING_ROW)
        s.click(SUBMENU_X, ANTI_ALIASING_ROWS["MSAA x4"])
        check(s.wait_for_log(r"drawn with 4 sample", after=mark), "MSAA x4 re-creates the renderer with 4 samples")
        s.xdo("mousemove", *SIDE_PANEL)
        check(draws_fifteen(s, "after-msaa"), "the view draws with four samples")
        open_submenu(s, ANTI_ALIASING_ROW)
        s.shot(shot("anti-aliasing-menu.png"))
        check(checked(s.env, ANTI_ALIASING_ROWS["MSAA x4"]) and not checked(s.env, ANTI_ALIASING_ROWS["FXAA"]),
              "MSAA x4 stays checked")
        close_menus(s)

        # Help > Open Manual…: by the side bar's button and by its key, through the opener
        # (which a scripted run logs instead of handing the file to the desktop).
        manual = os.path.join(os.path.dirname(program), "Documentation", "Vexoral_Manual.pdf")
        opened = r"Opened the address 'file://" + re.escape(os.path.realpath(manual)) + "'"
        mark = len(s.log())
        s.click(*SIDE_BAR_MANUAL)
        check(s.wait_for_log(opened, after=mark, timeout=20), "the side bar's manual button opens the shipped manual")
        mark = len(s.log())
        s.xdo("mousemove", *clickable[0])
        time.sleep(0.5)
        s.xdo("key", "F1")
        check(s.wait_for_log(opened, after=mark, timeout=20), "F1 opens it too")
        check("could not be found" not in s.log(), "no missing-manual box")
        with open(manual, "rb") as f:
            check(f.read(5) == b"%PDF-", "the manual is a PDF")
        s.stop()

        documents = s.documents()
        selected = sum(1 for a in documents[0]["structures"][0]["atoms"] if a.get("selected")) if documents else -1
        check(selected == 10, f"ten quick clicks select ten atoms (selected {selected}, "
                              f"press to release at most {worst * 1000:.0f} ms)")
        settings = s.settings()
        check(settings.get("Renderer", "Quality", fallback="") == "3", "the model quality is kept")
        check(settings.get("Renderer", "MSAA", fallback="") == "4", "the chosen sample count is kept")

        # The next start draws with the chosen count and level.
        s = Program(program, [atoms_file], display, config_root)
        if not s.start(os.path.join(root, "run2")):
            check(False, "the window appears after the restart")
            return 1
        check(s.wait_for_log(r"drawn with 4 sample"), "the next start draws with 4 samples")
        check(s.wait_for_log(r"model quality 3\."), "and builds its meshes at level 3")
        check(wait_for_screen(s.env, VIEW, lambda p: len(atoms_in(s.env, VIEW)) == 15), "the atoms are drawn")
        open_submenu(s, ANTI_ALIASING_ROW)
        check(checked(s.env, ANTI_ALIASING_ROWS["MSAA x4"]), "MSAA x4 is checked after the restart")
        close_menus(s)
        s.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
        xvfb.kill()
        xvfb.wait()

    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
