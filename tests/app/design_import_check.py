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
PAGE_ATOM_DESIGNS = (310, 212)
IMPORT_BUTTON = (617, 622)
APPLY = (872, 676)
OK = (766, 676)
IMAGE = (650, 300)  # over the view's image, before the Settings window opens
# Where the modal popup's veil shows: the Navigator, left of the Settings window.
VEILED = (20, 300, 120, 200)
# The popup's bar, in the middle of the window.
BAR = (565, 374, 150, 20)

SYMBOLS = ["H", "C", "N", "Si", "Ti", "Fe", "Cu", "Zn", "Xe", "O"]


def design_file(path, entries, radius):
    """An atom design file of about 45 bytes an entry, the symbols over and over; the
    last entry of each gives it `radius`."""
    with open(path, "w") as f:
        f.write('{"settings":{"format":"1.0"},"atomDesigns":{')
        for i in range(entries):
            symbol = SYMBOLS[i % len(SYMBOLS)]
            r = radius if i >= entries - len(SYMBOLS) else f"{0.5 + (i % 100) * 0.01:.4f}"
            f.write(("," if i else "") + f'"{symbol}":{{"color":[{i % 256},128,{(i // 7) % 256}],"radius":{r}}}')
        f.write("}}")
    return os.path.getsize(path)


def brightness(pixels):
    return sum(sum(p) for row in pixels for p in row) / max(1, sum(len(row) for row in pixels))


def veiled(env, plain):
    """Whether the modal popup's veil lies over the Navigator (its brightness `plain` without)."""
    pixels = grab(env, *VEILED)
    return pixels is not None and abs(brightness(pixels) - plain) > 0.15 * plain + 5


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

    def watch_import(self, plain, started, timeout=60.0):
        """Seconds from Return until the popup's veil went again, in how many grabs it
        showed, and how many different pictures of its bar those grabs saw."""
        shown, bars = 0, set()
        deadline = started + timeout
        while time.monotonic() < deadline:
            if veiled(self.env, plain):
                shown += 1
                bar = grab(self.env, *BAR)
                if bar is not None:
                    bars.add(bytes(c for row in bar for p in row for c in p))
            elif shown:
                return time.monotonic() - started, shown, len(bars)
            elif time.monotonic() - started > 3.0:
                return 0.0, 0, 0  # over before a grab could see the popup
            time.sleep(0.05)
        return None, shown, len(bars)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, xyz = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    return run_on_own_display(None, "vx-design-import-",
                              lambda display, work: run_checks(program, xyz, display, work, shots))


def run_checks(program, xyz, display, work, shots):
    small, large = os.path.join(work, "small.vadf"), os.path.join(work, "large.vadf")
    files = {"1.6 MB": (small, design_file(small, 40000, "1.2345"), "1.2345"),
             "40 MB": (large, design_file(large, 915000, "2.3456"), "2.3456")}
    p = Run(program, display, work, shots)

    if not p.start(xyz):
        return
    for name, (path, size, radius) in files.items():
        p.open_settings()
        p.click(PAGE_ATOM_DESIGNS)
        plain = brightness(grab(p.env, *VEILED))
        started = p.choose(path)
        if started is None:
            break
        seconds, shown, frames = p.watch_import(plain, started)
        p.shot(f"imported-{name.split()[0]}.png")
        took = "too quick for a grab to see the popup" if seconds == 0.0 else f"{seconds:.2f} s" if seconds else "no end"
        check(seconds is not None and seconds < 10.0, f"the {name} file ({size} bytes) imports within 10 s: {took}")
        check(shown < 2 or frames >= 2,
              f"the window draws while it imports ({frames} different pictures of the busy bar in {shown} grabs)")
        p.click(APPLY)
        time.sleep(1.0)
        radii = re.search(r"^\[AtomRadii\]\n(.*?)(?:^\[|\Z)", p.ini(), re.S | re.M)
        check(radii is not None and radius in radii.group(1), f"Apply after the {name} import writes its radius")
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
    plain = brightness(grab(p.env, *VEILED))
    started = p.choose(large)
    if started is None:
        p.stop()
        return
    # Once the popup shows, or after half a second when the read is quicker than the grab.
    while time.monotonic() - started < 0.5 and not veiled(p.env, plain):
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
