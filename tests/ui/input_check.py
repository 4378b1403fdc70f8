#!/usr/bin/env python3
"""Drives the keyboard and the dialogs as a user would, on its own X server at 1280 x 800:
a dialog stays in front when the view behind it is clicked, the view's keys work after a
click into the Atoms list, Ctrl+A in a text field selects its text (Delete then empties
it and the row's Undo brings it back), xdotool's ctrl+z over the view undoes a deletion,
and forty characters typed at xdotool's speed all arrive.

Usage: input_check.py PROGRAM INSPECT CIF_FILE [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, grab, run_on_own_display, wait_for_change  # noqa: E402

# Places in the default layout at 1280 x 800 and a UI scale of 1, with the rutile cell's
# two atoms shown side by side in the view.
MENU_FILE, MENU_SELECTION = (24, 20), (346, 20)
FILE_SAVE_AS, SELECT_BY_SOF = (78, 244), (360, 140)
OXYGEN = (888, 428)                      # the right atom, beside the dialog
DIALOG_BODY = (460, 330, 350, 80)        # inside the centred Select By SOF dialog
DIALOG_CANCEL = (779, 494)
INSPECTOR_TOP = (40, 440, 260, 60)       # what the Inspector shows: the structure, or an atom
VIEW = (330, 110, 640, 620)
VIEW_POINT = (650, 650)                  # over the view, away from the atoms
ATOM_ROW = (1020, 242)                   # the first row of the Atoms list
SECOND_ROW = (1020, 266)                 # and its second row
ATOM_ROWS = (1000, 230, 240, 48)         # the text of both rows
NOTE = (187, 688)                        # the Inspector's Note field of that atom
NOTE_RECT = (146, 660, 80, 26)
NOTE_UNDO = (281, 668)                   # the Note row's undo button
STRUCTURE_ROW = (121, 246)               # the Navigator's "Structure" entry
NAME = (187, 522)                        # the Inspector's Name field of the structure
FORTY = "abcdefghijklmnopqrstuvwxyz0123456789WXYZ"

XVFB_DISPLAYS = range(260, 320)


def bright(env, rect):
    """How many pixels of rect are light: a field's text."""
    pixels = grab(env, *rect) or []
    return sum(1 for row in pixels for c in row if min(c) > 140)


def ctrl(p, key):
    # Held across the key: xdotool's own ctrl+key lets Ctrl go first.
    p.xdo("keydown", "ctrl")
    time.sleep(0.1)
    p.xdo("key", key)
    time.sleep(0.1)
    p.xdo("keyup", "ctrl")
    time.sleep(0.6)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    program, inspect, cif = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-input-",
                              lambda display, work: run_checks(program, inspect, cif, display, work, shots))


def run_checks(program, inspect, cif, display, work, shots):
    p = Program(program, display, work, shots)
    if not p.start(cif):
        return

    # A dialog opened over the tiles stays when the view behind it is clicked.
    before = grab(p.env, *DIALOG_BODY)
    p.menu(MENU_SELECTION, SELECT_BY_SOF)
    check(wait_for_change(p.env, DIALOG_BODY, before), "Selection > Select by SOF… shows its dialog")
    shown = grab(p.env, *DIALOG_BODY)
    inspected = grab(p.env, *INSPECTOR_TOP)
    p.click(OXYGEN)
    check(wait_for_change(p.env, INSPECTOR_TOP, inspected, timeout=10), "the click into the view picks the atom")
    p.shot("dialog-after-view-click.png")
    check(grab(p.env, *DIALOG_BODY) == shown, "the dialog stays in front after a click into the view")
    p.click(DIALOG_CANCEL)
    time.sleep(0.5)

    # After a click on a row of the Atoms list, W over the view pans it.
    p.click(ATOM_ROW)
    p.hover(VIEW_POINT)
    view = grab(p.env, *VIEW)
    for _ in range(3):
        p.xdo("key", "w")
        time.sleep(0.2)
    check(wait_for_change(p.env, VIEW, view, timeout=10), "W over the view pans it after a click into the Atoms list")
    p.shot("view-after-w.png")

    # Ctrl+A in the Note field selects the text; only Delete then empties it, and the row's
    # Undo brings the text back.
    empty = bright(p.env, NOTE_RECT)
    p.click(NOTE)
    p.xdo("type", "note text")
    time.sleep(1.0)
    typed = bright(p.env, NOTE_RECT)
    check(typed > empty + 20, f"the note shows what was typed ({empty} → {typed} light pixels)")
    # Another atom and back: the Inspector reads the note as the atom's value.
    # Its page is read again before a click into the field takes.
    p.click(SECOND_ROW)
    time.sleep(0.5)
    p.click(ATOM_ROW)
    time.sleep(1.5)
    p.click(NOTE)
    # As xdotool sends it: Ctrl is let go before the A, all between two frames.
    p.xdo("key", "ctrl+a")
    time.sleep(0.8)
    selected = bright(p.env, NOTE_RECT)
    p.shot("note-selected.png")
    check(selected > empty + 20, f"Ctrl+A keeps the note's text ({selected} light pixels)")
    p.xdo("key", "Delete")
    time.sleep(0.8)
    deleted = bright(p.env, NOTE_RECT)
    check(deleted < empty + 20, f"Delete then empties it ({deleted} light pixels)")
    p.click(NOTE_UNDO)
    time.sleep(0.8)
    undone = bright(p.env, NOTE_RECT)
    p.shot("note-undone.png")
    check(undone > empty + 20, f"the row's Undo brings the text back ({undone} light pixels)")
    p.xdo("key", "Escape")
    time.sleep(0.5)

    # Ctrl+A and Delete over the view delete the atoms (the Atoms list empties); xdotool's
    # ctrl+z, which lets Ctrl go before the Z, brings them back.
    p.hover(VIEW_POINT)
    listed = bright(p.env, ATOM_ROWS)
    p.xdo("key", "ctrl+a")
    time.sleep(0.5)
    p.xdo("key", "Delete")
    time.sleep(1.5)
    emptied = bright(p.env, ATOM_ROWS)
    check(emptied < listed // 4, f"Ctrl+A and Delete over the view delete the atoms ({listed} → {emptied} light pixels)")
    p.xdo("key", "ctrl+z")
    time.sleep(1.5)
    undone = bright(p.env, ATOM_ROWS)
    p.shot("view-after-undo.png")
    check(undone > listed * 3 // 4, f"xdotool's ctrl+z over the view brings them back ({undone} light pixels)")

    # Forty characters at xdotool's default speed reach the structure's name.
    p.click(STRUCTURE_ROW)
    time.sleep(0.5)
    p.click(NAME)
    ctrl(p, "a")
    p.xdo("type", FORTY)
    time.sleep(1.0)
    p.xdo("key", "Return")
    time.sleep(0.5)
    saved = os.path.join(work, "typed.vxr")
    p.menu(MENU_FILE, FILE_SAVE_AS)
    check(p.type_into("Save File As", saved), "File > Save File As… shows the save dialog")
    time.sleep(2)
    p.stop()
    name = None
    if os.path.exists(saved):
        listed = subprocess.run([inspect, saved], capture_output=True, text=True)
        try:
            name = json.loads(listed.stdout)["structures"][0]["name"]
        except (ValueError, KeyError, IndexError):
            name = None
    check(name == FORTY, f"all forty typed characters arrive ({name!r})")


if __name__ == "__main__":
    sys.exit(main())
