# SPDX-License-Identifier: GPL-3.0-or-later
# The editor on a private weston (its headless backend) with Qt's Wayland
# plugin and no X display: the Wayland test program runs there; the editor
# itself, started with a position the user left under X11 and ended by its
# Exit command (chosen through the accessibility tree, as there is no input
# device), leaves X and Y in its settings file as they were; and a user who
# prefers X11 with Wayland as the fallback (QT_QPA_PLATFORM="xcb;wayland", as
# the README says) still gets the editor where there is only Wayland. Skips
# where weston or Qt's Wayland plugin is missing; fails then in CI.
import os
import re
import subprocess

import xsession
from xsession import wait_for

SOCKET = "quorvel-test"
X_SOCKET = "quorvel-test-x11"
STORED = {"X": "338", "Y": "282", "Language": "0", "OnTop": "1"}


def wayland_plugin_present():
    try:
        plugins = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], check=True,
                                 capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        plugins = "/usr/lib/x86_64-linux-gnu/qt6/plugins"
    folder = os.path.join(plugins, "platforms")
    return os.path.isdir(folder) and any(name.startswith("libqwayland")
                                         for name in os.listdir(folder))


def read_settings(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                values[key] = value
    return values


def find_named(accessible, name):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        if child.name == name:
            return child
        found = find_named(child, name)
        if found is not None:
            return found
    return None


def start_and_exit(session, args, checks):
    """The editor, started and ended as a user does, keeps the stored place."""
    session.start_accessibility()
    settings = os.path.join(session.folder("config/Olmivar"), "quorvel.conf")
    with open(settings, "w") as f:
        f.write("[Settings]\n" + "".join(f"{k}={v}\n" for k, v in STORED.items()))
    env = {"QT_QPA_PLATFORM": "wayland"}
    if "LSAN_OPTIONS" in os.environ:
        # Under the sanitizers: a library that Qt's Wayland client unloads
        # at exit drops the last pointer to what it allocated, which
        # LeakSanitizer then reports from an unknown module (a suppression
        # cannot name it; with dlclose made a no-op no leak is left). The
        # editor's own leaks are checked by the tests on X11 and offscreen;
        # here AddressSanitizer still checks every access.
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    process = session.spawn([args.editor], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    editor = xsession.Editor(session, process, None)
    window = editor.accessible()
    exit_item = wait_for(lambda: find_named(window, "Exit"), "the Exit command")
    exit_item.queryAction().doAction(0)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        checks.fail("the editor did not end after Exit")
        return
    checks.check(process.returncode == 0, f"the editor ended with status {process.returncode}")
    stored = read_settings(settings)
    for key, value in STORED.items():
        checks.check(stored.get(key) == value,
                     f"after a start and an exit on Wayland the settings file has {key}="
                     f"{stored.get(key)}, not {value} as stored before")


def showing_windows(editor):
    """The editor's top-level windows on screen, in the accessibility tree."""
    import pyatspi

    app = editor.accessible().parent
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    return [w for w in windows
            if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]


def other_window(editor, main):
    """A window of the editor's on screen besides its main window."""
    others = [w for w in showing_windows(editor) if w.name != main.name]
    return others[0] if others else None


def start_weston(session, backend, socket, log_name, *options):
    """weston with BACKEND on SOCKET, its output in LOG_NAME; returns once
    that socket is there (the log's file object, for what weston says)."""
    runtime = session.env["XDG_RUNTIME_DIR"]
    log = open(session.path(log_name), "w")
    weston = session.spawn(["weston", f"--backend={backend}", f"--socket={socket}",
                            "--idle-time=0", *options], stdout=log, stderr=log)

    def listening():
        if weston.poll() is not None:
            with open(log.name) as said:
                raise xsession.Failure(f"weston quit: {said.read()}")
        return os.path.exists(os.path.join(runtime, socket))

    wait_for(listening, f"weston's socket {socket}")
    return log


def compositor_keys(session, args, checks):
    """weston on X (its X11 backend on Xvfb), so that keys reach it as a
    user's do: xdotool types them into weston's window. weston's own
    Super+Shift+M and Super+Shift+F maximise and fill the screen with the
    active window, and then insist on their size; the editor takes it, goes
    back to its own size, and keeps running with the unsaved choice."""
    xsession.need_programs("xdotool")
    # The accessibility bus this script has used so far stays: pyatspi
    # keeps to the first it met.
    session.start_display("1280x1024x24")
    log = start_weston(session, "x11-backend.so", X_SOCKET, "weston-x11.log",
                       "--width=1000", "--height=750")

    def output_window():
        # weston names its X window in its log only.
        with open(log.name) as said:
            found = re.search(r"x11 output .*, window id (\d+)", said.read())
        return int(found.group(1)) if found else None

    output = wait_for(output_window, "weston's window")
    codeplug = session.path("radio.rdt")
    xsession.write_codeplug(codeplug)
    session.write_editor_settings(0)
    errors = open(session.path("editor.log"), "w")
    process = session.spawn([args.editor, codeplug],
                            env={"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": X_SOCKET},
                            stdout=errors, stderr=errors)
    editor = xsession.Editor(session, process, None)
    main = editor.accessible()

    def key(*keys):
        session.x("xdotool", "windowfocus", "--sync", str(output))
        session.x("xdotool", "key", "--delay", "100", *keys)

    def title():
        main.clearCache()
        return main.name or ""

    # A choice changed with the keys (the first selector has the focus)
    # once weston has made the window the active one.
    import pyatspi
    wait_for(lambda: main.clearCache() or main.getState().contains(pyatspi.STATE_ACTIVE),
             "the editor's window to become active")
    key("Down")
    wait_for(lambda: "*" in title(), "the unsaved mark in the title")
    for keys, what, about in (("super+shift+m", "maximise", True),
                              ("super+shift+f", "full screen", False)):
        key(keys)
        if about:
            # The maximise request shows the About box, as on X11.
            wait_for(lambda: process.poll() is not None or other_window(editor, main),
                     f"the About box after {what}")
            if process.poll() is None:
                key("Escape")
                wait_for(lambda: other_window(editor, main) is None, "the About box to close")
        xsession.settled(lambda: process.poll() is not None, timeout=3)
        if not checks.check(process.poll() is None,
                            f"weston's {what} key ended the editor (status "
                            f"{process.returncode}): {open(errors.name).read().strip()}"):
            return
        checks.check("*" in title(),
                     f"after weston's {what} key the unsaved mark is gone: {title()!r}")
    # The choice is still there to be saved: Escape asks about it.
    key("Escape")
    question = wait_for(lambda: other_window(editor, main), "the unsaved question")
    checks.check("have changed" in (question.description or ""),
                 f"Escape did not ask about the unsaved choice: {question.description!r}")


def run(checks):
    args = xsession.parse_args("test")
    xsession.need_programs("weston")
    if not wayland_plugin_present():
        raise xsession.Skip("Qt's Wayland platform plugin is not installed "
                            "(Debian package qt6-wayland)")
    with xsession.Session("wayland") as session:
        start_weston(session, "headless-backend.so", SOCKET, "weston.log")
        session.env["WAYLAND_DISPLAY"] = SOCKET

        # The window on Wayland, in the test program.
        test = subprocess.run([args.test], env=dict(session.env, QT_QPA_PLATFORM="wayland"),
                              timeout=120)
        checks.check(test.returncode == 0, f"{os.path.basename(args.test)} failed on Wayland")

        start_and_exit(session, args, checks)

        # X11 preferred, Wayland the fallback, and no X display.
        fallback = subprocess.run([args.editor, "--version"],
                                  env=dict(session.env, QT_QPA_PLATFORM="xcb;wayland"),
                                  capture_output=True, text=True, timeout=60)
        checks.check(fallback.returncode == 0 and fallback.stdout.startswith("quorvel "),
                     "with QT_QPA_PLATFORM=\"xcb;wayland\" and only Wayland the editor did "
                     f"not start (status {fallback.returncode}): {fallback.stderr.strip()}")

        # Last: it starts an X server, which the fallback above must not find.
        compositor_keys(session, args, checks)


if __name__ == "__main__":
    xsession.main(run)
