#!/usr/bin/env python3
"""How soon the running window shows the result of an edit on a large crystal, and of its
Undo: a timed run on its own X server (the software Vulkan device when no other exists).

Usage: bench/app/edit_latency_window.py PROGRAM [PROGRAM...] [--sites N] [--runs N] [--follow]

The crystal is a P1 supercell of N sites (bench/io/make_supercell.py). For each program and
run: open it at 1280 x 800, wait until the picture stands still, then for each edit send the
input through the XTest extension and watch a part of the screen the edit changes, grabbing
it straight from the X server, until it differs from before: the time from the input to the
first such grab is the edit's latency. Ctrl+Z over the view then undoes the edit, timed from
the Z's release (Undo acts when the key goes up) until the part changes again. The edits, in this order:

  hide-all   the Navigator's visibility cell of the Atoms header (every atom hidden)
  select     Shift+click on an atom near the view's centre (toggles its selection and shows
             it in the Inspector)
  lighting   the Inspector toolbar's lighting button of that atom
  apply-style the Inspector's atom style row of that atom: "Apply…", then "All Atoms" in its
             popup (timed from the release on that item; the sections above the row are
             closed and the Inspector scrolled to its end first, untimed). The inspected
             atom is an oxygen: every atom takes its red, watched in the middle of the view
  select-all Ctrl+A over the view (every atom and bond selected)
  delete     Delete over the view, the atom near the centre selected first by Shift+click
             (untimed): the atom and its bonds go

With --follow, each Undo comes right after its edit instead, as a second input would: as soon
as the screen shows the edit, the pointer goes over the view where it is not there yet (off
every atom), and Ctrl+Z is pressed and released at once; the Undo is timed from that release
until the part changes again. What the program still draws for the edit after its first frame
delays this Undo. An Undo that went unseen (a key the view did not get) is done again the
settled way, untimed, and shown as "-".

A program that writes the debug line of its views' presents ("shows a document change at
steady ... s") is also timed from the input to that present, shown in brackets.

Programs are run one after another in each round, so a comparison shares the machine's
load; each edit reports the minimum over the runs (the machine is shared), in ms."""

import argparse
import ctypes
import ctypes.util
import re
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
import xvfb_session as xs  # noqa: E402

# The default layout at 1280 x 800 and an interface scale of 1.
VIEW = (322, 105, 662, 530)
VIEW_CENTRE = (VIEW[0] + VIEW[2] // 2, VIEW[1] + VIEW[3] // 2)
# Off every atom, inside the view (so that Ctrl+Z reaches its structure), off its tool bars.
VIEW_CORNER = (VIEW[0] + 30, VIEW[1] + VIEW[3] - 30)
GENERAL_HEADER = (94, 214)
# With the General group closed: the Atoms header's visibility cell.
ATOMS_HEADER_VISIBLE = (273, 278)
# The Inspector's toolbar of an inspected atom.
INSPECTOR_LIGHTING = (176, 542)
# An inspected atom's section headers in the Inspector: General, then Properties once General is closed.
INSPECTOR_GENERAL = (170, 584)
INSPECTOR_PROPERTIES = (170, 616)
# With both closed and the Inspector scrolled to its end: the atom style row's Apply… button, and
# the "All Atoms" item of the popup it opens there (the popup is kept inside the screen, so it
# opens above the pointer).
INSPECTOR_SCROLL = (170, 700)
APPLY_STYLE = (235, 766)
APPLY_TO_ALL_ATOMS = (285, 617)
# The middle of the view: what a change of every atom shows.
VIEW_MIDDLE = (VIEW[0] + VIEW[2] // 4, VIEW[1] + VIEW[3] // 4, VIEW[2] // 2, VIEW[3] // 2)
# A log line of the program's own timing (a debug line): the steady time of the present.
SHOWN = re.compile(r"shows a document change at steady ([0-9.]+) s")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class XServer:
    """Grabs and synthetic input straight through Xlib and XTest: no process per call, so
    a grab takes about a millisecond and the input's time is known to the microsecond."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.t = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def grab(self, rect):
        x, y, w, h = rect
        image = self.x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        img = image.contents
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        img.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return data

    def sync(self):
        self.x.XSync(self.d, 0)

    def move(self, point):
        self.t.XTestFakeMotionEvent(self.d, -1, point[0], point[1], 0)
        self.sync()

    def button(self, down, number=1):
        self.t.XTestFakeButtonEvent(self.d, number, 1 if down else 0, 0)
        self.sync()

    def key(self, name, down):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.sync()


def differing(a, b, enough=1):
    """How many 32-bit pixels of two grabs of one rectangle differ in colour, counted up to
    `enough`; a large grab is compared a block at a time, so an unchanged one costs little."""
    if a is None or b is None or len(a) != len(b):
        return enough
    count, block = 0, 4096
    for start in range(0, len(a), block):
        if a[start:start + block] == b[start:start + block]:
            continue
        for i in range(start, min(start + block, len(a)), 4):
            if a[i:i + 3] != b[i:i + 3]:
                count += 1
                if count >= enough:
                    return count
    return count


def wait_until(server, rect, test, timeout, release=None, found_shot=None):
    """Grabs until test(grab) holds; the steady time of that grab, or None. `release`, a
    (steady time, action) pair, is a key still held: its release is sent at that time while
    the grabs go on, or once they end if they end before it. `found_shot`, a list, receives
    the grab that passed."""
    deadline = time.monotonic() + timeout
    found = None
    while time.monotonic() < deadline:
        if release is not None and time.monotonic() >= release[0]:
            release[1]()
            release = None
        shot = server.grab(rect)
        now = time.monotonic()
        if test(shot):
            found = now
            if found_shot is not None:
                found_shot.append(shot)
            break
    if release is not None:
        time.sleep(max(0.0, release[0] - time.monotonic()))
        release[1]()
    return found


def settle(server, rect, quiet=1.0, timeout=180.0):
    """Waits until the rectangle stays the same for `quiet` seconds; its grab."""
    last, since = server.grab(rect), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        shot = server.grab(rect)
        if shot != last:
            last, since = shot, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return last
    return last


def atom_near_centre(server):
    """A point on a red (oxygen) atom near the view's centre, or the centre itself."""
    x0, y0, w, h = VIEW_CENTRE[0] - 50, VIEW_CENTRE[1] - 50, 100, 100
    shot = server.grab((x0, y0, w, h))
    best = None
    for y in range(h):
        for x in range(w):
            b, g, r = shot[(y * w + x) * 4:(y * w + x) * 4 + 3]
            if r > 150 and g < 90 and b < 90:
                d = (x - 50) ** 2 + (y - 50) ** 2
                if best is None or d < best[0]:
                    best = (d, x0 + x, y0 + y)
    return (best[1], best[2]) if best else VIEW_CENTRE


class Session:
    def __init__(self, server, run):
        self.s, self.run = server, run
        self.log_seen = 0
        self.held = None

    def press(self, hold=1.0, shift=False):
        """A left press held over a frame or two, then the release; the steady time of the
        release. The interface reads the buttons once a frame, and a press released within
        one frame is not seen: on a software device a frame of this crystal takes seconds."""
        if shift:
            self.s.key("Shift_L", True)
            time.sleep(0.05)
        self.s.button(True)
        time.sleep(hold)
        self.s.button(False)
        released = time.monotonic()
        if shift:
            self.s.key("Shift_L", False)
        return released

    def click(self, point):
        self.s.move(point)
        time.sleep(0.2)
        self.press()
        time.sleep(0.3)

    def scroll_down(self, point, notches=10):
        """Wheel notches down over `point`, each a press and release of button 5."""
        self.s.move(point)
        time.sleep(0.2)
        for _ in range(notches):
            self.s.button(True, 5)
            self.s.button(False, 5)
            time.sleep(0.1)

    def control_key(self, name, on_release=False):
        """Ctrl and the key, held over a frame or two as press() holds the button; the steady
        time of the key's press, or of its release for a shortcut that acts when the key
        goes up (Undo), so that the hold is not counted as the program's time. Timed from
        the press, the keys are still down on return: the screen is watched during the hold,
        and `held` sends their release when it is due."""
        self.s.key("Control_L", True)
        time.sleep(0.05)
        self.s.key(name, True)
        pressed = time.monotonic()

        def release():
            self.s.key(name, False)
            self.s.key("Control_L", False)

        if on_release:
            time.sleep(0.3)
            release()
            return time.monotonic()
        self.held = (pressed + 0.3, release)
        return pressed

    def plain_key(self, name):
        """The key alone, held over a frame or two; the steady time of its press, with the
        key still down on return (see control_key)."""
        self.s.key(name, True)
        pressed = time.monotonic()
        self.held = (pressed + 0.3, lambda: self.s.key(name, False))
        return pressed

    def undo_key(self):
        return self.control_key("z", on_release=True)

    def shown_after(self, start, timeout=5.0):
        """The program's own first present of a document change after `start`, from its log."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for m in SHOWN.finditer(self.run.output()):
                at = float(m.group(1))
                if at > start:
                    return 1000.0 * (at - start)
            time.sleep(0.05)
        return None

    def timed(self, rect, pointer, act, timeout=30.0, found_shot=None):
        """The pointer goes to `pointer` and the screen settles; act() gives its input's steady
        time. Milliseconds until the rectangle first differs from the settled picture, and the
        program's own figure from its log (None without the line). `found_shot`, a list,
        receives the grab that first differed."""
        self.s.move(pointer)
        before = settle(self.s, rect, quiet=0.8)
        self.held = None
        start = act()
        shown = wait_until(self.s, rect, lambda g: differing(g, before) >= 1, timeout, self.held, found_shot)
        self.held = None
        ms = None if shown is None else 1000.0 * (shown - start)
        return ms, self.shown_after(start, 1.0)

    def undo_at_once(self, rect, shown, over_view):
        """Ctrl+Z right after an edit whose result `shown` (a grab of `rect`) was just seen,
        the pointer moved over the view first unless `over_view`: milliseconds from the Z's
        release until the rectangle differs from `shown`, and the program's own figure; (None,
        None) when nothing changed, after an untimed Undo the settled way."""
        if not over_view:
            self.s.move(VIEW_CORNER)
        self.s.key("Control_L", True)
        self.s.key("z", True)
        time.sleep(0.02)
        self.s.key("z", False)
        released = time.monotonic()
        self.s.key("Control_L", False)
        seen = wait_until(self.s, rect, lambda g: differing(g, shown) >= 1, 5.0)
        if seen is None:
            self.timed(rect, VIEW_CORNER, self.undo_key)
            return None, None
        return 1000.0 * (seen - released), self.shown_after(released, 1.0)


def one_run(program, display, work, crystal, server, follow=False):
    """{edit: (ms, undo ms, logged ms, logged undo ms)} for one start of the program, or None."""
    run = xs.Program(program, display, work, None)
    if not run.start("--log-to-stderr", crystal):
        return None
    results = {}
    try:
        session = Session(server, run)
        server.move((1270, 790))
        settle(server, VIEW, quiet=2.0, timeout=300.0)
        session.click(GENERAL_HEADER)
        atom = atom_near_centre(server)
        near = (atom[0] - 12, atom[1] - 12, 24, 24)

        def edit(name, rect, pointer, act, over_view=False):
            shot = []
            ms, logged = session.timed(rect, pointer, act, found_shot=shot)
            if follow and shot:
                undo, undo_logged = session.undo_at_once(rect, shot[0], over_view)
            else:
                undo, undo_logged = session.timed(rect, VIEW_CORNER, session.undo_key)
            results[name] = (ms, undo, logged, undo_logged)

        # First, while the Navigator shows its headers as the start left them.
        edit("hide-all", VIEW_MIDDLE, ATOMS_HEADER_VISIBLE, session.press)
        # Shift+click on the atom toggles its selection (and shows it in the Inspector).
        edit("select", near, atom, lambda: session.press(shift=True), over_view=True)
        edit("lighting", near, INSPECTOR_LIGHTING, session.press)
        # The atom style row brought into the Inspector's view and its popup opened, untimed.
        inspector = (40, 570, 260, 220)
        for step in (lambda: session.click(INSPECTOR_GENERAL), lambda: session.click(INSPECTOR_PROPERTIES),
                     lambda: session.scroll_down(INSPECTOR_SCROLL), lambda: session.click(APPLY_STYLE)):
            shown = server.grab(inspector)
            step()
            wait_until(server, inspector, lambda g: differing(g, shown) >= 50, 30.0)
            settle(server, inspector, quiet=0.5)
        edit("apply-style", VIEW_MIDDLE, APPLY_TO_ALL_ATOMS, session.press)
        edit("select-all", VIEW_MIDDLE, VIEW_CORNER, lambda: session.control_key("a"), over_view=True)
        # The atom selected on its own, untimed, then deleted from the keyboard.
        server.move(atom)
        time.sleep(0.2)
        session.press(shift=True)
        settle(server, near, quiet=0.8)
        edit("delete", near, VIEW_CORNER, lambda: session.plain_key("Delete"), over_view=True)
        run.shot("end.png")
    finally:
        run.stop()
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--sites", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--crystal", help="an existing CIF instead of a generated supercell")
    parser.add_argument("--follow", action="store_true", help="each Undo right after its edit is shown")
    args = parser.parse_args()
    edits = ["hide-all", "select", "lighting", "apply-style", "select-all", "delete"]

    def body(display, work):
        crystal = args.crystal
        if not crystal:
            subprocess.run([sys.executable, os.path.join(HERE, "..", "io", "make_supercell.py"), work, "--sizes",
                            str(args.sites)], check=True, stdout=subprocess.DEVNULL)
            crystal = os.path.join(work, f"supercell_{args.sites}.cif")
        server = XServer(display)
        best = {p: {} for p in args.programs}
        for r in range(args.runs):
            for i, p in enumerate(args.programs):
                results = one_run(p, display, os.path.join(work, f"run{r}-{i}"), crystal, server, args.follow)
                if results is None:
                    xs.check(False, f"{p} starts (run {r})")
                    continue
                print(f"run {r} program {i}: " + ", ".join(f"{e} {'/'.join(fmt(v) for v in values)}"
                                                         for e, values in results.items()), flush=True)
                for e, values in results.items():
                    kept = best[p].setdefault(e, [None] * len(values))
                    for k, v in enumerate(values):
                        if v is not None and (kept[k] is None or v < kept[k]):
                            kept[k] = v
        print(f"\nminimum of {args.runs} runs at {args.sites} sites, ms from the input to the screen showing the "
              "result (edit / its undo" + (", sent as soon as the edit shows" if args.follow else "") +
              "), and in brackets the program's own present time from its log:")
        for i, p in enumerate(args.programs):
            print(f"program {i}: {p}")
        print("edit".ljust(12) + "".join(f"program {i}".ljust(28) for i in range(len(args.programs))))
        for e in edits:
            cells = []
            for p in args.programs:
                v = best[p].get(e, [None] * 4)
                cells.append(f"{fmt(v[0])} / {fmt(v[1])} [{fmt(v[2])} / {fmt(v[3])}]".ljust(28))
            print(e.ljust(12) + "".join(cells))

    return xs.run_on_own_display(range(190, 210), "vx-edit-latency-", body, tools=("Xvfb",))


def fmt(value):
    return "-" if value is None else f"{value:.0f}"


if __name__ == "__main__":
    sys.exit(main())
