# SPDX-License-Identifier: GPL-3.0-or-later
# The apply to several codeplugs through the real chooser, driven by real
# keys and clicks: several quoted names typed in the chooser's name field,
# the one question for the files that are not codeplugs, and the summary
# read from the accessibility tree; then Ctrl+A in the chooser's list of a
# folder of 200 codeplugs, each write held back by strace so that the
# progress dialog shows, and its Cancel pressed: the files patched are
# exactly those the summary counts, the rest untouched. The bytes of every
# file are compared with what quorvel-cli writes.

import os
import subprocess

import xsession
from xsession import Failure, NotYet, wait_for

SETTINGS_ROWS = (9, 0, 33, 5)
MANY = 200
# The File menu's item in English and in Italian; the chooser's title
# follows the system's language, not the one chosen in the editor.
APPLY_ITEM = {0: "Apply Buttons Settings", 1: "Applica Impostazioni Pulsanti"}
APPLY_TITLES = ("Apply", "Applica")


def key(session, *names):
    """Presses keys. One window handles its keys in order; before a key
    meant for a window that an earlier key opens or closes, the caller
    waits for that window."""
    for name in names:
        session.x("xdotool", "key", "--clearmodifiers", name)


def type_text(session, text):
    session.x("xdotool", "type", "--delay", "20", text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sparse_codeplug(path, codes=(0x01, 0x03, 0x02, 0x04)):
    """A codeplug with the prefix and its slots, the rest a hole: cheap in
    the hundreds."""
    head = bytearray(max(xsession.SLOT_OFFSETS) + 1)
    head[0:5] = b"DfuSe"
    head[11:17] = b"Target"
    for offset, code in zip(xsession.SLOT_OFFSETS, codes):
        head[offset] = code
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(xsession.CODEPLUG_SIZE)


def showing_of(editor, role):
    import pyatspi

    app = editor.accessible().parent
    found = []
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if window.getRole() == role:
            found.append(window)
        found.extend(o for o in xsession.descendants(window)
                     if o.getRole() == role and o.getState().contains(pyatspi.STATE_SHOWING))
    return found


def box_saying(editor, start):
    """The message box whose accessible description starts with `start`."""
    import pyatspi

    def find():
        for box in showing_of(editor, pyatspi.ROLE_DIALOG) + showing_of(editor, pyatspi.ROLE_ALERT):
            if (box.description or "").startswith(start):
                return box
        return None

    return wait_for(find, f"a box saying {start!r}")


def title_of(session, window):
    """The window's title; None for a window gone meanwhile (the chooser
    closing while the windows are looked at)."""
    try:
        return session.title(window)
    except subprocess.CalledProcessError:
        return None


def trace_writes(session, editor, options=()):
    """strace attached to the editor's every thread, tracing its positioned
    writes with `options` (an injection); returned once it holds them all."""
    tracer = session.spawn(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                            *options, "-p", str(editor.process.pid)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tasks = f"/proc/{editor.process.pid}/task"

    def traced():
        if tracer.poll() is not None:
            raise Failure(f"strace ended with status {tracer.returncode}")
        for task in os.listdir(tasks):
            try:
                with open(os.path.join(tasks, task, "status")) as f:
                    if "TracerPid:\t0\n" in f.read():
                        return False
            except FileNotFoundError:
                pass  # a thread that ended meanwhile
        return True

    wait_for(traced, "strace to attach to the editor's threads")
    return tracer


def focused_text(editor):
    """The focused text field in a window of the editor, or None."""
    import pyatspi

    for field in showing_of(editor, pyatspi.ROLE_TEXT):
        if field.getState().contains(pyatspi.STATE_FOCUSED):
            return field
    return None


def open_apply_chooser(session, editor, menu_key="alt+f", language=0):
    import pyatspi

    window = editor.accessible()
    key(session, menu_key)

    def item():
        for o in xsession.descendants(window):
            if o.getRole() == pyatspi.ROLE_MENU_ITEM and \
                    (o.name or "").startswith(APPLY_ITEM[language]) and \
                    o.getState().contains(pyatspi.STATE_SHOWING):
                return o
        return None

    apply_item = wait_for(item, "the apply item in the open File menu")
    key(session, "Escape", "Escape")
    # The item is chosen through the accessibility bus, which is not
    # ordered with the keys: only once the menu has closed.
    wait_for(lambda: not apply_item.getState().contains(pyatspi.STATE_SHOWING),
             "the File menu to close")
    apply_item.queryAction().doAction(0)

    def chooser():
        titles = []
        for w in session.windows_of(editor.process.pid):
            titles.append(title_of(session, w))
            if titles[-1] in APPLY_TITLES:
                return w
        raise NotYet(f"its windows are titled {titles}")

    window = wait_for(chooser, "the apply chooser")
    session.x("xdotool", "windowactivate", "--sync", str(window))
    # Typing starts once the name field has the focus.
    wait_for(lambda: focused_text(editor), "the focus in the chooser's name field")
    return window


def looks_in(editor):
    """The folders the chooser's look-in box names."""
    import pyatspi

    return [o.name for o in showing_of(editor, pyatspi.ROLE_COMBO_BOX)
            if o.name and o.name.startswith("/")]


def go_to_folder(session, editor, folder):
    """Types the folder in the chooser's name field, as a user may."""
    type_text(session, folder)
    key(session, "Return")

    def there():
        field = focused_text(editor)
        if folder not in looks_in(editor) or field is None:
            return False
        text = field.queryText()
        return text.characterCount == 0

    wait_for(there, f"the chooser in {folder}, its name field empty")


def run(checks):
    args = xsession.parse_args("cli", "grabber", shots=True)
    xsession.need_programs("xdotool", "strace")
    with xsession.Session("batch") as session:
        session.start_display()
        session.start_accessibility()
        settings = session.path("club.dat")
        xsession.write_settings(settings, SETTINGS_ROWS)
        session.write_editor_settings(0)

        # What quorvel-cli makes of a codeplug with these settings: the
        # reference for every file the editor patches.
        radios = session.folder("radios")
        reference = session.path("reference.rdt")
        xsession.write_codeplug(reference)
        subprocess.run([args.cli, "apply", settings, reference], check=True,
                       capture_output=True)
        original = session.path("original.rdt")
        xsession.write_codeplug(original)
        patched, unpatched = read(reference), read(original)
        download = bytearray(unpatched)
        download[0] = ord("X")
        names = ["alpha.rdt", "bravo.rdt", "charlie.rdt"]
        for name in names:
            xsession.write_codeplug(os.path.join(radios, name))
        with open(os.path.join(radios, "download.rdt"), "wb") as f:
            f.write(download)
        untouched = os.path.join(radios, "delta.rdt")
        xsession.write_codeplug(untouched)

        # The editor with the club's settings.
        editor = session.start_editor(args.editor, [settings])
        editor.wait_alone()

        # Several quoted names in the name field, one of them no codeplug.
        open_apply_chooser(session, editor)
        go_to_folder(session, editor, radios)
        type_text(session, '"alpha.rdt" "bravo.rdt" "download.rdt" "charlie.rdt"')
        key(session, "Return")
        question = box_saying(editor, "One of the chosen files does not look like a codeplug")
        checks.check("download.rdt" in question.description,
                     f"the question does not name download.rdt: {question.description!r}")
        key(session, "alt+y")
        summary = box_saying(editor, "4 files:")
        checks.check(summary.description == "4 files: 4 modified, 0 unchanged, 0 refused, "
                                            "0 failed.",
                     f"the summary Orca reads: {summary.description!r}")
        xsession.keep(xsession.grab_screen(session, args.grabber, "summary.ppm"), "batch-summary",
                      args.shots)
        key(session, "Return")
        editor.wait_alone()
        for name in names:
            checks.check(read(os.path.join(radios, name)) == patched,
                         f"{name} differs from what quorvel-cli writes")
        expected = bytearray(patched)
        expected[0] = ord("X")
        checks.check(read(os.path.join(radios, "download.rdt")) == bytes(expected),
                     "download.rdt was not patched in its four bytes only")
        checks.check(read(untouched) == unpatched, "delta.rdt, not chosen, was written")

        # Ctrl+A in the list of a folder of many codeplugs, each write held
        # back, and Cancel while the progress dialog shows.
        many = session.folder("many")
        for i in range(MANY):
            sparse_codeplug(os.path.join(many, f"radio{i:03d}.rdt"))
        before = read(os.path.join(many, "radio000.rdt"))
        tracer = trace_writes(session, editor, ["-e", "inject=pwrite64:delay_enter=40000"])
        open_apply_chooser(session, editor)
        go_to_folder(session, editor, many)
        import pyatspi

        # From the name field back to the list of files, then Ctrl+A there.
        key(session, "shift+Tab", "Down", "ctrl+a")

        def all_named():
            # The chooser names the files selected in its name field.
            for field in showing_of(editor, pyatspi.ROLE_TEXT):
                text = field.queryText()
                if text.getText(0, -1).count('.rdt"') == MANY:
                    return True
            return False

        wait_for(all_named, f"the {MANY} files selected, named in the name field")
        xsession.keep(xsession.grab_screen(session, args.grabber, "selected.ppm"),
                      "batch-selected", args.shots)
        key(session, "Return")
        main_window = editor.window

        def progress_window():
            # A second window of the editor while files are still being
            # patched: the progress dialog.
            others = [w for w in session.windows_of(editor.process.pid)
                      if w != main_window and title_of(session, w) == "quorvel"]
            remaining = sum(read(os.path.join(many, n)) == before for n in os.listdir(many))
            return others[0] if others and remaining > MANY // 2 else None

        # Qt shows it once the batch is expected to last past its half second.
        progress = wait_for(progress_window, "the progress dialog")
        xsession.keep(xsession.grab_screen(session, args.grabber, "progress.ppm"),
                      "batch-progress", args.shots)
        subprocess.run(["xdotool", "windowactivate", "--sync", str(progress)], env=session.env,
                       capture_output=True, timeout=30)
        key(session, "Escape")
        summary = box_saying(editor, f"{MANY} files:")
        tracer.terminate()
        tracer.wait(timeout=10)
        text = summary.description
        print(text.replace("\n", " | "), flush=True)
        done = [name for name in sorted(os.listdir(many))
                if read(os.path.join(many, name)) != before]
        for name in done:
            full = read(os.path.join(many, name))
            if [full[o] for o in xsession.SLOT_OFFSETS] != [patched[o] for o in
                                                            xsession.SLOT_OFFSETS]:
                checks.fail(f"{name} does not hold the settings quorvel-cli writes")
        checks.check(0 < len(done) < MANY, f"{len(done)} of {MANY} files were patched before "
                                          f"Cancel took effect")
        left = MANY - len(done)
        not_reached = ("1 file was not reached" if left == 1 else
                       f"{left} files were not reached")
        checks.check(text.startswith(f"{MANY} files: {len(done)} modified, 0 unchanged, "
                                     f"0 refused, 0 failed.\nCancelled: {not_reached}"),
                     f"the summary does not count the {len(done)} files patched: {text!r}")
        # Patched in order, so the files done are the first ones.
        checks.check(done == [f"radio{i:03d}.rdt" for i in range(len(done))],
                     "the files patched are not the first ones in order")
        key(session, "Return")
        editor.wait_alone()

        # Next time, the chooser opens in the batch's folder, as after one
        # file.
        open_apply_chooser(session, editor)

        try:
            wait_for(lambda: many in looks_in(editor), "the chooser to open in the batch's folder")
            checks.passed += 1
        except Failure as failure:
            checks.fail(f"{failure}: it looks in {looks_in(editor)}")
        key(session, "Escape")
        editor.wait_alone()
        editor.stop()


if __name__ == "__main__":
    xsession.main(run)
