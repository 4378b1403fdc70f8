"""What the checks that drive the program on their own X server share: the tally of
checks and a private Xvfb."""

import os
import socket
import subprocess
import time

failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        failures.append(text)


def accepts(path):
    """Whether the server listens on its socket: the file exists from bind() on, but a
    client that connects before listen() is refused, and the program then finds no display."""
    if not os.path.exists(path):
        return False
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def start_xvfb(displays):
    """A new Xvfb on the first free display of `displays` and its name, or (None, None).
    Each check takes its own range, so that checks run in parallel never race for one."""
    for n in displays:
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        # -noreset: no reset when the last client goes (an xdotool call, say); a client
        # that connects during a reset is dropped and finds no display.
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if accepts(f"/tmp/.X11-unix/X{n}"):
                return proc, f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
    return None, None


def start_private_xvfb():
    """A new Xvfb on a display number it picks itself (-displayfd), and its name, or
    (None, None). It reports the number once it listens, so clients connect at once."""
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    except OSError:
        os.close(read_end)
        os.close(write_end)
        return None, None
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30.0
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        return None, None
    return proc, ":" + number.strip().decode()


def grab(env, x, y, w, h):
    """The screen's pixels in the rectangle as rows of (r, g, b), or None."""
    try:
        out = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                              "ppm:-"], env=env, capture_output=True, timeout=20).stdout
    except subprocess.TimeoutExpired:
        return None
    # P6, width, height, maximum, then the pixels; no comments in what import writes.
    fields = out.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6":
        return None
    width, height, data = int(fields[1]), int(fields[2]), fields[4]
    if len(data) < width * height * 3:
        return None
    return [[tuple(data[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]


def wait_for_screen(env, rect, ready, timeout=90.0):
    """Waits until the pixels in rect satisfy ready(pixels) and two grabs in a row agree:
    on a loaded machine the program can take many seconds to load and draw, and input
    sent before then finds no document. Returns whether it got there in time."""
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pixels = grab(env, *rect)
        if pixels is not None and pixels == last and ready(pixels):
            return True
        last = pixels
        time.sleep(0.3)
    return False
