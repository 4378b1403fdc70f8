#!/usr/bin/env python3
"""Drives the main window's shell as a user would, on its own X server at 1280 x 800:
the first start's screen, opening through File > Examples…, File > Recent Files… and
the open dialog, a UI theme kept across a restart, Save File As…, the exit question and
the viewport's context menu.

Usage: ui_shell_check.py PROGRAM INSPECT THEMES_TOML XYZ_FILE [SCREENSHOT_DIR]
Exit code 77 (skipped) without Xvfb, xdotool or ImageMagick."""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_session import Program, check, differs, pixel, run_on_own_display  # noqa: E402

WINDOW_W, WINDOW_H = 1280, 800
# Places in the default layout at this size and a UI scale of 1.
MENU_FILE, MENU_WINDOW = (24, 20), (583, 20)
FILE_OPEN, FILE_RECENT, FILE_EXAMPLES = (70, 84), (78, 108), (70, 132)
FILE_IMPORT, FILE_SAVE_AS, FILE_EXIT = (61, 156), (78, 244), (48, 332)
WINDOW_THEME = (615, 356)
SUBMENU_X = 340            # the first column of a File sub-menu
THEME_SUBMENU_X = 810
IMAGE = (650, 300)         # over the first viewport's image
HOME_TAB = (44, 50)      # beside the icon
FIRST_FILE_TAB = (110, 56)
LOGO = (519, 413)          # inside the logo, in the empty centre
CENTRE_BACKGROUND = (400, 480)
SIDE_BAR_ICON = (18, 62)
NAVIGATOR_TAB = (69, 85)
MENU_BAR = (900, 20)
# The exit question, centred in the window.
QUESTION_BODY, ANSWER_YES, ANSWER_NO = (440, 392), (573, 444), (704, 444)
MENU_TITLES = (14, 60, 108, 195, 264, 319, 400, 487, 559, 632)  # where each title's text starts

TEST_THEME = """
[Vexoral.Themes.TestWarm]
Name = "Test Warm"
Author = "tests"
Description = "A theme only the UI check uses."
Revision = 1.0
Dark = false

[Vexoral.Themes.TestWarm.Colors]
MenuBarBg = "#c08040"
WindowBg = "#d0d0d0"
"""

XVFB_DISPLAYS = range(200, 260)


def blueish(c):
    return c[2] > c[0] + 60


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    program, inspect, themes, xyz = (os.path.abspath(a) for a in sys.argv[1:5])
    shots = sys.argv[5] if len(sys.argv) > 5 else None
    return run_on_own_display(XVFB_DISPLAYS, "vx-shell-",
                              lambda display, work: run_checks(program, inspect, themes, xyz, display, work, shots))


def run_checks(program, inspect, themes, xyz, display, work, shots):
    p = Program(program, display, work, shots)
    examples = os.path.join(os.path.dirname(program), "Examples")
    first_example = sorted(os.listdir(examples), key=lambda n: n.encode())[0]

    # A first start, then File > Examples… > the first fixture.
    if not p.start():
        return
    first = p.shot("first-start.png")
    background = pixel(first, CENTRE_BACKGROUND)
    check(differs(pixel(first, LOGO), background), "the faint logo shows in the empty centre")
    check(blueish(pixel(first, HOME_TAB)), "the Home tab is there and selected")
    check(blueish(pixel(first, NAVIGATOR_TAB)), "the default tiles show the Navigator tab selected")
    check(differs(pixel(first, SIDE_BAR_ICON), pixel(first, (18, 400))), "the side bar shows its buttons")
    check(all(any(sum(pixel(first, (x, 20))) > 450 for x in range(x0, x0 + 24, 2)) for x0 in MENU_TITLES),
          "the menu bar shows its ten titles")
    p.menu(MENU_FILE, FILE_EXAMPLES, (SUBMENU_X, FILE_EXAMPLES[1]))
    time.sleep(3)
    opened = p.shot("example-opened.png")
    check(blueish(pixel(opened, FIRST_FILE_TAB)), "a tab of the opened example appears, selected")
    check(not blueish(pixel(opened, HOME_TAB)), "Home is no longer selected")
    p.stop()
    opened_line = f"Opened the file '{os.path.join(examples, first_example)}'"
    check(opened_line in p.log(), "the log says the example was opened")

    # After a restart the example is the first recent file.
    if not p.start():
        return
    p.menu(MENU_FILE, FILE_RECENT, (SUBMENU_X, FILE_RECENT[1]))
    time.sleep(3)
    reopened = p.shot("recent-opened.png")
    check(blueish(pixel(reopened, FIRST_FILE_TAB)), "File > Recent Files… lists the example and opens it")
    p.stop()
    check(opened_line in p.log(), "the recent entry opened the same file")

    # File > Open File… shows Qt's dialog; a typed path and Return open it.
    if not p.start():
        return
    p.menu(MENU_FILE, FILE_OPEN)
    check(p.type_into("Open Structure", xyz), "File > Open File… shows the open dialog")
    time.sleep(3)
    p.shot("open-dialog-opened.png")
    # Volumetric data: the dialog and the request are real, so a structure file is refused
    # by the volumetric readers with their message.
    p.menu(MENU_FILE, FILE_IMPORT, (SUBMENU_X, FILE_IMPORT[1]), (SUBMENU_X + 20, FILE_IMPORT[1] + 24))
    check(p.type_into("Import Volumetric Data", xyz), "File > Import… > Import Volumetric Data… shows its dialog")
    time.sleep(2)
    # File > Save File As… writes a native document.
    saved = os.path.join(work, "saved.vxr")
    p.menu(MENU_FILE, FILE_SAVE_AS)
    check(p.type_into("Save File As", saved), "File > Save File As… shows the save dialog")
    time.sleep(2)
    p.stop()
    check(f"Opened the file '{xyz}'" in p.log(), "the typed path was opened")
    check(f"'{os.path.basename(xyz)}' cannot be opened because the format is unknown" in p.output(),
          "the volumetric import of a structure file reports the readers' error")
    listed = subprocess.run([inspect, saved], capture_output=True, text=True) if os.path.exists(saved) else None
    check(listed is not None and listed.returncode == 0 and "structures" in listed.stdout,
          "the saved .vxr reads back with the inspect tool")

    # Window > UI Theme… changes the colours, and a restart keeps them.
    with open(os.path.join(p.config, "Themes.toml"), "w") as out:
        out.write(open(themes).read() + TEST_THEME)
    if not p.start():
        return
    before = pixel(p.shot("theme-before.png"), MENU_BAR)
    p.menu(MENU_WINDOW, WINDOW_THEME, (THEME_SUBMENU_X, WINDOW_THEME[1] + 24))
    time.sleep(1)
    after = pixel(p.shot("theme-after.png"), MENU_BAR)
    check(differs(before, after, by=40), f"the chosen theme changes the menu bar's colour ({before} → {after})")
    p.stop()
    if not p.start():
        return
    check(not differs(pixel(p.shot("theme-restart.png"), MENU_BAR), after),
          "the theme survives a restart")
    # File > Exit with nothing changed quits at once.
    p.menu(MENU_FILE, FILE_EXIT)
    code = p.wait(10)
    check(code == 0, f"File > Exit quits at once with nothing changed (exit code {code})")
    p.stop()

    # After a camera drag, File > Exit asks; No keeps running, Yes exits with 0.
    if not p.start(xyz):
        return
    inside_menu = (IMAGE[0] + 40, IMAGE[1] + 30)
    plain = pixel(p.shot("before-context-menu.png"), inside_menu)
    p.click(IMAGE, 3)
    time.sleep(0.5)
    check(differs(pixel(p.shot("context-menu.png"), inside_menu), plain, by=40),
          "a right click on the image opens the context menu")
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.drag(IMAGE)
    before = pixel(p.shot("before-exit.png"), QUESTION_BODY)
    p.menu(MENU_FILE, FILE_EXIT)
    time.sleep(1.0)
    asked = differs(pixel(p.shot("exit-question.png"), QUESTION_BODY), before, by=30)
    check(asked, "File > Exit after a drag asks before quitting")
    if asked:
        p.click(ANSWER_NO)
        time.sleep(1.5)
        check(p.running() and not differs(pixel(p.shot("after-no.png"), QUESTION_BODY), before, by=30),
              "No closes the question and keeps the program running")
        p.menu(MENU_FILE, FILE_EXIT)
        time.sleep(1.0)
        p.click(ANSWER_YES)
        code = p.wait(15)
        check(code == 0, f"Yes exits with code 0 ({code})")
    p.stop()


if __name__ == "__main__":
    sys.exit(main())
