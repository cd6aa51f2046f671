# SPDX-License-Identifier: GPL-3.0-or-later
# What Orca itself says, read from its debug log: a load is announced
# ("Codeplug Loaded"), each selector reached with Tab is spoken with its label
# and the function it is set to, and Down with the list closed speaks the new
# function; the summary of an apply to several codeplugs is spoken whole, its
# counts and the files refused or failed with their reasons; in English and
# in Italian. Orca runs on the test's own session and
# accessibility bus, speaking through speech-dispatcher to a null audio device,
# in a PID namespace of its own: beside the user's own Orca, which it neither
# sees nor stops.

import os
import re
import shutil
import signal
import subprocess
import threading
import tty

import batch_apply
import xsession
from xsession import Failure, wait_for

LABELS = {
    0: ["Top Button (short press)", "Bottom Button (short press)",
        "Top Button (long press)", "Bottom Button (long press)"],
    1: ["Pulsante Alto (pressione breve)", "Pulsante Basso (pressione breve)",
        "Pulsante Alto (pressione lunga)", "Pulsante Basso (pressione lunga)"],
}
# The codeplug's four codes in screen order and their functions; the code
# after the last one is what Down shows on the last selector.
CODES = (0x05, 0x0D, 0x1F, 0x56)
FUNCTIONS = {
    0: ["Monitor", "Repeater/Talkaround", "Lone Work On/Off", "Zone +"],
    1: ["Monitor", "Ripetitore/Diretta", "Lavoro solitario On/Off", "Zone +"],
}
AFTER_LAST = {0: "Zone -", 1: "Zone -"}
LOADED = {0: "Codeplug Loaded", 1: "Codeplug Caricato"}
LANGUAGE_NAMES = {0: "English", 1: "Italian"}

# "SPEECH OUTPUT: 'text'", then the voice as "voice=NAME" or a dictionary.
# Text of several lines goes on in the lines that follow, indented.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?(?: ?\{.*\})?\s*$", re.S)
CONTINUED = re.compile(r"^\s+")
# Logged as Orca enters its event loop, its listeners in place.
READY = "ORCA: Starting ATSPI registry."
# What the test writes after Orca has ended, to end the copy of its log.
LOG_END = b"quorvel-test: end of Orca's log\n"


def private_pid_namespace():
    """The command prefix that runs a program in a PID namespace of its own,
    or None where none can be made. Orca refuses to start while another
    Orca of the same user runs (it asks `pgrep -u UID -x orca`); in its own
    namespace it sees only itself, so the test runs beside the user's own
    screen reader, which it never stops. Without root the namespace comes
    with a user namespace that maps the user to itself, so the X server and
    the buses still know the user."""
    for prefix in (["unshare", "--user", "--map-current-user"], ["unshare"]):
        prefix = prefix + ["--pid", "--fork", "--mount-proc", "--kill-child"]
        try:
            if subprocess.run(prefix + ["true"], capture_output=True,
                              timeout=30).returncode == 0:
                return prefix
        except (OSError, subprocess.TimeoutExpired):
            pass
    return None


def other_orcas():
    """PIDs of the Orcas this user already runs, as Orca itself finds them."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True)
    return [int(pid) for pid in found.stdout.split()]


class Orca:
    """Orca with preferences and a debug log of its own; what it says is
    each SPEECH OUTPUT line of the log. Everything it uses is the test's:
    the session and accessibility buses, the X server, HOME, the XDG
    folders (so speech-dispatcher too), and a PID namespace where one can
    be made."""

    def __init__(self, session):
        xsession.need_programs("orca", "speech-dispatcher", "pgrep")
        namespace = private_pid_namespace()
        if namespace is None:
            others = other_orcas()
            if others:
                raise xsession.Skip(
                    f"this user already runs Orca (PID {', '.join(map(str, others))}) and "
                    f"no PID namespace of its own can be made for the test's Orca "
                    f"(unshare --pid failed), so it would refuse to start; the running "
                    f"Orca is left alone")
            namespace = []
        config = session.folder("config/speech-dispatcher")
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            # The dummy module plays a sound through ALSA; with no sound card
            # it aborts, so ALSA's default device is a null one.
            f.write('AudioOutputMethod "alsa"\nDefaultModule dummy\n'
                    'AddModule "dummy" "sd_dummy" ""\n')
        with open(os.path.join(session.env["HOME"], ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        prefs = session.folder("orca-prefs")
        self.log = session.path("orca.log")
        self.output = session.path("orca.out")
        self.session = session
        # Orca's debug log is a Python file, written a block at a time unless
        # it is a terminal: it goes to a pseudo-terminal, whose lines are
        # copied to self.log as they come, so that the test can wait on them.
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        self._copier = threading.Thread(target=self._copy, daemon=True)
        self._copier.start()
        # Without braille: with no braille display Orca waits seconds for
        # one at each change of focus.
        with open(self.output, "wb") as output:
            self.process = session.spawn(namespace + ["orca", "-u", prefs, "--disable",
                                                      "braille", "--debug-file",
                                                      os.ttyname(self._slave)],
                                         stdout=output, stderr=subprocess.STDOUT)
        wait_for(lambda: self._listed() or self._ended(), "Orca on the accessibility bus",
                 timeout=60)
        # It listens once it enters its event loop, which it logs.
        wait_for(lambda: self._logged(READY) or self._ended(), "Orca's event loop", timeout=60)

    def _copy(self):
        with open(self.log, "wb") as log:
            pending = b""
            while True:
                try:
                    chunk = os.read(self._master, 65536)
                except OSError:
                    return
                pending += chunk
                if not chunk or LOG_END in pending:
                    log.write(pending.split(LOG_END)[0])
                    return
                # Whole lines only, so that a reader never sees half of one.
                done, _, pending = pending.rpartition(b"\n")
                if done:
                    log.write(done + b"\n")
                    log.flush()

    def _logged(self, text):
        return any(text in line for line in self.lines())

    def said_at_end(self, log_lines=40):
        """Orca's own words: what it printed, and the end of its debug log."""
        try:
            with open(self.output, encoding="utf-8", errors="replace") as f:
                printed = f.read().strip()
        except FileNotFoundError:
            printed = ""
        tail = self.lines()[-log_lines:]
        return (f"Orca printed: {printed or '(nothing)'}\n"
                f"the last {len(tail)} lines of its debug log:\n" +
                "\n".join(f"  {line}" for line in tail))

    @staticmethod
    def _listed():
        import pyatspi

        return any(app is not None and (app.name or "").lower() == "orca"
                   for app in pyatspi.Registry.getDesktop(0))

    def _ended(self):
        if self.process.poll() is not None:
            raise Failure(f"Orca ended with status {self.process.returncode}\n"
                          f"{self.said_at_end()}")
        return False

    def _orca_pid(self):
        """Orca's own PID: the child of `unshare` where it runs in a
        namespace (unshare does not pass a signal on)."""
        if self.process.args[0] != "unshare":
            return self.process.pid
        children = xsession._children_of(self.process.pid)
        return children[0] if children else None

    def stop(self):
        """Ends Orca; its log is complete only then, as it writes the log
        in blocks."""
        pid = self._orca_pid()
        if pid is not None and self.process.poll() is None:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            # unshare's --kill-child takes Orca along.
            self.process.kill()
            self.process.wait()
        # After all Orca wrote, a mark that ends the copy.
        os.write(self._slave, b"\n" + LOG_END)
        self._copier.join(timeout=20)
        os.close(self._slave)
        os.close(self._master)

    def lines(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def spoken(self):
        said = []
        lines = self.lines()
        i = 0
        while i < len(lines):
            text = lines[i]
            i += 1
            if "SPEECH OUTPUT: '" not in text:
                continue
            # An utterance still open at the end of the copy so far is left
            # for a later look.
            while not SPEECH.search(text) and i < len(lines) and CONTINUED.match(lines[i]):
                text += "\n" + CONTINUED.sub("", lines[i])
                i += 1
            match = SPEECH.search(text)
            if match:
                said.append(match.group(1).strip())
        return said

    def wait_to_say(self, what, after, text):
        """Waits until Orca has said `text` in an utterance after the first
        `after` ones; False if it never does (the checks then say what it
        said instead)."""
        try:
            wait_for(lambda: any(text in u for u in self.spoken()[after:]), what, timeout=30)
            return True
        except Failure:
            return False


# What Orca says for a key it echoes; the utterances between two echoes are
# its answer to the first key.
KEY_ECHOES = {"tab": "Tab", "left shift": "shift+Tab"}


def key(session, orca, name, answer):
    """Presses `name` and waits until Orca has echoed it and said `answer`
    after the echo, before the next key is pressed."""
    echoes = {v: k for k, v in KEY_ECHOES.items()}
    start = len(orca.spoken())
    session.x("xdotool", "key", "--clearmodifiers", name)
    if name in echoes:
        orca.wait_to_say(f"Orca's echo of {name}", start, echoes[name])
        start = next((i for i, u in enumerate(orca.spoken()) if i >= start and u == echoes[name]),
                     start)
    orca.wait_to_say(f"Orca's answer to {name}", start, answer)


def use_editor(session, orca, args, language):
    """Loads a codeplug from the command line, Tabs round the four
    selectors, goes back one and presses Down there."""
    session.write_editor_settings(language)
    codeplug = session.path("radio.rdt")
    xsession.write_codeplug(codeplug, CODES)
    start = len(orca.spoken())
    editor = session.start_editor(args.editor, [codeplug])
    editor.wait_alone()
    # The load's alert, then the focus back on the first selector once the
    # notice has closed.
    orca.wait_to_say("the load's alert", start, LOADED[language])
    loaded = next((i for i, u in enumerate(orca.spoken()) if i >= start and LOADED[language] in u),
                  start - 1)
    orca.wait_to_say("the first selector", loaded + 1, LABELS[language][0])
    labels = LABELS[language]
    for step in range(4):
        key(session, orca, "Tab", labels[(step + 1) % 4])
    key(session, orca, "shift+Tab", labels[3])
    # Orca asks the editor about the entry and its list before it speaks.
    key(session, orca, "Down", AFTER_LAST[language])
    editor.stop()


def answers(spoken, start):
    """From `start` on: the utterances up to the first key echo, then each
    echoed key with the utterances that answered it."""
    first = []
    keys = []
    for utterance in spoken[start:]:
        if utterance in KEY_ECHOES:
            keys.append((KEY_ECHOES[utterance], []))
        elif keys:
            keys[-1][1].append(utterance)
        else:
            first.append(utterance)
    return first, keys


def check_language(spoken, checks, language, start, end):
    tongue = LANGUAGE_NAMES[language]
    first, keys = answers(spoken[:end], start)
    labels, functions = LABELS[language], FUNCTIONS[language]
    loaded = [i for i, u in enumerate(first) if LOADED[language] in u]
    checks.check(loaded and "alert" in " ".join(first[max(0, loaded[0] - 1):loaded[0] + 1]),
                 f"{tongue}: the load is not announced as an alert with its text "
                 f"(Orca said {first})")
    checks.check([k for k, _ in keys] == ["Tab"] * 4 + ["shift+Tab"],
                 f"{tongue}: Orca did not hear the keys pressed: {keys}")
    # Tab reaches the second, third, fourth and first selector.
    for step, (_, said) in enumerate(keys[:4]):
        index = (step + 1) % 4
        text = " ".join(said)
        checks.check(labels[index] in text and functions[index] in text,
                     f"{tongue}: focus on {labels[index]!r} set to {functions[index]!r}: "
                     f"Orca said {said}")
    # Back to the fourth one, then Down: the new function, after the label
    # and the old function.
    said = keys[4][1] if len(keys) > 4 else []
    text = " ".join(said)
    new = [i for i, u in enumerate(said) if u.rstrip(".") == AFTER_LAST[language]]
    old = [i for i, u in enumerate(said) if u.rstrip(".") == functions[3]]
    checks.check(labels[3] in text and new and (not old or new[-1] > old[-1]),
                 f"{tongue}: Down on {labels[3]!r}: Orca said {said}, not the new function "
                 f"{AFTER_LAST[language]!r} last")


# The summary of an apply to several codeplugs: one patched, one refused (the
# codeplug prefix on a file cut short), one whose write fails (EIO injected
# by strace into the writes on that file alone).
BATCH_COUNTS = {0: "3 files: 1 modified, 0 unchanged, 1 refused, 1 failed.",
                1: "3 file: 1 modificati, 0 invariati, 1 rifiutati, 1 non riusciti."}
BATCH_REFUSED, BATCH_FAILED = "short.rdt", "broken.rdt"


def batch_summary(session, orca, args, language):
    """Applies the settings to three codeplugs chosen at once, then reads
    the summary's details: Tab to Show Details, Space, Tab into them and
    Down to their last line, the file patched. Returns what Orca said from
    the names typed in the chooser to the Escape that closes the summary
    (its echoes of the names, behind the events that follow them, may come
    after the summary), where the details begin in it, and the summary's
    text."""
    import pyatspi

    session.write_editor_settings(language)
    folder = session.folder(f"batch-{language}")
    settings = session.path("club.dat")
    xsession.write_settings(settings, batch_apply.SETTINGS_ROWS)
    xsession.write_codeplug(os.path.join(folder, "alpha.rdt"))
    xsession.write_codeplug(os.path.join(folder, BATCH_FAILED))
    with open(os.path.join(folder, BATCH_REFUSED), "wb") as f:
        f.write(xsession.CODEPLUG_HEADER)
    editor = session.start_editor(args.editor, [settings])
    editor.wait_alone()
    tracer = batch_apply.trace_writes(session, editor, [
        "-P", os.path.join(folder, BATCH_FAILED), "-e", "inject=pwrite64:error=EIO"])
    # With Orca listening, Alt+F as xdotool sends it does not open the menu
    # (Orca speaks "left alt" and nothing more); F10 does.
    batch_apply.open_apply_chooser(session, editor, "F10", language)
    batch_apply.go_to_folder(session, editor, folder)
    start = len(orca.spoken())
    batch_apply.type_text(session, f'"alpha.rdt" "{BATCH_REFUSED}" "{BATCH_FAILED}"')
    batch_apply.key(session, "Return")
    box = batch_apply.box_saying(editor, BATCH_COUNTS[language][:8])
    # The box's text as a sighted user reads it: its label.
    label = next((o.name for o in xsession.descendants(box)
                  if o.getRole() == pyatspi.ROLE_LABEL and o.name), "")
    orca.wait_to_say("the summary's counts", start, BATCH_COUNTS[language])
    details = len(orca.spoken())
    key(session, orca, "Tab", "Show Details")

    def details_text(focused):
        for o in xsession.descendants(box):
            state = o.getState()
            if o.getRole() == pyatspi.ROLE_TEXT and state.contains(pyatspi.STATE_SHOWING) and \
                    (not focused or state.contains(pyatspi.STATE_FOCUSED)):
                return o
        return None

    batch_apply.key(session, "space")
    wait_for(lambda: details_text(False), "the details shown")
    batch_apply.key(session, "Tab")
    try:
        wait_for(lambda: details_text(True), "Tab to reach the details", timeout=10)
        # Down, a line at a time, each one spoken before the next (Ctrl+End,
        # like Alt+F, does not reach the editor while Orca listens).
        for _ in range(20):
            before = orca.spoken()
            if any("alpha.rdt" in u for u in before[details:]):
                break
            batch_apply.key(session, "Down")
            wait_for(lambda: len(orca.spoken()) > len(before), "Orca to say the next line",
                     timeout=10)
    except Failure:
        pass  # the checks say what Orca said instead
    # What Orca says about the box ends with its echo of the Escape that
    # closes it: it speaks in the order of the events.
    closing = len(orca.spoken())
    batch_apply.key(session, "Escape")
    orca.wait_to_say("the echo of Escape on the summary", closing, "escape")
    spoken = orca.spoken()
    end = next((i for i in range(closing, len(spoken)) if spoken[i] == "escape"), len(spoken))
    editor.wait_alone()
    tracer.terminate()
    tracer.wait(timeout=10)
    editor.stop()
    return spoken[start:end], details - start, label


def check_summary(checks, language, said, details, label):
    """Orca speaks the summary's whole text as it opens: the counts, and
    each file not patched with its reason; the details, reached by Tab,
    list the file patched too."""
    tongue = LANGUAGE_NAMES[language]
    checks.check(BATCH_COUNTS[language] in label and BATCH_REFUSED in label and
                 BATCH_FAILED in label,
                 f"{tongue}: the summary shows {label!r}")
    words = " ".join(label.split())
    whole = [u for u in said if " ".join(u.split()) == words]
    checks.check(whole, f"{tongue}: Orca did not speak the summary {label!r}: it said {said}")
    checks.check(any("alpha.rdt" in u for u in said[details:]),
                 f"{tongue}: Orca did not read the patched alpha.rdt in the details: after "
                 f"the summary it said {said[details:]}")


def run(checks):
    args = xsession.parse_args()
    xsession.need_accessibility()
    xsession.need_programs("xdotool", "orca", "speech-dispatcher", "strace")
    with xsession.Session("orca") as session:
        session.start_display()
        session.start_accessibility()
        orca = Orca(session)
        for language in (0, 1):
            use_editor(session, orca, args, language)
        # The selectors' part ends here, its last answer waited for.
        selectors_end = len(orca.spoken())
        summaries = [batch_summary(session, orca, args, language) for language in (0, 1)]
        orca.stop()
        if os.environ.get("QUORVEL_KEEP_ORCA_LOG"):
            shutil.copy(orca.log, os.environ["QUORVEL_KEEP_ORCA_LOG"])
        # The Italian part starts with the alert of the second load.
        spoken = orca.spoken()
        for language, (said, details, label) in enumerate(summaries):
            check_summary(checks, language, said, details, label)
        second = next((i for i, u in enumerate(spoken) if LOADED[1] in u), len(spoken))
        second = max(0, second - 1)
        check_language(spoken, checks, 0, 0, second)
        check_language(spoken, checks, 1, second, selectors_end)
        if checks.failures:
            print("Orca's speech in this run:")
            for line in spoken:
                print(f"  {line}")
            print(orca.said_at_end())


if __name__ == "__main__":
    xsession.main(run)
