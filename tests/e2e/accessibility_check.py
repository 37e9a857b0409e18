#!/usr/bin/env python3
"""What a screen reader sees of the main window.

Runs inside a private D-Bus session (dbus-run-session) on the X server given by DISPLAY: starts
the accessibility bus, starts vizora with Qt's AT-SPI bridge forced on, and reads the window's
accessible tree. Every named control must expose its caption, its role and its designed place
and size (at scale 1, in pixels from the window's top-left corner). Then the window is asked to
close and the process must exit with code 0.

Exit codes: 0 passed, 1 failed, 77 skipped (no accessibility bus could be started).
Usage: accessibility_check.py VIZORA_BINARY
"""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

SKIP = 77
HERE = Path(__file__).resolve().parent

# caption, role (None: any), left, top, width, height in window pixels
EXPECTED = [
    (" Záznam ", None, 392, 8, 249, 113),
    ("Start", "push button", 408, 32, 65, 20),
    ("Stop", "push button", 408, 55, 65, 23),
    ("00:00:00:000", "label", 483, 39, 148, 29),
    ("...", "push button", 612, 86, 23, 21),
    (" Kodeky ", None, 392, 128, 249, 145),
    ("Nastav kodek", "push button", 479, 171, 75, 22),
    ("Uložit zvukovou stopu", "check box", 400, 193, 129, 17),
    (" Nastavení zařízení ", None, 8, 280, 633, 97),
    (" TV tuner ", None, 648, 8, 225, 369),
    (" Vstup ", None, 656, 32, 89, 57),
    (" Kod zeme ", None, 752, 32, 113, 57),
    ("nastav", "push button", 815, 51, 42, 22),
    (" TV kanal ", None, 656, 98, 209, 271),
    ("nastav", "push button", 701, 121, 42, 22),
    (" Frequence ", None, 758, 192, 99, 107),
    ("Smazat", "push button", 808, 264, 40, 22),
    ("nastav", "push button", 766, 264, 40, 22),
    ("Povolit", "check box", 767, 209, 60, 17),
    ("Autoladeni", None, 776, 114, 81, 71),
    ("Start", "push button", 784, 132, 65, 22),
    ("Stop", "push button", 784, 157, 65, 22),
]
# Captions whose place the layout leaves to the radio group.
EXPECTED_NAMES_ONLY = [("Kabel", "radio button"), ("Antena", "radio button")]

WINDOW_TITLE = "Vizora - video"


def log(message):
    print(f"[accessibility_check] {message}", file=sys.stderr, flush=True)


def start_accessibility_bus():
    """Starts at-spi-bus-launcher on the session bus; returns it, or None when it cannot run."""
    for launcher in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(launcher, os.X_OK):
            break
    else:
        log("SKIP: at-spi-bus-launcher is not installed")
        return None
    process = subprocess.Popen([launcher, "--launch-immediately"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        from gi.repository import Gio, GLib
    except ImportError:
        log("SKIP: python3-gi is not installed")
        process.terminate()
        return None
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if process.poll() is not None:
            log(f"SKIP: at-spi-bus-launcher exited: {process.stderr.read().decode(errors='replace')}")
            return None
        try:
            reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                      None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START,
                                      1000, None)
            log(f"accessibility bus at {reply.unpack()[0]}")
            return process
        except GLib.Error:
            time.sleep(0.2)
    log("SKIP: the accessibility bus did not come up within 15 s")
    process.terminate()
    return None


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_window(pyatspi, bound):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == WINDOW_TITLE:
                    return window
        time.sleep(0.5)
    return None


def extents(pyatspi, node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height
    except NotImplementedError:
        return None


def placed_as_designed(role, box, place):
    """Same place and size within a pixel. Qt reports a check box by its clickable part (box
    and caption), so a check box need only start at its place and lie inside its size."""
    (x, y, w, h), (px, py, pw, ph) = box, place
    if abs(x - px) > 1 or abs(y - py) > 1:
        return False
    if role == "check box":
        return 0 < w <= pw + 1 and 0 < h <= ph + 1
    return abs(w - pw) <= 1 and abs(h - ph) <= 1


def check_tree(pyatspi, window):
    origin = extents(pyatspi, window)
    if origin is None:
        return ["the window exposes no position"]
    ox, oy = origin[0], origin[1]
    nodes = []
    for node in walk(window):
        box = extents(pyatspi, node)
        nodes.append((node.name or "", node.getRoleName(),
                      None if box is None else (box[0] - ox, box[1] - oy, box[2], box[3])))

    problems = []
    for caption, role, *place in EXPECTED:
        named = [n for n in nodes if n[0].strip() == caption.strip() and (role is None or n[1] == role)]
        if not named:
            problems.append(f"no {role or 'control'} named {caption!r}")
            continue
        if not any(n[2] is not None and placed_as_designed(n[1], n[2], place) for n in named):
            problems.append(f"{caption!r} ({role or 'any role'}) is at {[n[2] for n in named]}, "
                            f"expected {tuple(place)}")
    for caption, role in EXPECTED_NAMES_ONLY:
        if not any(n[0].strip() == caption and n[1] == role and n[2] and n[2][2] > 0 and n[2][3] > 0
                   for n in nodes):
            problems.append(f"no visible {role} named {caption!r}")
    if problems:
        log("accessible tree as read:")
        for name, role, box in nodes:
            log(f"    {role:15} {name!r:28} {box}")
    return problems


def window_id():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def on_alarm(_signum, _frame):
    raise TimeoutError("accessibility check took longer than 150 s")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    # A hung D-Bus call must not hang the test run; the exception still runs the clean-up.
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(150)

    try:
        import pyatspi
    except ImportError:
        log("SKIP: python3-pyatspi is not installed")
        return SKIP
    bus = start_accessibility_bus()
    if bus is None:
        return SKIP

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb")
    app_log = open(Path(os.environ.get("TMPDIR", "/tmp")) / f"vizora-a11y-{os.getpid()}.log", "w+")
    app = subprocess.Popen([binary], env=env, stdout=app_log, stderr=subprocess.STDOUT)
    try:
        window = find_window(pyatspi, 30)
        if window is None:
            log("FAIL: no accessible window named 'Vizora - video' within 30 s")
            return 1
        problems = check_tree(pyatspi, window)
        for p in problems:
            log(f"FAIL: {p}")
        if not problems:
            log(f"all {len(EXPECTED) + len(EXPECTED_NAMES_ONLY)} controls expose caption, role and place")

        wid = window_id()
        if wid is None:
            log("FAIL: the X window is not mapped")
            return 1
        subprocess.run([sys.executable, str(HERE / "x11_close_window.py"), wid], check=True)
        try:
            rc = app.wait(15)
        except subprocess.TimeoutExpired:
            log("FAIL: vizora still running 15 s after its window was asked to close")
            return 1
        if rc != 0:
            log(f"FAIL: vizora exited with code {rc}")
            problems.append("exit code")
        return 1 if problems else 0
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        app_log.seek(0)
        output = app_log.read()
        app_log.close()
        os.unlink(app_log.name)
        if output.strip():
            log("vizora's output:\n    " + output.replace("\n", "\n    "))
        bus.terminate()
        try:
            bus.wait(5)
        except subprocess.TimeoutExpired:
            bus.kill()


if __name__ == "__main__":
    sys.exit(main())
