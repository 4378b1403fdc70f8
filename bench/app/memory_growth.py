#!/usr/bin/env python3
"""How much resident memory the program gains from use that should leave it where it
was: view turns by mouse drag, then cycles of a name edit, Undo and Redo, on one document
(tests/data/render/showcase.jvxr unless another is given), each run on its own X server
(the software Vulkan device when no other exists).

Usage: bench/app/memory_growth.py PROGRAM [--document FILE] [--turns N] [--cycles N]
                                  [--runs N] [--limit MB] [--shots DIR]

For each run: start the program with the document, wait until it is drawn and still, read
VmRSS from /proc/<pid>/status; turn the view `turns` times; read it again; then `cycles`
times add a letter to the structure's name in the Inspector, Edit > Undo (Ctrl+Z) and Redo
(Ctrl+Shift+Z); read it again after a rest. The growths are printed per run and the
minimum over the runs counts (the machine is shared). With --limit the exit code is 1
when the smallest total growth is above it."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import xvfb_session as xs  # noqa: E402

# Places in the default layout at 1280 x 800 and a UI scale of 1.
IMAGE = (650, 300)  # over the first viewport's image
NAME_FIELD = (187, 522)  # the structure's Name field, which the Inspector shows while nothing is selected

XVFB_DISPLAYS = range(620, 660)


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def settle(p, seconds=3.0):
    """Waits until the screen stands still (the frames after an input are drawn)."""
    last = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        shot = xs.grab(p.env, 0, 0, 1280, 800)
        if shot is not None and shot == last:
            break
        last = shot
        time.sleep(0.5)
    time.sleep(seconds)


def turn(p, i):
    """One drag across the image, alternately right and left, so the view turns back and forth."""
    x, y = IMAGE
    direction = 1 if i % 2 == 0 else -1
    p.xdo("mousemove", x, y)
    time.sleep(0.1)
    p.xdo("mousedown", 1)
    for k in range(1, 9):
        p.xdo("mousemove", x + direction * 12 * k, y + 3 * k)
        time.sleep(0.02)
    p.xdo("mouseup", 1)
    time.sleep(0.15)


def key(p, *names):
    p.xdo("keydown", *names)
    time.sleep(0.12)
    p.xdo("keyup", *reversed(names))
    time.sleep(0.25)


def edit_cycle(p, i):
    """One letter more at the end of the structure's name, then Undo and Redo."""
    p.click(NAME_FIELD)
    key(p, "End")
    p.xdo("type", "--delay", "60", "abcdefghij"[i % 10])
    time.sleep(0.2)
    key(p, "Return")
    # Out of the field, so that the shortcuts reach the menu.
    p.xdo("mousemove", *IMAGE)
    key(p, "Escape")
    key(p, "ctrl", "z")
    time.sleep(0.3)
    key(p, "ctrl", "shift", "z")
    time.sleep(0.3)


def one_run(args, display, work, index):
    p = xs.Program(args.program, display, work, args.shots)
    if not p.start(args.document):
        return None
    try:
        settle(p)
        pid = p.proc.pid
        start = resident_mb(pid)
        for i in range(args.turns):
            turn(p, i)
        settle(p)
        turned = resident_mb(pid)
        if args.shots:
            p.shot(f"run{index}-before-edits.png")
        for i in range(args.cycles):
            edit_cycle(p, i)
        settle(p, 10.0)
        if args.shots:
            p.shot(f"run{index}-after-edits.png")
        edited = resident_mb(pid)
        return start, turned, edited
    finally:
        p.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--document", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                           "tests", "data", "render", "showcase.jvxr"))
    parser.add_argument("--turns", type=int, default=150)
    parser.add_argument("--cycles", type=int, default=60)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--limit", type=float, default=None, help="largest total growth allowed, in MB")
    parser.add_argument("--shots", default=None)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.document = os.path.abspath(args.document)
    results = []

    def body(display, work):
        for index in range(args.runs):
            r = one_run(args, display, work, index)
            if r is None:
                xs.check(False, f"run {index} started")
                continue
            start, turned, edited = r
            print(f"run {index}: start {start:.1f} MB, after {args.turns} turns {turned:.1f} MB "
                  f"(+{turned - start:.1f}), after {args.cycles} edit/undo/redo cycles {edited:.1f} MB "
                  f"(+{edited - turned:.1f}); total +{edited - start:.1f} MB", flush=True)
            results.append((turned - start, edited - turned, edited - start))

    code = xs.run_on_own_display(XVFB_DISPLAYS, "vx-memory-", body, tools=("Xvfb", "xdotool", "import"))
    if not results:
        return code or 1
    turns, cycles, total = (min(r[i] for r in results) for i in range(3))
    print(f"minimum over {len(results)} run(s): turns +{turns:.1f} MB ({turns / max(args.turns, 1):.2f} a turn), "
          f"cycles +{cycles:.1f} MB ({cycles / max(args.cycles, 1):.2f} a cycle), total +{total:.1f} MB")
    if args.limit is not None and total > args.limit:
        print(f"more than the limit of {args.limit} MB")
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
