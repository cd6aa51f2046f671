# SPDX-License-Identifier: GPL-3.0-or-later
# The editor with the system font a user set in qt6ct, 14 and 18 points, in
# English and Italian: on screen the window is proportionally larger than
# with the template's 10 points, and from a screenshot the text of each label
# and of the codeplug name field lies whole inside its frame, with room
# between its last column and the frame.
import os

import xsession
from xsession import Controls, Rect, wait_for

TEMPLATE_POINTS = 10
SIZES = (14, 18)
TOLERANCE = 0.10  # of the point-size ratio
# The longest entry in both languages in the first selector.
LONGEST_CODE = 0x1E


def qt6ct_font(session, points):
    with open(os.path.join(session.folder("config/qt6ct"), "qt6ct.conf"), "w") as f:
        f.write("[Appearance]\nstyle=Fusion\n"
                f"[Fonts]\ngeneral=\"DejaVu Sans,{points},-1,5,50,0,0,0,0,0\"\n")


def text_columns(image, rect, background):
    """The first and last columns and rows in `rect` that hold a pixel
    clearly unlike the background (text); None when there is none."""
    def far(colour):
        return sum((a - b) ** 2 for a, b in zip(colour, background)) > 3 * 60 ** 2

    xs, ys = [], []
    for y in range(rect.y, rect.bottom + 1):
        for x in range(rect.x, rect.right + 1):
            if far(image.pixel(x, y)):
                xs.append(x)
                ys.append(y)
    return (min(xs), max(xs), min(ys), max(ys)) if xs else None


def show(session, args, points, language):
    env = {"QT_QPA_PLATFORMTHEME": "qt6ct"} if points != TEMPLATE_POINTS else {}
    if points != TEMPLATE_POINTS:
        qt6ct_font(session, points)
    session.write_editor_settings(language)
    editor = session.start_editor(args.editor, [session.path("radio.rdt")], env=env)
    wait_for(lambda: "radio.rdt" in editor.title(), "the codeplug in the title")
    editor.wait_alone()
    return editor


def check_size(session, args, checks, points, language, template):
    what = f"{points} pt, {'Italian' if language else 'English'}"
    editor = show(session, args, points, language)
    window = editor.accessible()
    controls = wait_for(lambda: Controls(window), "the editor's controls")
    name = f"font-{points}-{'it' if language else 'en'}"
    image = xsession.grab_screen(session, args.grabber, name + ".ppm")
    failures = len(checks.failures)

    # Proportionally larger: the client area's width, and the height of the
    # panel below the menu bar, follow the font's size.
    ratio = points / TEMPLATE_POINTS
    client = editor.geometry()
    bar = xsession.on_screen(editor, window, controls.menu_bar)
    panel_height = client.bottom - bar.bottom
    for measure, now, then in (("width", client.w, template[0]),
                               ("panel height", panel_height, template[1])):
        grown = now / then
        checks.check(abs(grown / ratio - 1) <= TOLERANCE,
                     f"{what}: the window's {measure} grew {grown:.2f} times "
                     f"({then} -> {now}), the font {ratio:.2f} times")

    # Every label's text whole inside its frame.
    framed = [(repr(label.name.strip()), label) for label in
              [controls.codeplug_label] + controls.labels]
    framed.append(("the codeplug name field", controls.name_field))
    for label, accessible in framed:
        rect = xsession.on_screen(editor, window, accessible)
        inner = Rect(rect.x + 2, rect.y + 2, rect.w - 4, rect.h - 4)
        background = xsession.dominant(image, inner)
        text = text_columns(image, inner, background)
        if not checks.check(text is not None, f"{what}: {label} shows no text"):
            continue
        left, right, top, bottom = text
        checks.check(right <= inner.right - 2 and top > inner.y and bottom < inner.bottom,
                     f"{what}: the text of {label} runs into its frame (text columns "
                     f"{left}-{right}, rows {top}-{bottom}; inside the frame {inner})")
    if len(checks.failures) > failures:
        xsession.keep(image, name, args.shots)
    editor.stop()


def run(checks):
    args = xsession.parse_args("grabber", shots=True)
    xsession.need_programs("qt6ct")
    with xsession.Session("fonts") as session:
        # Room for the window at 18 points.
        session.start_display("1600x1000x24")
        session.start_accessibility()
        xsession.write_codeplug(session.path("radio.rdt"), codes=(LONGEST_CODE, 0x01, 0x15, 0x50))
        for language in (0, 1):
            # The template's own font: no font of the user's.
            editor = show(session, args, TEMPLATE_POINTS, language)
            window = editor.accessible()
            controls = wait_for(lambda: Controls(window), "the editor's controls")
            client = editor.geometry()
            bar = xsession.on_screen(editor, window, controls.menu_bar)
            template = (client.w, client.bottom - bar.bottom)
            editor.stop()
            for points in SIZES:
                check_size(session, args, checks, points, language, template)


if __name__ == "__main__":
    xsession.main(run)
