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
import subprocess

import xsession
from xsession import wait_for

SOCKET = "quorvel-test"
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


def run(checks):
    args = xsession.parse_args("test")
    xsession.need_programs("weston")
    if not wayland_plugin_present():
        raise xsession.Skip("Qt's Wayland platform plugin is not installed "
                            "(Debian package qt6-wayland)")
    with xsession.Session("wayland") as session:
        runtime = session.env["XDG_RUNTIME_DIR"]
        log = open(session.path("weston.log"), "w")
        weston = session.spawn(["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                                "--idle-time=0"], stdout=log, stderr=log)

        def listening():
            if weston.poll() is not None:
                with open(log.name) as said:
                    raise xsession.Failure(f"weston quit: {said.read()}")
            return os.path.exists(os.path.join(runtime, SOCKET))

        wait_for(listening, "weston's socket")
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


if __name__ == "__main__":
    xsession.main(run)
