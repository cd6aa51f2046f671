# SPDX-License-Identifier: GPL-3.0-or-later
# The editor at the scale factors users set (QT_SCALE_FACTOR): from a
# screenshot, the sunken frame of each label and of the codeplug name field
# is whole, each of its four edges a line that stands out from the window's
# light-blue background along the side.

import xsession
from xsession import Controls, Rect, wait_for

FACTORS = ("1", "1.25", "1.5", "2")
REACH = 2      # pixels either side of where an edge should be
COVERAGE = 0.9  # share of a side the edge line must cover


def differs(image, x, y, background):
    return image.pixel(x, y) != background


def edge_found(image, rect, side, background):
    """Whether a line of pixels unlike the background runs along `side` of
    `rect`, within REACH of it. The ends of each side are left out: corners
    are drawn differently by different styles."""
    if side in ("top", "bottom"):
        at = rect.y if side == "top" else rect.bottom
        span = range(rect.x + rect.w // 10, rect.right - rect.w // 10)
        lines = [[(x, y) for x in span] for y in range(at - REACH, at + REACH + 1)]
    else:
        at = rect.x if side == "left" else rect.right
        span = range(rect.y + rect.h // 5, rect.bottom - rect.h // 5)
        lines = [[(x, y) for y in span] for x in range(at - REACH, at + REACH + 1)]
    return any(sum(differs(image, x, y, background) for x, y in line) >= COVERAGE * len(line)
               for line in lines)


def check_factor(session, args, checks, factor):
    codeplug = session.path("radio.rdt")
    editor = session.start_editor(args.editor, [codeplug], env={"QT_SCALE_FACTOR": factor})
    wait_for(lambda: "radio.rdt" in editor.title(), "the codeplug in the title")
    editor.wait_alone()
    window = editor.accessible()
    controls = wait_for(lambda: Controls(window), "the editor's controls")
    shot = f"scale-{factor}.ppm"
    image = xsession.grab_screen(session, args.grabber, shot)
    failures = len(checks.failures)
    framed = [(repr(label.name.strip()), label) for label in [controls.codeplug_label] +
              controls.labels] + [("the codeplug name field", controls.name_field)]
    for what, accessible in framed:
        rect = xsession.on_screen(editor, window, accessible)
        # The background inside the frame, around the text.
        background = xsession.dominant(image, Rect(rect.x + REACH + 2, rect.y + REACH + 2,
                                                   rect.w - 2 * REACH - 4,
                                                   rect.h - 2 * REACH - 4))
        for side in ("top", "left", "bottom", "right"):
            checks.check(edge_found(image, rect, side, background),
                         f"scale {factor}: the frame of {what} ({rect}) has no {side} edge")
    if len(checks.failures) > failures:
        xsession.keep(image, f"scale-{factor}", args.shots)
    editor.stop()


def run(checks):
    args = xsession.parse_args("grabber", shots=True)
    with xsession.Session("scale") as session:
        # Room for the window at twice its size.
        session.start_display("1600x1000x24")
        session.start_accessibility()
        xsession.write_codeplug(session.path("radio.rdt"))
        session.write_editor_settings(0)
        for factor in FACTORS:
            check_factor(session, args, checks, factor)


if __name__ == "__main__":
    xsession.main(run)
