#!/usr/bin/env python3
"""The tool dialogs driven as a user would on their own X server at 1280 x 800: every menu
item, key, toolbar popup and context-menu entry that opens a dialog is used, the dialog is found by its
title and place, and accepted with its defaults (Enter). On a crystal the document the
run leaves behind then has its bonds determined, its cell range filled, a new box and the
charges of its atoms. On a molecule the atom's context menu opens Add Vector, which stays
in front when another atom is picked in the view; asked for again from that atom's menu
it shows the one dialog, and Create adds one vector at that atom.

Usage: tool_dialogs_check.py PROGRAM CRYSTAL_CIF MOLECULE_XYZ FONT_TTF [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import (Program, check, dark_blobs, grab, run_on_own_display, wait_for_change,  # noqa: E402
                          wait_for_screen)

WINDOW_W, WINDOW_H = 1280, 800
# Menu titles and rows at this size and a UI scale of 1: rows 24 pixels apart from y = 60,
# a separator adding 8.
EDIT, DISPLAY, BUILD, SELECTION, PROPERTIES = (71, 20), (217, 20), (278, 20), (346, 20), (430, 20)
ROWS = {
    "Determine Bonds": (BUILD, (340, 84)),
    "Fill Cell Range": (BUILD, (332, 276)),
    "Create Box": (BUILD, (322, 412)),
    "Calculate Charges": (PROPERTIES, (454, 196)),
    "Calculate Surface": (PROPERTIES, (452, 268)),
    "Calculate Electron Density": (PROPERTIES, (478, 292)),
}
# The dialogs' fixed sizes at font size 16: width, and N rows of 24 plus M plus the title
# and button rows (127).
SIZES = {
    "Add Vector": (430, 6.5, 88), "Calculate Charges": (430, 4, 48), "Calculate Electron Density": (430, 5, 64),
    "Calculate Surface": (430, 6, 80), "Center of Rotation": (550, 6, 80), "Paste View": (350, 6, 80),
    "Create Box": (430, 5, 64), "Determine Bonds": (500, 12.5, 184), "Fill Cell Range": (430, 6.5, 88),
    "Paste Objects": (450, 15, 224), "Select By SOF": (400, 3, 32),
}
VIEW_CENTRE = (650, 300)
# The view's fill button at the foot of the view (the centre tile has the window's whole
# height) and its popup's "Fill Cell Range…" row, which opens upwards from it.
TOOLBAR_FILL = (433, 780)
FILL_POPUP_RANGE_ROW = (470, TOOLBAR_FILL[1] - 288)
VIEW = (330, 110, 640, 400)
INSPECTOR_TOP = (40, 440, 260, 60)  # what the Inspector shows: the structure, or an atom
# The context menu's "Add Vector…" row from the point an atom's menu opens at.
ADD_VECTOR_ROW = (47, 202)
XVFB_DISPLAYS = range(420, 480)


def placement(title):
    width, rows, extra = SIZES[title]
    height = rows * 24 + extra + 127
    return (WINDOW_W - width) // 2, int((WINDOW_H - height) // 2), width


def ink_columns(env, x, y, width):
    """The columns of light text in a title bar's row band."""
    pixels = grab(env, x, y, width, 20)
    if not pixels:
        return []
    return [c for c in range(width) if any(min(row[c]) > 150 for row in pixels)]


def title_shows(env, font, title):
    """Whether the dialog's title bar is at its place with the title's text in it."""
    x, y, width = placement(title)
    ink = ink_columns(env, x, y + 2, width - 30)
    return bool(ink) and ink[0] <= 10 and abs((ink[-1] - ink[0] + 1) - text_width(font, title)) <= 4


def mostly_same(a, b, share=0.01):
    """Whether two grabs of one rectangle differ in at most `share` of their pixels (a text
    cursor blinks)."""
    if not a or not b or len(a) != len(b):
        return False
    total = sum(len(row) for row in a)
    differing = sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) if max(abs(u - v) for u, v in zip(pa, pb)) > 24)
    return differing <= share * total


def text_width(font, text):
    """The width ImGui gives the text at 16 pixels: the font's em is 16 / 1.1719 pixels."""
    out = subprocess.run(["convert", "-font", font, "-pointsize", "13.65", "label:" + text, "-trim", "-format", "%w",
                          "info:"], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else -1


class Run(Program):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.dump = os.path.join(self.work, "dump")
        os.makedirs(self.dump, exist_ok=True)
        self.env["VEXORAL_DUMP_DOCUMENTS"] = self.dump

    def start(self, *files):
        return super().start("--log-to-stderr", *files)

    def key(self, *names):
        self.xdo("key", "--delay", "120", *names)
        time.sleep(1.0)

    def dialog_shows(self, title, font, opened_by):
        """Runs opened_by(), then whether the dialog of that title came up at its place:
        its title bar where its size puts it, with the title's text in it."""
        x, y, width = placement(title)
        band = (x, y + 2, width - 30, 20)
        before = grab(self.env, *band)
        opened_by()
        wait_for_change(self.env, band, before)
        time.sleep(0.5)
        self.shot("dialog-" + title.replace(" ", "-").lower() + ".png")
        ink = ink_columns(self.env, *band[:3])
        expected = text_width(font, title)
        found = bool(ink) and ink[0] <= 10 and abs((ink[-1] - ink[0] + 1) - expected) <= 4
        check(found, f"the dialog '{title}' opens at ({x}, {y}) with its title "
                     f"(text {ink[-1] - ink[0] + 1 if ink else 0} px, expected {expected} px)")
        return found

    def documents(self):
        """The documents the run saved at its end (VEXORAL_DUMP_DOCUMENTS)."""
        out = []
        for name in sorted(os.listdir(self.dump)):
            with open(os.path.join(self.dump, name)) as f:
                out.append(json.load(f))
        return out


def structure_of(documents):
    """The first structure of the first dumped document, whatever its nesting."""
    def find(node):
        if isinstance(node, dict):
            if "atoms" in node and isinstance(node["atoms"], list):
                return node
            for value in node.values():
                hit = find(value)
                if hit is not None:
                    return hit
        elif isinstance(node, list):
            for value in node:
                hit = find(value)
                if hit is not None:
                    return hit
        return None
    return find(documents[0]) if documents else None


def count(node, key):
    """How many records the lists named `key` hold anywhere below node."""
    if isinstance(node, dict):
        return sum(len(v) if k == key and isinstance(v, list) else count(v, key) for k, v in node.items())
    if isinstance(node, list):
        return sum(count(v, key) for v in node)
    return 0


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    program, crystal, molecule, font = (os.path.abspath(a) for a in sys.argv[1:5])
    shots = sys.argv[5] if len(sys.argv) > 5 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-tool-dialogs-",
                              lambda display, work: run_checks(program, crystal, molecule, font, display, work, shots))


def accept_each(p, font, items):
    """Opens each dialog by its item, finds it, and accepts it with Enter (or leaves it
    with Escape)."""
    for title, opened_by, key in items:
        if not p.dialog_shows(title, font, opened_by):
            continue
        x, y, width = placement(title)
        band = (x, y + 2, width - 30, 20)
        shown = grab(p.env, *band)
        p.key(key)
        check(wait_for_change(p.env, band, shown), f"'{title}' closes on {key}")


def run_checks(program, crystal, molecule, font, display, work, shots):
    p = Run(program, display, os.path.join(work, "crystal"), shots)
    if not p.start(crystal):
        return
    menu = lambda title, row: (lambda: p.menu(title, row))  # noqa: E731
    accept_each(p, font, [(title, menu(*place), "Return") for title, place in ROWS.items()])
    time.sleep(3.0)  # the calculations run on a worker
    p.shot("after-calculations.png")
    accept_each(p, font, [
        ("Center of Rotation", menu(DISPLAY, (261, 268)), "Return"),
        ("Select By SOF", menu(SELECTION, (360, 140)), "Return"),
        ("Fill Cell Range", lambda: (p.click(TOOLBAR_FILL), p.click(FILL_POPUP_RANGE_ROW)), "Escape"),
    ])
    # The clipboard items need something on the clipboard: every atom, then the view.
    p.menu(SELECTION, (342, 84))
    p.menu(EDIT, (97, 140))
    time.sleep(1.0)

    def paste_special_key():
        p.hover(VIEW_CENTRE)
        p.key("ctrl+shift+v")
    accept_each(p, font, [
        ("Paste Objects", menu(EDIT, (132, 188)), "Escape"),
        ("Paste Objects", paste_special_key, "Escape"),
    ])
    p.menu(EDIT, (114, 404))
    time.sleep(1.0)
    accept_each(p, font, [("Paste View", menu(EDIT, (149, 452)), "Return")])
    p.stop()
    s = structure_of(p.documents())
    if s is None:
        check(False, "the run left a document with a structure behind")
    else:
        atoms = s.get("atoms", [])
        check(len(atoms) > 2, f"Fill Cell Range filled the cell ({len(atoms)} atoms)")
        check(count(s, "bonds") > 1, f"bonds were determined ({count(s, 'bonds')})")
        check(count(s, "boxes") >= 1, f"Create Box made a box ({count(s, 'boxes')})")
        charged = sum(1 for a in atoms if isinstance(a, dict) and "totalCharge" in a)
        check(charged == len(atoms) and charged > 0, f"every atom carries its charge ({charged} of {len(atoms)})")
        # Rutile leaves no room for the probe: the contact surface is empty and only says so.
        tags = [surface.get("tag") for surface in s.get("surfaces", []) if isinstance(surface, dict)]
        check("Electron Density" in tags, f"the electron density was calculated ({tags})")

    # The atom's context menu on a molecule: hovered, right-clicked, "Add Vector…".
    m = Run(program, display, os.path.join(work, "molecule"), shots)
    if not m.start(molecule):
        return
    atoms = dark_blobs(m.env, VIEW)
    check(bool(atoms), f"the molecule's atoms are found in the view ({len(atoms)})")
    if not atoms:
        m.stop()
        return
    atom = min(atoms, key=lambda p: (p[1] // 40, p[0]))  # top left: the menu opens below and right of it
    # The last atom of its row, right of the dialog, with room for its menu below it: C15
    # at (12, 6, 0), the view showing x to the right and y upwards.
    row_atoms = [b for b in atoms if abs(b[1] - atom[1]) < 20 and b[0] > atom[0] + 40]
    second = max(row_atoms, key=lambda b: b[0]) if row_atoms else None
    check(second is not None and second[0] > placement("Add Vector")[0] + placement("Add Vector")[2],
          f"the last atom of the top row is found beside the dialog ({second})")

    def add_vector_from_menu(at):
        m.hover((at[0] - 15, at[1] - 10))
        m.hover(at)
        m.click(at, 3)
        m.click((at[0] + ADD_VECTOR_ROW[0], at[1] + ADD_VECTOR_ROW[1]))

    opened = m.dialog_shows("Add Vector", font, lambda: add_vector_from_menu(atom))
    if opened and second is not None:
        x, y, width = placement("Add Vector")
        height = int(SIZES["Add Vector"][1] * 24 + SIZES["Add Vector"][2] + 127)
        body = (x + 4, y + 30, width - 8, height - 34)
        shown = grab(m.env, *body)
        # A click into the view picks the atom there (the Inspector shows its page); the
        # dialog stays in front of the view.
        inspected = grab(m.env, *INSPECTOR_TOP)
        m.click(second)
        check(wait_for_change(m.env, INSPECTOR_TOP, inspected, timeout=20), "the click into the view picks the atom")
        m.hover((second[0] + 200, 760))
        m.shot("add-vector-after-view-click.png")
        stays = wait_for_screen(m.env, body, lambda pixels: mostly_same(pixels, shown), timeout=10)
        check(stays and title_shows(m.env, font, "Add Vector"),
              "the Add Vector dialog stays in front after a click into the view")
        # Add Vector from the second atom's menu: the open dialog comes to the front with
        # its one form, nothing stacked into it.
        add_vector_from_menu(second)
        one_form = wait_for_screen(m.env, body, lambda pixels: mostly_same(pixels, shown), timeout=20)
        m.shot("add-vector-twice.png")
        check(one_form and title_shows(m.env, font, "Add Vector"),
              "Add Vector asked for a second time shows one dialog with one form")
        band = (x, y + 2, width - 30, 20)
        before = grab(m.env, *band)
        m.key("Return")
        check(wait_for_change(m.env, band, before), "Create closes the dialog")
        check(not title_shows(m.env, font, "Add Vector"), "no second Add Vector dialog is left behind")
    m.stop()
    s = structure_of(m.documents())
    vectors = [v for v in (s or {}).get("vectors", []) if isinstance(v, dict)]
    check(len(vectors) == 1 and count(s, "vectors") == 1, f"Create added one vector ({count(s, 'vectors')})")
    if vectors and second is not None:
        xyz = vectors[0].get("xyz")
        check(isinstance(xyz, list) and [round(c, 3) for c in xyz[:2]] == [12.0, 6.0],
              f"the vector starts at the atom of the second menu ({xyz})")


if __name__ == "__main__":
    sys.exit(main())
