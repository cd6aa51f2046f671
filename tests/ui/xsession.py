# SPDX-License-Identifier: GPL-3.0-or-later
# The editor on a private X server, as a user meets it: Xvfb, openbox, the
# accessibility bus, and the editor with settings of its own. Shared by the
# tests that drive it with real input, read its accessibility tree and look
# at its pixels. Every process started here is stopped when the session ends,
# however it ends.
import argparse
import ctypes
import importlib.util
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)

# Debian packages of the programs the tests need.
PACKAGES = {
    "Xvfb": "xvfb",
    "openbox": "openbox",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "dbus-run-session": "dbus-daemon",
    "dbus-send": "dbus-bin",
    "pgrep": "procps",
}
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

CODEPLUG_SIZE = 262709
# Slot offsets in screen order: top short, bottom short, top long, bottom long.
SLOT_OFFSETS = (8999, 9001, 9000, 9002)


class Skip(Exception):
    pass


class Failure(Exception):
    pass


class NotYet(Failure):
    """What a condition raises while the screen is not as it should be yet."""


def need_programs(*names):
    for name in names:
        if not shutil.which(name):
            raise Skip(f"{name} is not installed (Debian package {PACKAGES.get(name, name)})")


def need_accessibility():
    if not os.access(AT_SPI_LAUNCHER, os.X_OK):
        raise Skip("at-spi-bus-launcher is not installed (Debian package at-spi2-core)")
    if importlib.util.find_spec("pyatspi") is None:
        raise Skip("pyatspi is not installed (Debian package python3-pyatspi)")


def run_on_own_session_bus():
    """Runs this script again under a session bus of its own, once."""
    if os.environ.get("QUORVEL_OWN_SESSION_BUS") == "1":
        return
    need_programs("dbus-run-session")
    env = dict(os.environ, QUORVEL_OWN_SESSION_BUS="1")
    os.execvpe("dbus-run-session",
               ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def main(body):
    """Runs `body(checks)` on a session bus of its own; exits 0 when every
    check held, 1 otherwise and SKIP when a program the test needs is
    missing."""
    checks = Checks()
    try:
        run_on_own_session_bus()
        body(checks)
    except Skip as skip:
        print(f"SKIP: {skip}")
        # CI installs every program these tests need: a missing one there
        # is a broken set-up, not a reason to pass.
        sys.exit(1 if os.environ.get("CI") else SKIP)
    except Failure as failure:
        checks.fail(str(failure))
    if checks.failures:
        print(f"{len(checks.failures)} check(s) failed, {checks.passed} passed")
        sys.exit(1)
    print(f"PASS: {checks.passed} check(s)")


class Checks:
    """Collects every failed check, so that one run shows all faults."""

    def __init__(self):
        self.failures = []
        self.passed = 0

    def check(self, condition, message):
        if condition:
            self.passed += 1
        else:
            self.fail(message)
        return condition

    def fail(self, message):
        print(f"FAIL: {message}", flush=True)
        self.failures.append(message)


def settled(condition, timeout=10.0):
    """Whether `condition` becomes true within `timeout`: what a drop
    brings is opened just after the drop has returned."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def wait_for(condition, what, timeout=20.0):
    """Polls `condition` until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
            reason = ""
        except NotYet as not_yet:
            value, reason = None, f" ({not_yet})"
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{reason}")
        time.sleep(0.05)


# The DfuSe layout of a real codeplug, up to its element's data: the file
# prefix ("DfuSe", version 1, image size 262,437, one target), the target
# prefix ("Target", alternate setting 0, no name, target size 262,152, one
# element) and the element's header (address 0, size 262,144). The element's
# 262,144 bytes and 272 more follow.
CODEPLUG_HEADER = (b"DfuSe\x01" + (262437).to_bytes(4, "little") + b"\x01"
                   + b"Target\x00" + bytes(4) + bytes(255)
                   + (262152).to_bytes(4, "little") + (1).to_bytes(4, "little")
                   + bytes(4) + (262144).to_bytes(4, "little"))
assert len(CODEPLUG_HEADER) == 293 and 293 + 262144 + 272 == CODEPLUG_SIZE


def write_codeplug(path, codes=(0x01, 0x03, 0x02, 0x04)):
    """A codeplug of the right size with the prefix the radio's programming
    software writes, `codes` in its slots in screen order."""
    image = bytearray((i * 7 + i // 251) % 251 for i in range(CODEPLUG_SIZE))
    image[0:len(CODEPLUG_HEADER)] = CODEPLUG_HEADER
    for offset, code in zip(SLOT_OFFSETS, codes):
        image[offset] = code
    with open(path, "wb") as f:
        f.write(image)


def write_settings(path, rows):
    with open(path, "wb") as f:
        f.write(bytes(rows))


def _child_setup():
    # Gone with the test, however it ends.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _children_of(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The parent's pid follows the name, which may hold spaces.
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            children.append(int(entry))
    return children


class Rect:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    @property
    def right(self):
        return self.x + self.w - 1

    @property
    def bottom(self):
        return self.y + self.h - 1

    @property
    def centre(self):
        return (self.x + self.w // 2, self.y + self.h // 2)

    def contains(self, point):
        return self.x <= point[0] <= self.right and self.y <= point[1] <= self.bottom

    def __repr__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


class Session:
    """A private X display with a window manager and an accessibility bus."""

    def __init__(self, name):
        # Grandchildren left behind (the accessibility bus's own daemon and
        # registry) come to us, to be stopped with the rest.
        _libc.prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.dir = tempfile.mkdtemp(prefix=f"quorvel-{name}-")
        self.processes = []
        self.display = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.folder("home"),
            "XDG_CONFIG_HOME": self.folder("config"),
            "XDG_RUNTIME_DIR": self.folder("runtime", 0o700),
            "XDG_CACHE_HOME": self.folder("cache"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        # The session bus, and the sanitizers' options of a sanitized build.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "LSAN_OPTIONS",
                     "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def folder(self, name, mode=0o755):
        path = os.path.join(self.dir, name)
        os.makedirs(path, mode=mode, exist_ok=True)
        return path

    def path(self, name):
        return os.path.join(self.dir, name)

    def spawn(self, args, env=None, **kwargs):
        process = subprocess.Popen(args, env=dict(self.env, **(env or {})),
                                   preexec_fn=_child_setup, **kwargs)
        self.processes.append(process)
        return process

    def stop(self):
        # Last started, first stopped: the editor before its display.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        # Then whatever they left to us.
        for _ in range(5):
            orphans = _children_of(os.getpid())
            if not orphans:
                break
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 5
            for pid in orphans:
                while time.monotonic() < deadline:
                    try:
                        if os.waitpid(pid, os.WNOHANG)[0]:
                            break
                    except ChildProcessError:
                        break
                    time.sleep(0.02)

    def x(self, *args):
        """Output of an X client program run on the session's display."""
        return subprocess.run(args, env=self.env, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    # -- The display ------------------------------------------------------

    def start_display(self, size="1024x768x24"):
        need_programs("Xvfb", "openbox", "xwininfo", "xprop")
        read, write = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                   pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        self.start_window_manager()

    def start_window_manager(self, attempts=3):
        # A client may now and then fail to open a display that has just
        # told its number while other servers start beside it; openbox then
        # quits at once. It is started again, up to `attempts` times.
        log = self.path("openbox.log")
        for attempt in range(1, attempts + 1):
            with open(log, "w") as output:
                openbox = self.spawn(["openbox"], stdout=output, stderr=output)

            def managed():
                # The window manager is up once it names itself on the root
                # window.
                if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
                        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                        capture_output=True, text=True, timeout=30).stdout:
                    return "managed"
                return "quit" if openbox.poll() is not None else None

            if wait_for(managed, "openbox to manage the screen") == "managed":
                return
            with open(log) as output:
                said = output.read().strip()
            print(f"openbox quit (exit status {openbox.returncode}) on attempt {attempt}: "
                  f"{said}", flush=True)
        raise Failure(f"openbox quit {attempts} times without managing the screen")

    def start_accessibility(self):
        """The accessibility bus, on this script's own session bus."""
        need_accessibility()
        need_programs("dbus-send")
        self.spawn([AT_SPI_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        # Asked without starting it: the bus must be this launcher's.
        wait_for(lambda: "boolean true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"], env=self.env, capture_output=True, text=True).stdout,
            "the accessibility bus")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"

    # -- Windows ----------------------------------------------------------

    def client_windows(self):
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST")
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def windows_of(self, pid):
        windows = []
        for window in self.client_windows():
            try:
                out = self.x("xprop", "-id", hex(window), "_NET_WM_PID")
            except subprocess.CalledProcessError:
                continue  # gone meanwhile
            if out.strip().endswith(f"= {pid}"):
                windows.append(window)
        return windows

    def title(self, window):
        out = self.x("xprop", "-id", hex(window), "_NET_WM_NAME")
        match = re.search(r'= "(.*)"$', out.strip())
        return match.group(1) if match else ""

    def geometry(self, window):
        """The window's client area on the screen (xwininfo is exact under
        openbox, unlike xdotool, which is off by the frame)."""
        out = self.x("xwininfo", "-id", hex(window))
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        if "IsViewable" not in out:
            return None
        return Rect(value("Absolute upper-left X"), value("Absolute upper-left Y"),
                    value("Width"), value("Height"))

    # -- The editor -------------------------------------------------------

    def write_editor_settings(self, language):
        """The editor's remembered settings: 0 English, 1 Italian."""
        folder = self.folder("config/Olmivar")
        with open(os.path.join(folder, "quorvel.conf"), "w") as f:
            f.write(f"[Settings]\nLanguage={language}\n")

    def start_editor(self, editor, args=(), env=None):
        """Starts the editor; returns it once its window is on screen."""
        process = self.spawn([editor, *args], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)

        def shown():
            if process.poll() is not None:
                raise Failure(f"the editor ended with status {process.returncode}")
            for window in self.windows_of(process.pid):
                if "Olmivar" in self.title(window) and self.geometry(window):
                    return window
            return None

        window = wait_for(shown, "the editor's window")
        return Editor(self, process, window)


def parse_args(*programs, shots=False):
    """The test's command line: --editor and each of `programs` (paths of
    the programs it runs), and --shots where failing screenshots go."""
    parser = argparse.ArgumentParser()
    for name in ("editor",) + programs:
        parser.add_argument(f"--{name}", required=True)
    if shots:
        parser.add_argument("--shots", help="folder to keep failing screenshots in")
    return parser.parse_args()


class Editor:
    def __init__(self, session, process, window):
        self.session = session
        self.process = process
        self.window = window

    def title(self):
        return self.session.title(self.window)

    def geometry(self):
        return self.session.geometry(self.window)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def wait_alone(self):
        """Waits until no other window of the editor (a notice, a message)
        is on screen, for the window manager and in the accessibility tree."""
        import pyatspi

        window = self.accessible()

        def alone():
            if self.session.windows_of(self.process.pid) != [self.window]:
                return False
            app = window.parent
            others = [app.getChildAtIndex(i) for i in range(app.childCount)]
            return not any(other is not None and other.name != window.name and
                           other.getState().contains(pyatspi.STATE_SHOWING)
                           for other in others)

        wait_for(alone, "the editor's other windows to close")

    def accessible(self):
        """The editor's main window in the accessibility tree."""
        import pyatspi

        def find():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == self.process.pid:
                    for i in range(app.childCount):
                        window = app.getChildAtIndex(i)
                        if window is not None and "Olmivar" in (window.name or ""):
                            return window
            return None

        return wait_for(find, "the editor in the accessibility tree")


# -- The accessibility tree ------------------------------------------------

def descendants(accessible, skip_roles=()):
    """Every object below `accessible`, depth first; the children of objects
    with a role in `skip_roles` (a selector's long list) left out."""
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRole() not in skip_roles:
            yield from descendants(child, skip_roles)


def extents(accessible):
    import pyatspi

    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return Rect(box.x, box.y, box.width, box.height)


class Controls:
    """The editor's controls, found as a user sees them: the four selectors
    top to bottom, the label left of each, the codeplug label and the name
    field right of it on the top row, and the menu bar."""

    def __init__(self, window):
        import pyatspi

        objects = [(o, o.getRole()) for o in descendants(window, (pyatspi.ROLE_COMBO_BOX,
                                                                  pyatspi.ROLE_MENU_BAR))]
        showing = [(o, role) for o, role in objects
                   if o.getState().contains(pyatspi.STATE_SHOWING)]
        self.selectors = sorted((o for o, role in showing if role == pyatspi.ROLE_COMBO_BOX),
                                key=lambda o: extents(o).y)
        bars = [o for o, role in showing if role == pyatspi.ROLE_MENU_BAR]
        if len(self.selectors) != 4 or len(bars) != 1:
            raise NotYet(f"expected 4 selectors and a menu bar, found {len(self.selectors)} "
                          f"and {len(bars)}")
        self.menu_bar = bars[0]
        column = extents(self.selectors[0]).x
        texts = [o for o, role in showing
                 if role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                             pyatspi.ROLE_STATIC)]
        left = sorted((o for o in texts if extents(o).right < column), key=lambda o: extents(o).y)
        if len(left) != 5:
            raise NotYet(f"expected 5 labels left of the selectors, found {len(left)}")
        self.codeplug_label = left[0]
        self.labels = left[1:]
        top = extents(self.codeplug_label)
        right = [o for o in texts if extents(o).x >= column and
                 top.contains((top.x, extents(o).centre[1]))]
        if len(right) != 1:
            raise NotYet(f"expected the name field right of the codeplug label, "
                          f"found {len(right)} objects there")
        self.name_field = right[0]


# -- Pixels ----------------------------------------------------------------

class Image:
    """A screenshot: RGB pixels, read from the PPM the grabber writes."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"{path} is not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def grab_screen(session, grabber, name):
    path = session.path(name)
    env = {k: v for k, v in session.env.items() if not k.startswith("QT_")}
    subprocess.run([grabber, path], env=env, check=True, timeout=30,
                   stderr=subprocess.DEVNULL)
    return Image(path)


def keep(image, name, folder):
    """Saves a screenshot as `folder`/`name`.png, so that a failure can be
    looked at."""
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    rows = b"".join(b"\0" + image.pixels[3 * y * image.width:3 * (y + 1) * image.width]
                    for y in range(image.height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    with open(os.path.join(folder, name + ".png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def luminance(colour):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def on_screen(editor, window, accessible):
    """Where `accessible` lies in screen pixels. The accessibility tree may
    give coordinates before scaling (QT_SCALE_FACTOR); the window's true
    client area, from the X server, gives the scale."""
    client = editor.geometry()
    logical = extents(window)
    scale = client.w / logical.w
    box = extents(accessible)
    return Rect(client.x + round((box.x - logical.x) * scale),
                client.y + round((box.y - logical.y) * scale),
                round(box.w * scale), round(box.h * scale))


def dominant(image, rect):
    """The most frequent colour in `rect`."""
    counts = {}
    for y in range(rect.y, rect.bottom + 1):
        for x in range(rect.x, rect.right + 1):
            colour = image.pixel(x, y)
            counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)
