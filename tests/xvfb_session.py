"""What the checks that drive the program on their own X server share: the tally of
checks, a private Xvfb, screen grabs, and one run of the program driven with xdotool."""

import os
import signal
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


def around(point, width=120, height=12):
    """The rectangle of a menu row's text around a point."""
    return (max(point[0] - width // 2, 0), max(point[1] - height // 2, 0), width, height)


def dark_blobs(env, rect, dark=90, smallest=200):
    """Centres (x, y) of the dark blobs (atoms on a view's light background) in rect,
    sorted by row, then column; blobs of fewer than `smallest` pixels do not count."""
    x0, y0, w, h = rect
    pixels = grab(env, *rect)
    if pixels is None:
        return []
    seen = [[False] * w for _ in range(h)]
    centres = []
    for r in range(h):
        for c in range(w):
            if seen[r][c] or max(pixels[r][c]) >= dark:
                continue
            stack, points = [(r, c)], []
            seen[r][c] = True
            while stack:
                a, b = stack.pop()
                points.append((a, b))
                for na, nb in ((a + 1, b), (a - 1, b), (a, b + 1), (a, b - 1)):
                    if 0 <= na < h and 0 <= nb < w and not seen[na][nb] and max(pixels[na][nb]) < dark:
                        seen[na][nb] = True
                        stack.append((na, nb))
            if len(points) >= smallest:
                centres.append((x0 + round(sum(p[1] for p in points) / len(points)),
                                y0 + round(sum(p[0] for p in points) / len(points))))
    return sorted(centres, key=lambda p: (p[1], p[0]))


def wait_for_change(env, rect, before, timeout=20.0):
    """Waits until the pixels in rect differ from `before` (a grab taken earlier) and two
    grabs in a row agree: what an input opens has been drawn. Returns whether it was."""
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pixels = grab(env, *rect)
        if pixels is not None and pixels != before and pixels == last:
            return True
        last = pixels
        time.sleep(0.2)
    print(f"(nothing changed in {rect} within {timeout:.0f} s)", flush=True)
    return False


def wait_for_screen(env, rect, ready, timeout=90.0, quiet=1):
    """Waits until the pixels in rect satisfy ready(pixels) and quiet + 1 grabs in a row
    agree: on a loaded machine the program can take many seconds to load and draw, and
    input sent before then finds no document. Returns whether it got there in time."""
    last = None
    agreeing = 0
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pixels = grab(env, *rect)
        agreeing = agreeing + 1 if pixels is not None and pixels == last else 0
        if agreeing >= quiet and ready(pixels):
            return True
        last = pixels
        time.sleep(0.3)
    return False


class Program:
    """One run of the program on the display, with its own settings folder (kept across
    runs of the same check, so a restart sees what the run before saved)."""

    def __init__(self, program, display, work, shots, size=(1280, 800)):
        self.program, self.display, self.work, self.shots, self.size = program, display, work, shots, size
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_RUNTIME_DIR=runtime, VEXORAL_NONINTERACTIVE="1")
        self.env.pop("QT_QPA_PLATFORM", None)
        self.proc = None

    @property
    def config(self):
        return os.path.join(self.work, "config", "Vexoral Tesk", "Config")

    def log(self):
        path = os.path.join(self.work, "config", "Vexoral Tesk", "Logs", "Vexoral.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def output(self):
        return open(os.path.join(self.work, "out.txt"), errors="replace").read()

    def xdo(self, *args):
        try:
            return subprocess.run(["xdotool", *map(str, args)], env=self.env, timeout=10, capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL).stdout
        except subprocess.TimeoutExpired:
            check(False, "xdotool " + " ".join(map(str, args)) + " returns")
            return ""

    def find(self, name, tries=50):
        for _ in range(tries):
            found = self.xdo("search", "--onlyvisible", "--name", name).split()
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def start(self, *files):
        self.out = open(os.path.join(self.work, "out.txt"), "a")
        self.proc = subprocess.Popen([self.program, *files], env=self.env, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        window = self.find("Vexoral", 600)
        if not window:
            check(False, "the window appears")
            return False
        self.xdo("windowsize", window, *self.size)
        self.xdo("windowmove", window, 0, 0)
        self.xdo("windowfocus", window)
        # The menu bar's light text: the interface has drawn its first frames.
        check(wait_for_screen(self.env, (0, 0, 400, 24), lambda p: any(min(x) > 150 for row in p for x in row)),
              "the interface is drawn")
        time.sleep(float(os.environ.get("VX_SETTLE_SECONDS", "4")))
        return True

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            if self.wait(60) is None:
                self.proc.kill()
                self.proc.wait()
                check(False, "the program ends after SIGTERM")
        self.out.close()

    # ImGui reads the buttons once per frame: a press is held for a while.
    def click(self, point, button=1):
        self.xdo("mousemove", *point)
        time.sleep(0.3)
        self.xdo("mousedown", button)
        time.sleep(0.15)
        self.xdo("mouseup", button)
        time.sleep(0.5)

    def hover(self, point):
        self.xdo("mousemove", *point)
        time.sleep(0.8)

    def menu(self, title, *path):
        """Opens a main menu and walks its rows: every point but the last is hovered,
        the last clicked. Each step waits until the menu or sub-menu it opens has drawn
        under the next point, however loaded the machine is."""
        before = grab(self.env, *around(path[0]))
        self.click(title)
        wait_for_change(self.env, around(path[0]), before)
        for point, after in zip(path[:-1], path[1:]):
            before = grab(self.env, *around(after))
            self.hover(point)
            wait_for_change(self.env, around(after), before)
        # Along the row first, so the sub-menu stays open on the way.
        self.xdo("mousemove", path[-1][0], path[-2][1] if len(path) > 1 else path[-1][1])
        time.sleep(0.3)
        self.click(path[-1])

    def drag(self, point, steps=16, step=10):
        """A left drag to the right from point: over a view's image it turns the view."""
        self.hover(point)
        self.xdo("mousedown", 1)
        for i in range(1, steps + 1):
            self.xdo("mousemove", point[0] + step * i, point[1])
            time.sleep(0.03)
        self.xdo("mouseup", 1)
        time.sleep(0.5)

    def shot(self, name):
        path = os.path.join(self.shots or self.work, name)
        subprocess.run(["import", "-window", "root", "-crop", f"{self.size[0]}x{self.size[1]}+0+0", path], env=self.env,
                       check=False)
        return path

    def type_into(self, window_name, text):
        # A file dialog's first showing reads folders and icons: seconds on a loaded machine.
        dialog = self.find(window_name, 300)
        if not dialog:
            return False
        self.xdo("windowfocus", dialog)
        time.sleep(0.5)
        self.xdo("type", "--delay", "20", text)
        time.sleep(0.2)
        self.xdo("key", "Return")
        return True


def pixel(image, point):
    out = subprocess.run(["convert", image, "-format", f"%[fx:int(255*p{{{point[0]},{point[1]}}}.r)],"
                          f"%[fx:int(255*p{{{point[0]},{point[1]}}}.g)],%[fx:int(255*p{{{point[0]},{point[1]}}}.b)]",
                          "info:"], capture_output=True, text=True).stdout
    try:
        return tuple(int(v) for v in out.split(","))
    except ValueError:
        return (-1, -1, -1)


def differs(a, b, by=12):
    return max(abs(x - y) for x, y in zip(a, b)) > by


def run_on_own_display(displays, prefix, body, tools=("Xvfb", "xdotool", "import", "convert")):
    """Runs body(display, work) against a private Xvfb with a fresh work folder, which is
    kept when a check failed; prints the tally. Returns the exit code: 77 (skipped) when a
    tool is missing or no display is free. With displays None, Xvfb picks the display."""
    import shutil
    import tempfile
    if not all(shutil.which(tool) for tool in tools):
        print(", ".join(tools) + ": one of them is missing")
        return 77
    xvfb, display = start_private_xvfb() if displays is None else start_xvfb(displays)
    if not xvfb:
        print("no free display for Xvfb")
        return 77
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        body(display, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept for a look:", work)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0
