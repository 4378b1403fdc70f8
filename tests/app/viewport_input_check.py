#!/usr/bin/env python3
"""Drives the program as a user would, on its own X server: opens a file of two
structures, uses the keyboard and the mouse over the view and reads what the program
saved of each view when it ended (VEXORAL_DUMP_DOCUMENTS).

Usage: viewport_input_check.py PROGRAM INSPECT TWO_FRAME_XYZ [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb or xdotool."""

import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import check, failures, grab, start_xvfb, wait_for_screen  # noqa: E402

WINDOW_W, WINDOW_H = 1280, 800
# A point over the view's image in the default layout at this window size.
IMAGE_X, IMAGE_Y = 400, 250
# Most of the view's image, in the default layout at this window size.
VIEW_AREA = (330, 110, 640, 380)
# A band across the middle of the view's image: the framed chain crosses it.
CHAIN_BAND = (400, 413, 480, 30)

XVFB_DISPLAYS = range(140, 200)


class Session:
    def __init__(self, program, inspect, files, display):
        self.program, self.inspect, self.files, self.display = program, inspect, files, display

    def xdo(self, *args):
        try:
            subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False, timeout=10,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            check(False, "xdotool " + " ".join(map(str, args)) + " returns")

    def run(self, actions, screenshot=None, changes_view=False):
        """Starts the program, runs actions(self) once it has settled, ends it and
        returns the dumped documents as read by the inspect tool. With changes_view, the
        program is ended only once the view shows the input's effect."""
        work = tempfile.mkdtemp(prefix="vx-input-")
        try:
            dump = os.path.join(work, "dump")
            runtime = os.path.join(work, "runtime")
            os.makedirs(dump)
            os.makedirs(runtime, mode=0o700)
            # The window opens at its final size: a view is framed at its first frame, and
            # resizing afterwards would race the loading of the file.
            config = os.path.join(work, "config", "Vexoral Tesk", "Config")
            os.makedirs(config)
            with open(os.path.join(config, "Vexoral.ini"), "w") as ini:
                ini.write(f"[MainWindow]\nGeometry=@Rect(0 0 {WINDOW_W} {WINDOW_H})\n")
            self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(work, "config"),
                            XDG_RUNTIME_DIR=runtime, VEXORAL_NONINTERACTIVE="1", VEXORAL_DUMP_DOCUMENTS=dump)
            self.env.pop("QT_QPA_PLATFORM", None)
            log = open(os.path.join(work, "out.txt"), "w")
            # The log on stderr too: what the program says before a failed start is printed.
            proc = subprocess.Popen([self.program, "--log-to-stderr", *self.files], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            window = None
            for _ in range(600):
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vexoral"], env=self.env,
                                       capture_output=True, text=True)
                if found.stdout.strip():
                    window = found.stdout.split()[0]
                    break
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            if not window:
                proc.kill()
                proc.wait()
                log.close()
                print(open(os.path.join(work, "out.txt")).read())
                check(False, "the window appears")
                return None
            self.xdo("windowsize", window, WINDOW_W, WINDOW_H)
            self.xdo("windowmove", window, 0, 0)
            self.xdo("windowfocus", window)
            # Loading, the first frames of each view and their camera reset: the chain's dark
            # atoms in the middle of the view, the picture no longer changing.
            check(wait_for_screen(self.env, CHAIN_BAND, chain_drawn), "the chain is drawn in the view")
            time.sleep(float(os.environ.get("VX_SETTLE_SECONDS", "1")))
            self.xdo("mousemove", IMAGE_X, IMAGE_Y)
            time.sleep(0.5)
            before = grab(self.env, *VIEW_AREA)
            actions(self)
            time.sleep(1.0)
            # On a loaded machine the input can still be on its way into a frame, and input
            # the program has not read when it is ended is lost: the view is read once its
            # picture has changed (where the input changes it) and then kept still a while.
            if changes_view:
                wait_for_screen(self.env, VIEW_AREA, lambda pixels: pixels != before, timeout=60)
            wait_for_screen(self.env, VIEW_AREA, lambda pixels: True, timeout=30, quiet=4)
            if screenshot:
                subprocess.run(["import", "-window", "root", screenshot], env=self.env, check=False)
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex", "thread apply all bt"], check=False)
                proc.kill()
                proc.wait()
                check(False, "the program ends after SIGTERM")
            log.close()
            documents = []
            for name in sorted(os.listdir(dump)):
                out = subprocess.run([self.inspect, os.path.join(dump, name)], capture_output=True, text=True)
                for line in out.stdout.splitlines():
                    if line.strip().startswith("{"):
                        documents.append(json.loads(line))
            return documents
        finally:
            shutil.rmtree(work, ignore_errors=True)


def chain_drawn(pixels):
    """Dark atoms on the light background: not the black of a window yet to draw."""
    flat = [p for row in pixels for p in row]
    return any(max(p) < 90 for p in flat) and any(min(p) > 120 for p in flat)


def active_view(document, structure_index):
    views = document["structures"][structure_index]["views"]
    return next(v for v in views if v["active"])


def distance(view):
    return math.dist(view["position"], view["lookAt"])


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    program, inspect, xyz = sys.argv[1:4]
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("Xvfb or xdotool missing")
        return 77
    xvfb, display = start_xvfb(XVFB_DISPLAYS)
    if not xvfb:
        print("no free display for Xvfb")
        return 77
    try:
        s = Session(program, inspect, [xyz], display)
        shot = (lambda name: os.path.join(shots, name)) if shots else (lambda name: None)

        base = s.run(lambda s: None, shot("opened.png"))
        if not base:
            return 1
        doc = base[0]
        check(len(doc["structures"]) == 2, "the file opens as two structures")
        check(doc["activeStructure"] == 0, "the first structure is active after opening")
        base_view = active_view(doc, 0)

        def tab(s):
            s.xdo("key", "Tab")

        after = s.run(tab, shot("tab.png"), changes_view=True)
        check(bool(after) and after[0]["activeStructure"] == 1, "Tab over the image makes the second structure active")

        def tab_back(s):
            s.xdo("key", "Tab")
            time.sleep(0.5)
            s.xdo("key", "shift+Tab")

        after = s.run(tab_back)
        check(bool(after) and after[0]["activeStructure"] == 0, "Shift+Tab returns to the first structure")

        def drag(s, length):
            # The first 5 pixels start the drag and are not applied: so that the window
            # system does not merge them with the moves behind (the drag would then start
            # further on), they go alone and have time to arrive on a loaded machine.
            s.xdo("mousedown", 1)
            time.sleep(0.5)
            s.xdo("mousemove", IMAGE_X + 5, IMAGE_Y)
            time.sleep(0.6)
            steps = 16
            for i in range(1, steps + 1):
                s.xdo("mousemove", IMAGE_X + 5 + length * i // steps, IMAGE_Y)
                time.sleep(0.03)
            time.sleep(0.1)
            s.xdo("mouseup", 1)

        after = s.run(lambda s: drag(s, WINDOW_W // 2), changes_view=True)
        if after:
            view = active_view(after[0], 0)
            q = view["quaternion"]
            # Half the width turns the view by 180 degrees about its vertical axis.
            check(abs(abs(q[1]) - 1.0) < 0.02 and abs(q[0]) < 0.02 and abs(q[2]) < 0.02,
                  f"a drag of half the window width turns the view 180 degrees about the vertical axis ({q})")
            check(abs(distance(view) - distance(base_view)) < 1e-3, "the drag keeps the distance")

        def short_drag(s):
            s.xdo("mousedown", 1)
            time.sleep(0.1)
            s.xdo("mousemove", IMAGE_X + 4, IMAGE_Y)
            time.sleep(0.1)
            s.xdo("mouseup", 1)

        after = s.run(short_drag)
        if after:
            view = active_view(after[0], 0)
            check(view["quaternion"] == base_view["quaternion"] and view["position"] == base_view["position"],
                  "a 4-pixel drag leaves the view unchanged")

        def wheel(s):
            for _ in range(3):
                s.xdo("click", 4)
                time.sleep(0.2)

        after = s.run(wheel, shot("wheel.png"), changes_view=True)
        if after:
            closer = distance(base_view) - distance(active_view(after[0], 0))
            check(abs(closer - 12.0) < 0.05, f"three wheel notches move the camera 12 A closer ({closer:.3f})")

        def drag_and_undo(s):
            drag(s, WINDOW_W // 4)
            time.sleep(0.5)
            s.xdo("keydown", "ctrl")
            time.sleep(0.1)
            s.xdo("key", "z")
            time.sleep(0.1)
            s.xdo("keyup", "ctrl")

        after = s.run(drag_and_undo)
        if after:
            view = active_view(after[0], 0)
            check(view["quaternion"] == base_view["quaternion"], "Ctrl+Z after a drag returns the view")
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
