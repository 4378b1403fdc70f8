#!/usr/bin/env python3
"""Large atom design files imported from the Settings window, driven as a user would on
its own X server at 1280 x 800: a 1.6 MB and a 40 MB file are chosen in the import
dialog; the "Importing..." popup shows while they are read, the window keeps drawing
meanwhile, the import ends within 10 s and Apply writes what the file gave. SIGTERM
during the import of the 40 MB file, with a turned view unsaved, ends the program
normally within 10 s and leaves its recovery copy.

Usage: design_import_check.py PROGRAM XYZ [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import re
import signal
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, grab, run_on_own_display  # noqa: E402

# Places in the 1280 x 800 window at UI scale 1; the Settings window is centred at 800 x 600.
TITLE = (600, 112)
PAGE_ATOM_DESIGNS = (310, 196)
IMPORT_BUTTON = (700, 672)
APPLY = (872, 676)
OK = (766, 676)
IMAGE = (200, 500)  # over the view, beside the Settings window
# Where the modal popup's dimming shows: the view left of the Settings window.
DIMMED = (20, 300, 120, 200)
# The popup's bar, in the middle of the window.
BAR = (560, 390, 160, 20)

SYMBOLS = ["H", "C", "N", "Si", "Ti", "Fe", "Cu", "Zn", "Xe", "O"]

XVFB_DISPLAYS = range(380, 440)


def design_file(path, entries):
    """An atom design file of about 45 bytes an entry, the symbols over and over; the
    last entry of oxygen gives it the radius 1.2345."""
    with open(path, "w") as f:
        f.write('{"settings":{"format":"1.0"},"atomDesigns":{')
        for i in range(entries):
            symbol = SYMBOLS[i % len(SYMBOLS)]
            radius = "1.2345" if i >= entries - len(SYMBOLS) else f"{0.5 + (i % 100) * 0.01:.4f}"
            f.write(("," if i else "") + f'"{symbol}":{{"color":[{i % 256},128,{(i // 7) % 256}],"radius":{radius}}}')
        f.write("}}")
    return os.path.getsize(path)


def brightness(pixels):
    return sum(sum(p) for row in pixels for p in row) / max(1, sum(len(row) for row in pixels))


class Run(Program):
    def start(self, *files):
        return super().start("--log-to-stderr", *files)

    def open_settings(self):
        self.xdo("keydown", "ctrl")
        time.sleep(0.1)
        self.xdo("key", "comma")
        self.xdo("keyup", "ctrl")
        time.sleep(1.5)

    def ini(self):
        path = os.path.join(self.config, "Vexoral.ini")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def choose(self, path):
        """Import Atom Designs..., the file's name typed into the dialog; the moment of Return."""
        self.click(IMPORT_BUTTON)
        if not self.type_into("Import Atom Designs", path):
            check(False, "the import dialog opens")
            return None
        return time.monotonic()

    def watch_import(self, light, started, timeout=60.0):
        """Seconds from Return until the popup's dimming went again, whether it showed, and
        how many different pictures of its bar were drawn meanwhile (frames seen)."""
        shown, bars, last = False, set(), None
        deadline = started + timeout
        while time.monotonic() < deadline:
            pixels = grab(self.env, *DIMMED)
            if pixels is None:
                continue
            dim = brightness(pixels) < 0.8 * light
            if dim:
                shown = True
                bar = grab(self.env, *BAR)
                if bar is not None:
                    bars.add(bytes(c for row in bar for p in row for c in p))
            elif shown or time.monotonic() - started > 3.0 and last is False:
                return time.monotonic() - started, shown, len(bars)
            last = dim
            time.sleep(0.05)
        return None, shown, len(bars)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, xyz = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-design-import-",
                              lambda display, work: run_checks(program, xyz, display, work, shots))


def run_checks(program, xyz, display, work, shots):
    small, large = os.path.join(work, "small.vadf"), os.path.join(work, "large.vadf")
    sizes = {"1.6 MB": (small, design_file(small, 40000)), "40 MB": (large, design_file(large, 880000))}
    p = Run(program, display, work, shots)

    if not p.start(xyz):
        return
    light = brightness(grab(p.env, *DIMMED))
    for name, (path, size) in sizes.items():
        p.open_settings()
        p.click(PAGE_ATOM_DESIGNS)
        started = p.choose(path)
        if started is None:
            break
        seconds, shown, frames = p.watch_import(light, started)
        p.shot(f"imported-{name.split()[0]}.png")
        check(seconds is not None and seconds < 10.0,
              f"the {name} file ({size} bytes) imports within 10 s: {seconds if seconds is None else round(seconds, 2)} s")
        check(not shown or frames >= 2, f"the window draws while it imports ({frames} frames of the busy bar seen)")
        print(f"  {name}: {seconds} s end to end, popup shown {shown}, {frames} different bar frames", flush=True)
        p.click(APPLY)
        time.sleep(1.0)
        radii = re.search(r"^\[AtomRadii\]\n(.*?)(?:^\[|\Z)", p.ini(), re.S | re.M)
        check(radii is not None and "1.2345" in radii.group(1), f"Apply after the {name} import writes its radius")
        p.click(OK)
        time.sleep(1.0)
    p.stop()

    # SIGTERM in the middle of the large import, with a turned view unsaved.
    recovery = os.path.join(work, "config", "Vexoral Tesk", "Recovery")
    before = set(os.listdir(recovery)) if os.path.isdir(recovery) else set()
    if not p.start(xyz):
        return
    p.drag(IMAGE)
    time.sleep(2.0)
    p.open_settings()
    p.click(PAGE_ATOM_DESIGNS)
    started = p.choose(large)
    if started is None:
        p.stop()
        return
    # Once the popup shows, or after half a second when the read is quicker than the grab.
    while time.monotonic() - started < 0.5 and brightness(grab(p.env, *DIMMED)) >= 0.8 * light:
        time.sleep(0.02)
    signalled = time.monotonic()
    p.proc.send_signal(signal.SIGTERM)
    code = p.wait(30)
    ended = time.monotonic() - signalled
    if code is None:
        p.proc.kill()
        p.proc.wait()
    p.out.close()
    check(code == 0 and ended < 10.0, f"SIGTERM during the import ends the program normally (exit code {code}, "
          f"{ended:.2f} s after the signal, {signalled - started:.2f} s into the import)")
    after = set(os.listdir(recovery)) if os.path.isdir(recovery) else set()
    new = sorted(after - before)
    check(len(new) == 1 and new[0].endswith(".vxr"), f"and writes the recovery copy of the turned view: {new}")


if __name__ == "__main__":
    sys.exit(main())
