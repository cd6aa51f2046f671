# SPDX-License-Identifier: GPL-3.0-or-later
# A real drag and drop from a second program (XDND through the X server,
# driven by xdotool as a hand would): a codeplug dragged across the menu bar
# and a label onto the codeplug name field loads; a settings file dragged the
# same way onto the first selector loads; a drag released over a label loads
# nothing and its source is told the drop was ignored; a codeplug dropped
# over unsaved choices asks about them with the focus in the question.
import os
import queue
import re
import subprocess
import threading
import time

import xsession
from xsession import Controls, Failure, extents, wait_for

IGNORE, COPY = 0, 1
ACTION_NAMES = {0: "IgnoreAction", 1: "CopyAction", 2: "MoveAction"}
STEP = 10  # pixels a move inside the editor; more than Qt's 5x5 "same answer" box


class Source:
    """The drag source program and the lines it reports."""

    def __init__(self, session, program, file):
        self.process = session.spawn([program, file], env={"QT_QPA_PLATFORM": "xcb"},
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.lines = queue.Queue()
        self.statuses = []
        self.result = self.finished = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split())

    def next(self, kind, timeout=20):
        """The next report of `kind`; statuses are collected on the way."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                words = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure(f"the drag source did not report {kind!r} in {timeout} s")
            if words[0] == "status":
                self.statuses.append(int(words[1]))
            if words[0] == kind:
                return words[1:]

    def answers(self):
        """The number of statuses received so far; a late "finished" is
        noted on the way."""
        while not self.lines.empty():
            words = self.lines.get()
            if words[0] == "status":
                self.statuses.append(int(words[1]))
            if words[0] == "finished":
                self.finished = int(words[1])
        return len(self.statuses)


def segment(start, end, step):
    dx, dy = end[0] - start[0], end[1] - start[1]
    count = max(1, int(max(abs(dx), abs(dy)) / step))
    return [(start[0] + dx * i // count, start[1] + dy * i // count) for i in range(1, count + 1)]


def drag(session, program, file, waypoints, client, on_first_answer=None):
    """Drags `file` from a new source window through `waypoints` and lets go
    at the last one. Returns the source, once QDrag::exec has ended and, for
    a drop the editor took, the editor has finished with it."""
    source = Source(session, program, file)
    window = int(source.next("ready")[0])
    start = wait_for(lambda: session.geometry(window), "the drag source's window").centre
    session.x("xdotool", "mousemove", str(start[0]), str(start[1]))
    session.x("xdotool", "mousedown", "1")
    source.next("started")
    at = start
    for waypoint in waypoints:
        for point in segment(at, waypoint, STEP if client.contains(at) else 40):
            answered = source.answers()
            session.x("xdotool", "mousemove", str(point[0]), str(point[1]))
            # Over the editor each position is answered before the next
            # move, so that the editor sees every point of the way.
            if client.contains(point):
                wait_for(lambda: source.answers() > answered,
                         f"the editor's answer to the drag at {point}", timeout=20)
                if on_first_answer:
                    on_first_answer()
                    on_first_answer = None
        at = waypoint
    session.x("xdotool", "mouseup", "1")
    source.result = int(source.next("result")[0])
    # The editor answers a drop it was sent once it has dealt with it.
    source.finished = int(source.next("finished")[0]) if source.result != IGNORE else None
    return source


def told(source):
    """What the source heard, for a drop that should have been taken as a copy."""
    if source.result != COPY:
        return f"the source was told {ACTION_NAMES.get(source.result)}, not CopyAction"
    return f"the editor finished the drop as {'taken' if source.finished else 'refused'}"


def run(checks):
    args = xsession.parse_args("source")
    xsession.need_programs("xdotool")
    with xsession.Session("drag") as session:
        session.start_display()
        session.start_accessibility()
        start = session.path("start.rdt")
        dragged = session.path("dragged.rdt")
        stray = session.path("stray.rdt")
        settings = session.path("buttons.dat")
        xsession.write_codeplug(start)
        xsession.write_codeplug(dragged, (0x05, 0x06, 0x07, 0x08))
        xsession.write_codeplug(stray, (0x05, 0x06, 0x07, 0x08))
        xsession.write_settings(settings, (9, 10, 11, 12))

        # A codeplug open from the start, so that a settings file that loads
        # shows in the title as a change.
        session.write_editor_settings(0)
        editor = session.start_editor(args.editor, [start])
        wait_for(lambda: "start.rdt" in editor.title(), "the start codeplug in the title")
        editor.wait_alone()
        window = editor.accessible()
        controls = wait_for(lambda: Controls(window), "the editor's controls")
        client = editor.geometry()

        # A dock or a task bar finds the desktop entry of the window by its
        # X class, which the entry names.
        entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res",
                             "quorvel.desktop")
        with open(entry) as f:
            wm_class = [line.split("=", 1)[1].strip() for line in f
                        if line.startswith("StartupWMClass=")]
        classes = re.findall(r'"([^"]*)"', session.x("xprop", "-id", hex(editor.window),
                                                     "WM_CLASS"))
        checks.check(wm_class and wm_class[0] in classes[1:],
                     f"the desktop entry's StartupWMClass {wm_class} is not the window's X "
                     f"class {classes}")
        bar = extents(controls.menu_bar)

        def through_bar_and(label):
            """Into the window over the menu bar, down onto `label`."""
            centre = extents(label).centre
            return [(centre[0], bar.centre[1]), centre]

        # Let go over a label: nothing loads, the source hears "ignored".
        before = editor.title()
        elsewhere = drag(session, args.source, stray, through_bar_and(controls.labels[3]), client)
        checks.check(elsewhere.result == IGNORE,
                     f"released over a label: the source was told "
                     f"{ACTION_NAMES.get(elsewhere.result)}, not IgnoreAction")
        editor.wait_alone()

        # A codeplug onto the name field. Once the editor answers this drag,
        # it has dealt with any drop of the one before: the title then shows
        # whether that one loaded.
        seen = []
        name = extents(controls.name_field).centre
        source = drag(session, args.source, dragged,
                      through_bar_and(controls.codeplug_label) + [name], client,
                      on_first_answer=lambda: seen.append(editor.title()))
        elsewhere.answers()
        checks.check(seen == [before] and elsewhere.finished != 1,
                     f"released over a label: loaded all the same (title {seen}, the editor "
                     f"finished the drop with {elsewhere.finished})")
        checks.check(source.result == COPY and source.finished == 1,
                     f"codeplug dropped on the name field across the menu bar and a label: "
                     f"{told(source)}")
        checks.check(xsession.settled(lambda: "dragged.rdt" in editor.title()),
                     f"codeplug dropped on the name field: not loaded (title "
                     f"{editor.title()!r})")
        editor.wait_alone()

        # A settings file onto the first selector: its choices differ from
        # the codeplug's, so the title shows a change.
        title = editor.title()
        selector = extents(controls.selectors[0]).centre
        source = drag(session, args.source, settings,
                      through_bar_and(controls.labels[0]) + [selector], client)
        checks.check(source.result == COPY and source.finished == 1,
                     f"settings file dropped on the first selector across the menu bar and a "
                     f"label: {told(source)}")
        checks.check(xsession.settled(lambda: "*" in editor.title() and editor.title() != title),
                     f"settings file dropped on the first selector: not loaded (title "
                     f"{editor.title()!r})")

        # Another codeplug dropped over unsaved choices: the question comes
        # up with the focus, taken from the drag's source, so that a key
        # answers it. Escape keeps the choices.
        title = editor.title()
        source = drag(session, args.source, stray, through_bar_and(controls.codeplug_label) + [name],
                      client)
        checks.check(source.result == COPY, f"codeplug dropped over unsaved choices: {told(source)}")

        def question_active():
            active = int(session.x("xdotool", "getactivewindow").strip() or 0)
            return active if active and active != editor.window and \
                active in session.windows_of(editor.process.pid) else None

        asked = xsession.settled(question_active)
        checks.check(asked, "the unsaved question after a drop came up without the focus "
                     f"(active window {session.x('xdotool', 'getactivewindow').strip()}, "
                     f"the editor's windows {session.windows_of(editor.process.pid)})")
        if asked:
            session.x("xdotool", "key", "Escape")
            editor.wait_alone()
            checks.check(editor.title() == title,
                         f"Escape on the question did not keep the choices: {editor.title()!r}")


if __name__ == "__main__":
    xsession.main(run)
