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
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if accepts(f"/tmp/.X11-unix/X{n}"):
                return proc, f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
    return None, None
