#!/usr/bin/env python3
"""How much processor time the program takes while nobody touches it, and how soon it
answers the pointer afterwards: a timed run on its own X server with a generated
structure of 10^4 atoms (the software Vulkan device when no other exists).

Usage: bench/app/idle_cpu.py PROGRAM [--atoms N] [--rest SECONDS] [--runs N]

For each run: start the program with the structure, wait until it is drawn and has been
left alone for a while, then read the process's user and system time from /proc/<pid>/stat
over `rest` seconds, and report it as a share of one core. Then move the pointer onto the
File menu's title and time how long until the screen shows the hover. The minimum of the
runs counts (the machine is shared)."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import xvfb_session as xs  # noqa: E402


def write_structure(path, atoms):
    """A simple cubic arrangement of carbon and oxygen, 1.5 Å apart."""
    side = round(atoms ** (1.0 / 3.0)) + 1
    with open(path, "w") as out:
        out.write(f"{atoms}\nidle benchmark\n")
        n = 0
        for i in range(side):
            for j in range(side):
                for k in range(side):
                    if n == atoms:
                        return
                    out.write(f"{'C' if (i + j + k) % 2 else 'O'} {1.5 * i:.3f} {1.5 * j:.3f} {1.5 * k:.3f}\n")
                    n += 1


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_run(program, display, work, structure, rest):
    run = xs.Program(program, display, work, None)
    if not run.start(structure):
        return None
    try:
        # Loading, bonds and the first pictures: wait until the screen stands still.
        last = None
        for _ in range(120):
            shot = xs.grab(run.env, 0, 0, 1280, 800)
            if shot is not None and shot == last:
                break
            last = shot
            time.sleep(1.0)
        # The pointer goes to a quiet place, then nothing happens for a while.
        run.xdo("mousemove", 1270, 790)
        time.sleep(3.0)
        before = cpu_seconds(run.proc.pid)
        start = time.monotonic()
        time.sleep(rest)
        used = cpu_seconds(run.proc.pid) - before
        share = used / (time.monotonic() - start)
        # A pointer move after the rest: the File menu's title lights up.
        title = (24, 10)
        area = xs.around(title, 40, 14)
        quiet = xs.grab(run.env, *area)
        moved = time.monotonic()
        run.xdo("mousemove", *title)
        answer = None
        while time.monotonic() - moved < 5.0:
            if xs.grab(run.env, *area) != quiet:
                answer = time.monotonic() - moved
                break
        return share, answer
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--atoms", type=int, default=10000)
    parser.add_argument("--rest", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    def body(display, work):
        structure = os.path.join(work, "idle-10k.xyz")
        write_structure(structure, args.atoms)
        shares, answers = [], []
        for i in range(args.runs):
            result = one_run(args.program, display, os.path.join(work, f"run{i}"), structure, args.rest)
            if result is None:
                xs.check(False, f"run {i} starts")
                continue
            share, answer = result
            shares.append(share)
            answers.append(answer)
            print(f"run {i}: {100.0 * share:.2f} % of one core over {args.rest:.0f} s at rest; "
                  f"pointer answered in {'-' if answer is None else f'{1000.0 * answer:.0f} ms'}", flush=True)
        if shares:
            print(f"minimum: {100.0 * min(shares):.2f} % of one core; "
                  f"pointer answers (ms): {[None if a is None else round(1000 * a) for a in answers]}")

    return xs.run_on_own_display(range(170, 190), "vx-idle-", body)


if __name__ == "__main__":
    sys.exit(main())
