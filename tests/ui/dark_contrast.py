# The editor under a dark palette, as a user who chose one in qt6ct sees it:
# from a screenshot, the contrast of the text of each label, of the codeplug
# name field and of each selector against its own background is at least
# 4.5:1 (WCAG 2 contrast ratio of relative luminances).
import argparse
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


def run(checks):
    parser = argparse.ArgumentParser()
    parser.add_argument("--editor", required=True)
    parser.add_argument("--grabber", required=True)
    parser.add_argument("--shots", help="folder to keep the screenshot in")
    args = parser.parse_args()
    xsession.need_programs("qt6ct")
    if not os.path.exists(SCHEME):
        raise xsession.Skip(f"{SCHEME} is missing (Debian package qt6ct)")
    with xsession.Session("dark") as session:
        session.start_display()
        session.start_accessibility()
        # The palette a user picks in qt6ct: its "darker" scheme.
        folder = session.folder("config/qt6ct")
        with open(os.path.join(folder, "qt6ct.conf"), "w") as f:
            f.write(f"[Appearance]\ncolor_scheme_path={SCHEME}\ncustom_palette=true\n"
                    "style=Fusion\n")
        codeplug = session.path("radio.rdt")
        xsession.write_codeplug(codeplug)
        session.write_editor_settings(0)
        editor = session.start_editor(args.editor, [codeplug],
                                      env={"QT_QPA_PLATFORMTHEME": "qt6ct"})
        wait_for(lambda: "radio.rdt" in editor.title(), "the codeplug in the title")
        editor.wait_alone()
        window = editor.accessible()
        controls = wait_for(lambda: Controls(window), "the editor's controls")
        image = xsession.grab_screen(session, args.grabber, "dark.ppm")
        rect = lambda o: xsession.on_screen(editor, window, o)

        # The palette is dark indeed: the menu bar shows it.
        bar = xsession.dominant(image, rect(controls.menu_bar))
        if not checks.check(xsession.luminance(bar) < 0.1,
                            f"the dark palette is not in effect (menu bar {bar})"):
            return

        named = [("label " + repr(label.name.strip()), label, 3, 1.0)
                 for label in [controls.codeplug_label] + controls.labels]
        named.append(("codeplug name field", controls.name_field, 3, 1.0))
        named += [(f"selector {i + 1}", selector, 3, 0.75)
                  for i, selector in enumerate(controls.selectors)]
        for what, accessible, edge, share in named:
            ratio, text, background = contrast_in(image, inside(rect(accessible), edge, share))
            checks.check(ratio >= MINIMUM,
                         f"{what}: text {text} on {background}, contrast {ratio:.2f}:1 "
                         f"(at least {MINIMUM}:1 wanted)")
        if checks.failures:
            xsession.keep(session.path("dark.ppm"), args.shots)


if __name__ == "__main__":
    xsession.run_on_own_session_bus()
    xsession.main(run)
