# SPDX-License-Identifier: GPL-3.0-or-later
# The editor under the system's light palette and under a dark one, as a
# user who picked qt6ct's "darker" scheme sees it: from a screenshot, the
# contrast of the text of each label, of the codeplug name field and of each
# selector against its own background is at least 4.5:1 (WCAG 2 contrast
# ratio of relative luminances).
import os

import xsession
from xsession import Controls, Rect, wait_for

SCHEME = "/usr/share/qt6ct/colors/darker.conf"
MINIMUM = 4.5


def contrast_in(image, rect):
    """(ratio, text, background) inside `rect`: the background is the most
    frequent colour, the text the one farthest from it."""
    background = xsession.dominant(image, rect)
    text = max((image.pixel(x, y) for y in range(rect.y, rect.bottom + 1)
                for x in range(rect.x, rect.right + 1)),
               key=lambda c: sum((a - b) ** 2 for a, b in zip(c, background)))
    return xsession.contrast(text, background), text, background


def inside(rect, edge, width_share=1.0):
    """`rect` without its frame, and only the share of its width that holds
    text (a selector's arrow is left out)."""
    return Rect(rect.x + edge, rect.y + edge,
                int((rect.w - 2 * edge) * width_share), rect.h - 2 * edge)


def check_palette(session, args, checks, palette, env):
    editor = session.start_editor(args.editor, [session.path("radio.rdt")], env=env)
    wait_for(lambda: "radio.rdt" in editor.title(), "the codeplug in the title")
    editor.wait_alone()
    window = editor.accessible()
    controls = wait_for(lambda: Controls(window), "the editor's controls")
    shot = f"palette-{palette}.ppm"
    image = xsession.grab_screen(session, args.grabber, shot)
    rect = lambda o: xsession.on_screen(editor, window, o)
    failures = len(checks.failures)

    # The palette is the one asked for: the menu bar shows it.
    bar = xsession.luminance(xsession.dominant(image, rect(controls.menu_bar)))
    if checks.check((bar < 0.1) == (palette == "dark"),
                    f"{palette} palette: not in effect (menu bar luminance {bar:.2f})"):
        named = [("label " + repr(label.name.strip()), label, 1.0)
                 for label in [controls.codeplug_label] + controls.labels]
        named.append(("codeplug name field", controls.name_field, 1.0))
        named += [(f"selector {i + 1}", selector, 0.75)
                  for i, selector in enumerate(controls.selectors)]
        for what, accessible, share in named:
            # Three pixels in: no frame line is taken for text.
            ratio, text, background = contrast_in(image, inside(rect(accessible), 3, share))
            checks.check(ratio >= MINIMUM,
                         f"{palette} palette, {what}: text {text} on {background}, contrast "
                         f"{ratio:.2f}:1 (at least {MINIMUM}:1 wanted)")
    if len(checks.failures) > failures:
        xsession.keep(image, f"palette-{palette}", args.shots)
    editor.stop()


def run(checks):
    args = xsession.parse_args("grabber", shots=True)
    xsession.need_programs("qt6ct")
    if not os.path.exists(SCHEME):
        raise xsession.Skip(f"{SCHEME} is missing (Debian package qt6ct)")
    with xsession.Session("palette") as session:
        session.start_display()
        session.start_accessibility()
        # The dark palette as qt6ct sets it for a user who chose it.
        with open(os.path.join(session.folder("config/qt6ct"), "qt6ct.conf"), "w") as f:
            f.write(f"[Appearance]\ncolor_scheme_path={SCHEME}\ncustom_palette=true\n"
                    "style=Fusion\n")
        xsession.write_codeplug(session.path("radio.rdt"))
        session.write_editor_settings(0)
        check_palette(session, args, checks, "light", {})
        check_palette(session, args, checks, "dark", {"QT_QPA_PLATFORMTHEME": "qt6ct"})


if __name__ == "__main__":
    xsession.main(run)
