#!/usr/bin/python3
# End-to-end: the real varimo on its own Xvfb display, asked by its window to close during a
# running search, ends within a bounded time with exit code 0 and changes nothing in the searched
# tree. With --dead-share, the search runs on a stand-in network share (bench/share_standin.py)
# whose file never answers: the program ends while the share still holds that read (skipped,
# exit 77, where FUSE cannot be mounted).
# Usage: desktop_close_test.py [--dead-share] VARIMO_PATH

import glob
import os
import subprocess
import sys
import tempfile
import time
from ctypes import (CDLL, POINTER, Structure, Union, byref, c_char_p, c_int, c_long, c_ulong,
                    c_void_p)

TITLE = "Varimo by Tolbrek"
START_TIMEOUT = 90  # seconds for the display, the window and the search to come up, under load
EXIT_TIMEOUT = 30   # seconds from the close request to the end of the process


class XClientMessageEvent(Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int),
                ("display", c_void_p), ("window", c_ulong), ("message_type", c_ulong),
                ("format", c_int), ("data", c_long * 5)]


class XEvent(Union):  # Xlib's union is 24 longs long
    _fields_ = [("xclient", XClientMessageEvent), ("pad", c_long * 24)]


X11 = CDLL("libX11.so.6")
X11.XOpenDisplay.restype, X11.XOpenDisplay.argtypes = c_void_p, [c_char_p]
X11.XCloseDisplay.argtypes = X11.XFlush.argtypes = [c_void_p]
X11.XInternAtom.restype, X11.XInternAtom.argtypes = c_ulong, [c_void_p, c_char_p, c_int]
X11.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, POINTER(XEvent)]


def fail(message):
    sys.exit("FAIL: " + message)


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def accepts_connections(display):
    connection = X11.XOpenDisplay(display.encode())
    if connection:
        X11.XCloseDisplay(connection)
    return bool(connection)


def holds_lock(xvfb, number):
    """Whether the display's lock file names this server: another one that took the number
    first accepts the connections too, until this one gives up."""
    try:
        with open("/tmp/.X%d-lock" % number) as lock:
            return int(lock.read().strip()) == xvfb.pid
    except (OSError, ValueError):
        return False


def start_xvfb():
    """Returns (process, display) of an Xvfb that accepts connections."""
    for number in range(90, 190):
        # A lock file means another server (perhaps a parallel test) holds the number.
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        xvfb = subprocess.Popen(["Xvfb", display, "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_until(lambda: xvfb.poll() is not None or accepts_connections(display),
                      START_TIMEOUT) and xvfb.poll() is None and holds_lock(xvfb, number):
            return xvfb, display
        stop_xvfb(xvfb)  # lost a race for the number: try the next one
    fail("no Xvfb display could be started")


def stop_xvfb(xvfb):
    xvfb.terminate()  # not SIGKILL: the server removes its lock file and socket
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


def make_fixture(root):
    """A tree whose search runs for many minutes, with one match; returns the long file."""
    with open(os.path.join(root, "hit.txt"), "w") as hit:
        hit.write("treffer\n")
    os.mkdir(os.path.join(root, "slow"))
    endless = os.path.join(root, "slow", "endless.txt")
    # Reading the holes of a 1 TiB sparse file takes many minutes, while a few hundred MiB of
    # cached text are scanned in a fraction of a second, too fast to close in the middle.
    with open(endless, "w") as big:
        big.truncate(1 << 40)
    return endless


def snapshot(root):
    paths = [os.path.join(folder, name)
             for folder, names, files in os.walk(root) for name in names + files]
    return {path: (os.lstat(path).st_size, os.lstat(path).st_mtime_ns) for path in paths}


def has_open(pid, path):
    try:
        return any(os.readlink(fd) == path for fd in glob.glob("/proc/%d/fd/*" % pid))
    except OSError:
        return False  # an fd closed meanwhile: the caller asks again


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, check=True, timeout=START_TIMEOUT,
                          stdout=subprocess.PIPE, text=True).stdout


def start_search(env, terms, folder):
    """Types into the window as a user would; returns the window id."""
    window = int(xdotool(env, "search", "--sync", "--onlyvisible", "--name",
                         "^%s$" % TITLE).split()[0])
    xdotool(env, "windowfocus", "--sync", str(window))
    # No control has the focus at first: the first Tab goes to the result list, the second to
    # the terms. The file types stay empty, which lets every file pass.
    xdotool(env, "key", "Tab", "Tab")
    xdotool(env, "type", "--delay", "5", terms)
    xdotool(env, "key", "Tab", "Tab")
    xdotool(env, "type", "--delay", "5", folder)
    xdotool(env, "key", "Return")
    return window


def window_shown(env):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                          env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def request_close(display, window):
    """What a window manager's close box does: WM_DELETE_WINDOW in a WM_PROTOCOLS message
    (xdotool's windowclose would destroy the window instead)."""
    connection = X11.XOpenDisplay(display.encode())
    if not connection:
        fail("cannot connect to " + display)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = X11.XInternAtom(connection, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = X11.XInternAtom(connection, b"WM_DELETE_WINDOW", False)
    event.xclient.data[1] = 0  # CurrentTime
    if not X11.XSendEvent(connection, window, False, 0, byref(event)):
        fail("XSendEvent failed")
    X11.XFlush(connection)
    X11.XCloseDisplay(connection)


def close_mid_search(name, program, env, typed_root, root, endless, before):
    """Types a search of typed_root into the started program's window, closes the window
    while the search reads `endless`, and fails unless the program ends with exit code 0
    and the tree below root is as `before`."""
    window = start_search(env, "treffer", typed_root)
    if not wait_until(lambda: has_open(program.pid, endless), START_TIMEOUT):
        fail("the search never opened %s; exit code %s" % (endless, program.poll()))
    # The file takes many minutes to read, so this close comes mid-run.
    request_close(env["DISPLAY"], window)
    try:
        code = program.wait(timeout=EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        fail("%s still runs %d s after the close request" % (name, EXIT_TIMEOUT))
    if code != 0:
        fail("%s ended with exit code %d, expected 0" % (name, code))
    if snapshot(root) != before:
        fail("the searched tree changed")


def make_share_fixture(root):
    """20 files holding the term, and held.txt, whose reads the share holds."""
    for number in range(20):
        with open(os.path.join(root, "f%02d.txt" % number), "w") as out:
            out.write("treffer\n")
    with open(os.path.join(root, "held.txt"), "w") as out:
        out.write("treffer\n")


def close_on_dead_share(program, env, root, typed_path=lambda path: path):
    """Searches a stand-in share of root whose held.txt never answers (the path typed as
    typed_path gives it), closes the window once the search waits for it, and fails unless the
    program ends, with exit code 0, while the share still holds the read. Only reads are held:
    under Wine the wineserver opens files itself, and an open held there would hold it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
    from share_standin import ShareStandin
    with ShareStandin(root, never_answer=["held*"], only_reads_hang=True) as share:
        window = start_search(env, "treffer", typed_path(share.mount))
        share.wait_for_stuck(START_TIMEOUT)
        request_close(env["DISPLAY"], window)
        started = time.monotonic()
        if not wait_until(lambda: not window_shown(env), EXIT_TIMEOUT):
            fail("the window is still shown %d s after the close request" % EXIT_TIMEOUT)
        gone = time.monotonic() - started
        try:
            code = program.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("varimo still runs %d s after the close request on a dead share" % EXIT_TIMEOUT)
        took = time.monotonic() - started
        share.release()
    if code != 0:
        fail("varimo ended with exit code %d on a dead share, expected 0" % code)
    print("PASS: varimo, closed while a read on a dead share was held: the window gone after "
          "%.0f ms, the process ended after %.0f ms" % (gone * 1000, took * 1000))


def main():
    if sys.argv[1] == "--dead-share":
        return main_dead_share(sys.argv[2])
    xvfb, display = start_xvfb()
    varimo = None
    try:
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.realpath(temp)  # as /proc shows the open file
            endless = make_fixture(root)
            before = snapshot(root)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
            env["DISPLAY"] = display
            varimo = subprocess.Popen([os.path.abspath(sys.argv[1])], env=env)
            close_mid_search("varimo", varimo, env, root, root, endless, before)
    finally:
        if varimo and varimo.poll() is None:
            varimo.kill()
            varimo.wait()
        stop_xvfb(xvfb)
    print("PASS: varimo, closed during a search, ended with exit code 0")


def main_dead_share(program_path):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
    from share_standin import ShareUnavailable
    xvfb, display = start_xvfb()
    varimo = None
    try:
        with tempfile.TemporaryDirectory() as root:
            make_share_fixture(root)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
            env["DISPLAY"] = display
            varimo = subprocess.Popen([os.path.abspath(program_path)], env=env)
            try:
                close_on_dead_share(varimo, env, root)
            except ShareUnavailable as reason:
                print("SKIPPED: %s" % reason)
                sys.exit(77)
    finally:
        if varimo and varimo.poll() is None:
            varimo.kill()
            varimo.wait()
        stop_xvfb(xvfb)


if __name__ == "__main__":
    main()
