# SPDX-License-Identifier: GPL-3.0-or-later
# The user's font changed while the editor runs, as qt6ct tells it when its
# file is rewritten: from 10 to 26 points on a 1280 x 1024 screen, with the
# window near the screen's right edge, and back. The whole window stays on
# the screen (at 26 points the text is made smaller to fit, and the
# window's accessible description says so), and the panel keeps its light
# blue background, in the screenshot.
import os
import re

import xsession
from xsession import Controls, Rect, wait_for

SCREEN = (1280, 1024)
LIGHT_BLUE = (166, 202, 240)


def qt6ct_font(session, points):
    path = os.path.join(session.folder("config/qt6ct"), "qt6ct.conf")
    # Written whole under another name and renamed, as qt6ct itself saves.
    with open(path + ".new", "w") as f:
        f.write("[Appearance]\nstyle=Fusion\n"
                f"[Fonts]\ngeneral=\"DejaVu Sans,{points},-1,5,50,0,0,0,0,0\"\n"
                "fixed=\"DejaVu Sans Mono,10,-1,5,50,0,0,0,0,0\"\n")
    os.replace(path + ".new", path)


def frame_of(session, window):
    """The window with its frame, as the window manager placed it."""
    out = session.x("xwininfo", "-frame", "-id", hex(window))
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
    return Rect(value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))


def check_shown(session, args, checks, editor, what):
    window = editor.accessible()
    controls = wait_for(lambda: Controls(window), "the editor's controls")
    def inside():
        frame = frame_of(session, editor.window)
        return frame.x >= 0 and frame.y >= 0 and frame.right < SCREEN[0] and \
            frame.bottom < SCREEN[1]

    # A window that grew is moved back just after.
    checks.check(xsession.settled(inside),
                 f"{what}: the window {frame_of(session, editor.window)} is not wholly on the "
                 f"{SCREEN} screen")
    image = xsession.grab_screen(session, args.grabber, what + ".ppm")
    xsession.keep(image, "live-font-" + what.replace(" ", "-"), args.shots)
    # The panel's background between the codeplug label and the first label.
    top = xsession.on_screen(editor, window, controls.codeplug_label)
    first = xsession.on_screen(editor, window, controls.labels[0])
    gap = Rect(top.x + 2, top.bottom + 1, top.w - 4, max(1, first.y - top.bottom - 2))
    colour = xsession.dominant(image, gap)
    checks.check(all(abs(a - b) <= 8 for a, b in zip(colour, LIGHT_BLUE)),
                 f"{what}: the panel's background is {colour}, not light blue {LIGHT_BLUE}")
    return window


def run(checks):
    args = xsession.parse_args("grabber", shots=True)
    xsession.need_programs("qt6ct")
    with xsession.Session("live-font") as session:
        session.start_display(f"{SCREEN[0]}x{SCREEN[1]}x24")
        session.start_accessibility()
        codeplug = session.path("radio.rdt")
        xsession.write_codeplug(codeplug)
        qt6ct_font(session, 10)
        # Near the right edge, where a larger window would run off.
        folder = session.folder("config/Olmivar")
        with open(os.path.join(folder, "quorvel.conf"), "w") as f:
            f.write("[Settings]\nLanguage=0\nX=700\nY=560\n")
        editor = session.start_editor(args.editor, [codeplug],
                                      env={"QT_QPA_PLATFORMTHEME": "qt6ct"})
        wait_for(lambda: "radio.rdt" in editor.title(), "the codeplug in the title")
        editor.wait_alone()
        window = check_shown(session, args, checks, editor, "10 pt")
        checks.check(not window.description,
                     f"10 pt: the window says {window.description!r} though nothing was shrunk")
        small = editor.geometry()

        qt6ct_font(session, 26)
        wait_for(lambda: editor.geometry().w > small.w * 3 // 2, "the window to grow")
        window = check_shown(session, args, checks, editor, "26 pt")
        checks.check("smaller" in (window.description or ""),
                     f"26 pt: the window was made to fit but says {window.description!r}")

        qt6ct_font(session, 10)
        wait_for(lambda: editor.geometry().w == small.w, "the window to shrink again")
        check_shown(session, args, checks, editor, "10 pt again")


if __name__ == "__main__":
    xsession.main(run)
