# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the editor's Wayland test program on a private weston (its headless
# backend) with Qt's Wayland plugin and no X display; then checks that a
# user who prefers X11 with Wayland as the fallback
# (QT_QPA_PLATFORM="xcb;wayland", as the README says) still gets the editor
# where there is only Wayland. Skips where weston or Qt's Wayland plugin is
# missing; fails then in CI.
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(1 if os.environ.get("CI") else SKIP)


def wayland_plugin_present():
    qtpaths = shutil.which("qtpaths6") or "/usr/lib/qt6/bin/qtpaths6"
    try:
        plugins = subprocess.run([qtpaths, "--query", "QT_INSTALL_PLUGINS"], check=True,
                                 capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        plugins = "/usr/lib/x86_64-linux-gnu/qt6/plugins"
    folder = os.path.join(plugins, "platforms")
    return os.path.isdir(folder) and any(name.startswith("libqwayland")
                                         for name in os.listdir(folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test", required=True, help="the test program to run on Wayland")
    parser.add_argument("--editor", required=True)
    args = parser.parse_args()

    if not shutil.which("weston"):
        skip("weston is not installed (Debian package weston)")
    if not wayland_plugin_present():
        skip("Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)")

    runtime = tempfile.mkdtemp(prefix="quorvel-wayland-")
    os.chmod(runtime, 0o700)
    socket = "quorvel-test"
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime, XDG_CONFIG_HOME=runtime)
    log = open(os.path.join(runtime, "weston.log"), "w")
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={socket}",
                               "--idle-time=0"], env=env, stdout=log, stderr=log)
    failures = []
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, socket)):
            if weston.poll() is not None or time.monotonic() > deadline:
                log.flush()
                with open(log.name) as said:
                    raise SystemExit(f"FAIL: weston did not start:\n{said.read()}")
            time.sleep(0.05)
        env["WAYLAND_DISPLAY"] = socket

        # The window on Wayland.
        test = subprocess.run([args.test], env=dict(env, QT_QPA_PLATFORM="wayland"),
                              timeout=120)
        if test.returncode != 0:
            failures.append(f"{os.path.basename(args.test)} failed on Wayland")

        # X11 preferred, Wayland the fallback, and no X display.
        fallback = subprocess.run([args.editor, "--version"],
                                  env=dict(env, QT_QPA_PLATFORM="xcb;wayland"),
                                  capture_output=True, text=True, timeout=60)
        if fallback.returncode != 0 or not fallback.stdout.startswith("quorvel "):
            failures.append("with QT_QPA_PLATFORM=\"xcb;wayland\" and only Wayland the editor "
                            f"did not start (status {fallback.returncode}): "
                            f"{fallback.stderr.strip()}")
    finally:
        weston.terminate()
        try:
            weston.wait(timeout=10)
        except subprocess.TimeoutExpired:
            weston.kill()
            weston.wait()
        log.close()
        shutil.rmtree(runtime, ignore_errors=True)
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
