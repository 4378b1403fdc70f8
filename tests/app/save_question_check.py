#!/usr/bin/env python3
"""Closing files with unsaved changes, driven as a user would on its own X server at
1280 x 800: a turned view asks "Save File?" on File > Close File; N closes it, Escape
keeps it; "Yes" on a new file asks where to save it, writes it and closes it; "Yes" on a
file with a path writes it there and closes it. An atom hidden from the Navigator's
visibility cell, or from the Inspector's toolbar, asks too; a file only looked at does not.
A file whose name is not valid UTF-8 opens from the command line. SIGTERM, SIGINT and
SIGHUP with a turned view each leave a recovery copy holding the turn, and the next start
names the copies. What stays open at the end is read from the documents the program dumps
when it ends (VEXORAL_DUMP_DOCUMENTS).

Usage: save_question_check.py PROGRAM INSPECT_TOOL XYZ_FILE [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, differs, pixel, run_on_own_display, wait_for_screen  # noqa: E402

# Places in the default layout at 1280 x 800 and a UI scale of 1.
MENU_FILE = (24, 20)
FILE_IMPORT, FILE_CLOSE = (61, 156), (70, 300)
SUBMENU_X = 340
IMAGE = (650, 300)  # over the first viewport's image
# The Navigator (upper left tile) and the Inspector (lower left): General closed, Atoms
# opened, the first atom's row with its visibility cell, the atom's toolbar button.
GENERAL_HEADER = (94, 214)
ATOMS_HEADER = (90, 278)
FIRST_ATOM_ROW = (110, 310)
FIRST_ATOM_VISIBLE = (273, 310)
INSPECTOR_VISIBILITY = (59, 542)
# The question, centred in the window: its text and its three buttons.
QUESTION_BODY = (640, 392)
ANSWER_YES = (519, 444)

XVFB_DISPLAYS = range(260, 320)


class Run(Program):
    """A run whose open documents are dumped when it ends."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.dump = os.path.join(self.work, "dump")
        self.env["VEXORAL_DUMP_DOCUMENTS"] = self.dump

    def start(self, *files):
        shutil.rmtree(self.dump, ignore_errors=True)
        # The log on stderr as it is written (the log file is flushed later).
        return super().start("--log-to-stderr", *files)

    def documents(self):
        """The documents open when the run ended, in file order."""
        if not os.path.isdir(self.dump):
            return []
        names = sorted(os.listdir(self.dump), key=lambda n: int(n.split(".")[0]))
        return [json.load(open(os.path.join(self.dump, n))) for n in names]

    def turn(self):
        """A drag across the image: the view turns, which changes the document."""
        self.drag(IMAGE)

    def close_file(self):
        """File > Close File; true when the question came up."""
        before = pixel(self.shot("before-close.png"), QUESTION_BODY)
        self.menu(MENU_FILE, FILE_CLOSE)
        time.sleep(1.0)
        return differs(pixel(self.shot("close-question.png"), QUESTION_BODY), before, by=30)

    def key(self, name):
        # ImGui reads keys once a frame: held for a moment.
        self.xdo("keydown", name)
        time.sleep(0.15)
        self.xdo("keyup", name)
        time.sleep(1.0)

    def open_atoms(self, xyz, inspect=False):
        """Starts on the file with the Navigator's Atoms group open; true when it started.
        inspect: the first atom's row is clicked too, which shows the atom in the Inspector."""
        if not self.start(xyz):
            return False
        self.click(GENERAL_HEADER)
        self.click(ATOMS_HEADER)
        if inspect:
            self.click(FIRST_ATOM_ROW)
            time.sleep(1.0)
        return True

    def asked_about(self, name):
        return self.questions_about(name) > 0

    def questions_about(self, name):
        """How often the log says the question came, over every run in this work folder."""
        return self.output().count(f"The file '{name}' has unsaved changes: asking whether to save it before closing.")


def atoms(document):
    return sum(len(s.get("atoms", [])) for s in document["structures"])


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    program, inspect, xyz = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-save-",
                              lambda display, work: run_checks(program, inspect, xyz, display, work, shots))


def views(document):
    return [s.get("views") for s in document["structures"]]


def alike(a, b, tolerance=1e-5):
    """Equal, numbers within the tolerance: a document read back renormalises its rotations."""
    if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool):
        return abs(a - b) <= tolerance
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(alike(x, y, tolerance) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(alike(a[k], b[k], tolerance) for k in a)
    return a == b


def run_checks(program, inspect, xyz, display, work, shots):
    p = Run(program, display, work, shots)
    name = os.path.basename(xyz)

    # A turned view, then File > Close File: the question names the file; N closes it.
    if not p.start(xyz):
        return
    p.turn()
    check(p.close_file(), "File > Close File after a turn shows the question")
    check(p.asked_about(name), "the question is about the file")
    p.key("n")
    p.stop()
    check(p.documents() == [], "N closes the file without saving")

    # Hiding an atom from the Navigator's row is a change Save writes: the question comes.
    if not p.open_atoms(xyz):
        return
    p.click(FIRST_ATOM_VISIBLE)
    time.sleep(1.0)
    asked_before = p.questions_about(name)
    check(p.close_file() and p.questions_about(name) > asked_before, "an atom hidden from the Navigator asks before closing")
    p.key("n")
    p.stop()
    check(p.documents() == [], "N closes it")

    # The same from the Inspector's toolbar, after the row showed the atom there.
    if not p.open_atoms(xyz, inspect=True):
        return
    p.click(INSPECTOR_VISIBILITY)
    time.sleep(1.0)
    asked_before = p.questions_about(name)
    check(p.close_file() and p.questions_about(name) > asked_before, "an atom hidden from the Inspector's toolbar asks before closing")
    p.key("n")
    p.stop()

    # Only looking (opening groups, showing an atom in the Inspector) changes nothing.
    if not p.open_atoms(xyz, inspect=True):
        return
    asked_before = p.questions_about(name)
    p.close_file()
    check(p.questions_about(name) == asked_before, "a file only looked at closes without the question")
    p.stop()
    check(p.documents() == [], "and is closed")

    # Again, but Escape: the file stays open with its change.
    if not p.start(xyz):
        return
    p.turn()
    check(p.close_file(), "the question comes again for the next close")
    p.key("Escape")
    check(not differs(pixel(p.shot("after-escape.png"), QUESTION_BODY),
                      pixel(os.path.join(p.shots or p.work, "before-close.png"), QUESTION_BODY), by=30),
          "Escape closes the question")
    p.stop()
    kept = p.documents()
    check(len(kept) == 1 and atoms(kept[0]) > 0, "Escape keeps the file open")

    # A new file holding an imported structure: Yes asks where to save it, writes it there
    # and closes it; the saved document opens again with the same atoms.
    saved = os.path.join(work, "new-file.vxr")
    if not p.start():
        return
    p.xdo("keydown", "ctrl")
    p.key("n")
    p.xdo("keyup", "ctrl")
    p.menu(MENU_FILE, FILE_IMPORT, (SUBMENU_X, FILE_IMPORT[1]))
    check(p.type_into("Import Structure", xyz), "File > Import… > Import Structure… shows its dialog")
    time.sleep(2)
    check(p.close_file(), "closing the new file asks")
    p.click(ANSWER_YES)
    check(p.type_into("Save File As", saved), "Yes on a file without a path shows the save dialog")
    time.sleep(3)
    p.stop()
    check(os.path.exists(saved), "the new file is written where the dialog said")
    check(p.documents() == [], "and closed after it was written")

    if not p.start(saved):
        return
    p.stop()
    reopened = p.documents()
    imported = kept[0] if kept else None
    check(len(reopened) == 1 and imported is not None and atoms(reopened[0]) == atoms(imported),
          "the saved file opens again with the imported atoms")

    # Yes on a file with a path: written there, then closed.
    if not p.start(saved):
        return
    written_before = os.path.getmtime(saved)
    p.turn()
    check(p.close_file(), "a turned saved file asks too")
    p.click(ANSWER_YES)
    time.sleep(3)
    p.stop()
    check(os.path.getmtime(saved) > written_before, "Yes writes the file to its own path")
    check(p.documents() == [], "and closes it")

    # A name that is no valid UTF-8, as the system allows it: given on the command line, it opens.
    odd = os.path.join(os.fsencode(work), b"caf\xe9 " + os.path.basename(os.fsencode(xyz)))
    shutil.copyfile(xyz, odd)
    if not p.start(odd):
        return
    p.stop()
    opened = p.documents()
    check(len(opened) == 1 and atoms(opened[0]) == atoms(reopened[0]), "a file named with bytes that are no UTF-8 opens")

    check_signals(p, inspect, xyz, work)


def check_signals(p, inspect, xyz, work):
    """Each termination signal with a turned view: a recovery copy that opens with the turn
    (the view the program held when it ended), named by the next start."""
    recovery = os.path.join(work, "config", "Vexoral Tesk", "Recovery")
    shutil.rmtree(recovery, ignore_errors=True)
    named = []
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        logged = len(p.output())
        if not p.start(xyz):
            return
        if named:
            notice = p.output()[logged:]
            check("Vexoral was ended with unsaved changes." in notice and all(f"'{n}'" in notice for n in named),
                  f"the start after a signal names the recovery copies {named}")
        p.turn()
        # A turn may glide on after the release: the signal comes once the view is still.
        wait_for_screen(p.env, (IMAGE[0] - 200, IMAGE[1] - 150, 400, 300), lambda _: True, timeout=30, quiet=3)
        p.proc.send_signal(sig)
        code = p.wait(60)
        p.out.close()
        check(code == 0, f"{sig.name} with unsaved changes ends the program normally (exit code {code})")
        copies = sorted(os.listdir(recovery)) if os.path.isdir(recovery) else []
        new = [c for c in copies if c not in named]
        check(len(new) == 1 and new[0].endswith(".vxr"), f"{sig.name} writes one recovery copy: {new}")
        ended = p.documents()
        if len(new) != 1 or len(ended) != 1:
            return
        reopened = os.path.join(work, "reopened.jvxr")
        subprocess.run([inspect, os.path.join(recovery, new[0]), "--save", reopened], capture_output=True, timeout=120)
        copy = json.load(open(reopened)) if os.path.exists(reopened) else {"structures": []}
        same = atoms(copy) == atoms(ended[0]) and alike(views(copy), views(ended[0]))
        check(same, f"the copy of {sig.name} opens with the turned view the program ended with")
        if not same:
            print("  copy:", json.dumps(views(copy)), "\n  ended:", json.dumps(views(ended[0])))
        named += new

    logged = len(p.output())
    if not p.start(xyz):
        return
    p.shot("recovery-notice.png")
    notice = p.output()[logged:]
    check(all(f"'{n}'" in notice for n in named), "the next start names all three copies")
    p.stop()
    fresh = p.documents()
    check(len(fresh) == 1 and not alike(views(fresh[0]), views(ended[0]), 1e-3), "the copies hold the turn, not the view of a fresh open")
    check(sorted(os.listdir(recovery)) == sorted(named), "quitting without unsaved changes writes no copy")


if __name__ == "__main__":
    sys.exit(main())
