# SPDX-License-Identifier: GPL-3.0-or-later
# A codeplug whose name is not UTF-8 (the Latin-1 byte 0xE9), beside one
# named with a real U+FFFD that shows the same: the first opens from the
# command line and from a real drag, saves back to itself, and reopens from
# the recent list after a restart; the second is never touched. Then F10
# opens the File menu and Down moves in it, leaving every selector as it was.

import os

import real_drag
import xsession
from xsession import Controls, Failure, extents, wait_for

LATIN1 = b"radio\xe9.rdt"
LOOKALIKE = "radio\ufffd.rdt".encode()
# Codes in screen order, and the first selector's function for each.
LATIN1_CODES = (0x05, 0x0D, 0x1F, 0x56)
LOOKALIKE_CODES = (0x01, 0x02, 0x03, 0x04)
FIRST = {0x05: "Monitor", 0x06: "Nuisense Delete", 0x01: "All Alert Tone On/Off"}
TOP_SHORT = xsession.SLOT_OFFSETS[0]


def state(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, os.stat(path).st_mtime_ns


def selector_texts(controls):
    texts = []
    for selector in controls.selectors:
        text = selector.queryText()
        texts.append(text.getText(0, text.characterCount))
    return texts


def key(session, *names):
    """Presses keys; the editor handles them in order. What they bring
    about is waited for by the caller."""
    for name in names:
        session.x("xdotool", "key", "--clearmodifiers", name)


def focused_selector(controls):
    """1 to 4: the selector with the focus, top to bottom; 0 for none."""
    import pyatspi

    for number, selector in enumerate(controls.selectors, 1):
        if selector.getState().contains(pyatspi.STATE_FOCUSED):
            return number
    return 0


def recent_item(window):
    """The File menu's first recent codeplug, once the menu has filled it."""
    import pyatspi

    def find():
        for o in xsession.descendants(window):
            if o.getRole() == pyatspi.ROLE_MENU_ITEM and (o.name or "").startswith("1 "):
                return o
        return None

    return wait_for(find, "the first recent codeplug in the File menu")


def run(checks):
    import pyatspi

    args = xsession.parse_args("source")
    xsession.need_programs("xdotool")
    with xsession.Session("names") as session:
        session.start_display()
        session.start_accessibility()
        folder = os.fsencode(session.folder("radios"))
        latin1 = os.path.join(folder, LATIN1)
        lookalike = os.path.join(folder, LOOKALIKE)
        xsession.write_codeplug(latin1, LATIN1_CODES)
        xsession.write_codeplug(lookalike, LOOKALIKE_CODES)
        # An old time, so that any write would show.
        os.utime(lookalike, ns=(1_000_000_000_000_000_000, 1_000_000_000_000_000_000))
        before = state(lookalike)
        names = sorted(os.listdir(folder))
        session.write_editor_settings(0)

        # From the command line, by its bytes.
        editor = session.start_editor(args.editor, [latin1])
        editor.wait_alone()
        window = editor.accessible()
        controls = wait_for(lambda: Controls(window), "the editor's controls")
        checks.check(selector_texts(controls)[0] == FIRST[0x05],
                     f"opened from the command line: the first selector shows "
                     f"{selector_texts(controls)[0]!r}, not the file's {FIRST[0x05]!r}")
        shown = controls.name_field.description
        checks.check(shown == "radio\ufffd.rdt",
                     f"the name field holds {shown!r}, not the name with U+FFFD for the byte "
                     f"0xE9")

        # Down on the focused first selector, then Save Codeplug (Ctrl+S).
        key(session, "Down", "ctrl+s")
        xsession.settled(lambda: state(latin1)[0][TOP_SHORT] == 0x06)
        editor.wait_alone()
        data, _ = state(latin1)
        checks.check(data[TOP_SHORT] == 0x06,
                     f"saved: the Latin-1 file's first slot holds {data[TOP_SHORT]:#04x}, not 0x06")
        checks.check(sorted(os.listdir(folder)) == names,
                     f"saved: the folder now holds {sorted(os.listdir(folder))}, not {names}")
        editor.stop()

        # After a restart, from the recent list.
        editor = session.start_editor(args.editor)
        editor.wait_alone()
        window = editor.accessible()
        key(session, "alt+f")
        item = recent_item(window)
        key(session, "Escape", "Escape")
        # The item is chosen through the accessibility bus, which is not
        # ordered with the keys: only once the menu has closed.
        wait_for(lambda: not item.getState().contains(pyatspi.STATE_SHOWING),
                 "the File menu to close")
        item.queryAction().doAction(0)
        controls = wait_for(lambda: Controls(window), "the editor's controls")

        def reopened():
            text = selector_texts(controls)[0]
            return text if text == FIRST[0x06] else None

        try:
            wait_for(reopened, "the saved function in the first selector after the recent "
                               "entry was chosen")
            checks.passed += 1
        except Failure as failure:
            checks.fail(f"reopened from the recent list: {failure} (it shows "
                        f"{selector_texts(controls)[0]!r})")
        editor.wait_alone()

        # F10, then Down: the File menu is open, and no selector moved.
        texts = selector_texts(controls)
        focus = wait_for(lambda: focused_selector(controls), "the focus on a selector")
        key(session, "F10", "Down")

        def file_menu_open():
            return [o for o in xsession.descendants(window)
                    if o.getRole() == pyatspi.ROLE_MENU_ITEM and
                    (o.name or "").startswith("Load Codeplug") and
                    o.getState().contains(pyatspi.STATE_SHOWING)]

        try:
            wait_for(file_menu_open, "the File menu to open after F10", timeout=10)
            checks.passed += 1
        except Failure as failure:
            checks.fail(f"F10 then Down: {failure}")
        # Tab after them moves the focus to the next selector only once the
        # menu bar has let go: when it has, every key before it was handled.
        key(session, "Down", "Up", "Escape", "Escape", "Tab")
        try:
            wait_for(lambda: focused_selector(controls) == focus % 4 + 1,
                     "Tab after the menu's keys to reach the next selector")
            checks.passed += 1
        except Failure as failure:
            checks.fail(f"{failure} (the focus is on selector {focused_selector(controls)})")
        checks.check(selector_texts(controls) == texts,
                     f"F10 and the arrows changed the selectors: {texts} became "
                     f"{selector_texts(controls)}")
        checks.check("*" not in editor.title(),
                     f"F10 and the arrows left the choices marked changed: {editor.title()!r}")

        # A real drag of the Latin-1 file onto the name field, over the
        # look-alike's choices.
        editor.stop()
        editor = session.start_editor(args.editor, [lookalike])
        editor.wait_alone()
        window = editor.accessible()
        controls = wait_for(lambda: Controls(window), "the editor's controls")
        client = editor.geometry()
        name = extents(controls.name_field).centre
        bar = extents(controls.menu_bar)
        source = real_drag.drag(session, args.source, latin1,
                                [(name[0], bar.centre[1]), name], client)
        checks.check(source.result == real_drag.COPY and source.finished == 1,
                     f"the Latin-1 codeplug dropped on the name field: {real_drag.told(source)}")
        checks.check(xsession.settled(lambda: selector_texts(controls)[0] == FIRST[0x06]),
                     f"dropped: the first selector shows {selector_texts(controls)[0]!r}, not the "
                     f"Latin-1 file's {FIRST[0x06]!r}")
        editor.wait_alone()
        editor.stop()

        checks.check(state(lookalike) == before,
                     "the file named with a real U+FFFD was written or its time changed")


if __name__ == "__main__":
    xsession.main(run)
