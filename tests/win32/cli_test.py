#!/usr/bin/python3
"""varimo-cli.exe under Wine as a user runs it: its exit codes, its rows as
UTF-8 bytes with backslashes, trees that Linux makes and Windows programs
cannot (folder links in a loop, FIFOs), Ctrl+C, and its texts on a console.
Usage: cli_test.py BUILD_DIR"""

import ctypes
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import time
import unittest

from wine_cli import cli, exit_skipped_unless_session_runs, run_cli, windows_path, SESSION

BUILD_DIR = None


def rows(out, separator=b"\n", field=b"\t"):
    """The rows of stdout as a set of (path, line) byte pairs."""
    parts = out.split(separator)
    assert parts[-1] == b"", "the output ends with its separator"
    if separator == field:
        return {(parts[i], parts[i + 1]) for i in range(0, len(parts) - 1, 2)}
    return {tuple(row.split(field)) for row in parts[:-1]}


def last_line(err):
    """The last line of stderr, a text stream with Windows line ends."""
    return err.decode().rstrip("\r\n").split("\r\n")[-1]


class Tree:
    """A folder tree made from the Linux side, removed afterwards."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="varimo-wine-")
        self.win = windows_path(self.root)

    def file(self, relative, content=b"foo\n"):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)

    def link(self, relative, target):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)

    def row(self, relative, line):
        return ((self.win + "\\" + relative.replace("/", "\\")).encode(), str(line).encode())

    def remove(self):
        shutil.rmtree(self.root)


class OpenWatch:
    """The opens of files in a folder, seen through inotify whichever process opens them (under
    Wine the server or the program)."""
    IN_OPEN = 0x20
    IN_NONBLOCK = os.O_NONBLOCK
    IN_CLOEXEC = os.O_CLOEXEC
    EVENT = struct.Struct("iIII")  # watch, mask, cookie, length of the name that follows

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, os.fsencode(folder),
                                                      self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self.fd)

    def wait_for(self, name, process, seconds=120):
        """Whether the file `name` is opened before `process` ends or the seconds pass."""
        deadline = time.monotonic() + seconds
        while process.poll() is None and time.monotonic() < deadline:
            if not select.select([self.fd], [], [], 0.1)[0]:
                continue
            events = os.read(self.fd, 65536)
            at = 0
            while at < len(events):
                _, _, _, length = self.EVENT.unpack_from(events, at)
                at += self.EVENT.size + length
                if events[at - length:at].rstrip(b"\0") == name:
                    return True
        return False


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()

    def tearDown(self):
        self.tree.remove()

    def test_exit_codes(self):
        self.tree.file("a.txt")
        missing = self.tree.win + "\\missing"
        cases = [
            ("a match", ["FOO", "", self.tree.win], 0),
            ("no match", ["bar", "", self.tree.win], 1),
            ("no file of the types", ["foo", "log", self.tree.win], 1),
            ("an empty first term", [";foo", "", self.tree.win], 2),
            ("a folder that does not list", ["foo", "", missing], 2),
            ("a file as the folder", ["foo", "", self.tree.win + "\\a.txt"], 2),
            ("two texts only", ["foo", self.tree.win], 2),
            ("an unknown option", ["-x", "foo", "", self.tree.win], 2),
            ("help", ["--help"], 0),
        ]
        for meaning, arguments, code in cases:
            with self.subTest(meaning):
                self.assertEqual(cli(BUILD_DIR, arguments)[0], code)
        code, _, err = cli(BUILD_DIR, ["foo", "", missing])
        self.assertIn(b"cannot list the folder '" + missing.encode() + b"'", err)

    def test_rows_are_utf8_with_backslashes(self):
        names = ["a.txt", "Привет/中文.txt", "Größe.txt", "sub/dir/CON", "aux.txt"]
        for name in names:
            self.tree.file(name, b"x\r\nfoo\r\n")
        code, out, err = cli(BUILD_DIR, ["foo", "", self.tree.win + "\\"])
        self.assertEqual(code, 0, err)
        self.assertNotIn(b"\r", out, "stdout is binary")
        self.assertEqual(rows(out), {self.tree.row(name, 2) for name in names})
        self.assertEqual(last_line(err), "5 Dateien mit Übereinstimmungen!")

        code, nul_out, _ = cli(BUILD_DIR, ["-0", "foo", "", self.tree.win])
        self.assertEqual(rows(nul_out, b"\0", b"\0"), {self.tree.row(name, 2) for name in names})

    def test_folder_links_in_a_loop_end_and_nothing_is_lost(self):
        self.tree.file("top.txt")
        self.tree.file("a/b/deep.txt")
        self.tree.link("a/b/up-to-a", "..")
        self.tree.link("a/b/up-to-root", "../..")
        self.tree.link("a/b/to-self", ".")
        self.tree.link("a/sibling-b", "b")  # not an ancestor: walked a second time
        code, out, err = cli(BUILD_DIR, ["foo", "", self.tree.win], timeout=60)
        self.assertEqual(code, 0, err)
        self.assertEqual(rows(out), {self.tree.row("top.txt", 1), self.tree.row("a/b/deep.txt", 1),
                                     self.tree.row("a/sibling-b/deep.txt", 1)})

    def test_fifos_devices_and_dangling_links_are_passed_over(self):
        self.tree.file("ok.txt")
        os.mkfifo(os.path.join(self.tree.root, "fifo.txt"))
        self.tree.link("zero.txt", "/dev/zero")
        self.tree.link("dangling.txt", "nowhere")
        self.tree.link("linked.txt", "ok.txt")
        code, out, err = cli(BUILD_DIR, ["foo", "", self.tree.win], timeout=60)
        self.assertEqual(code, 0, err)
        self.assertEqual(rows(out), {self.tree.row("ok.txt", 1), self.tree.row("linked.txt", 1)})

    def test_ctrl_c_stops_and_keeps_what_was_found(self):
        # A sparse terabyte keeps the search busy until the stop.
        self.tree.file("a.txt")
        with open(os.path.join(self.tree.root, "huge.bin"), "wb") as huge:
            huge.truncate(1 << 40)
        with OpenWatch(self.tree.root) as opened:
            process = run_cli(BUILD_DIR, ["foo", "", self.tree.win])
            # Once the search opens the terabyte, Ctrl+C is the program's to handle.
            searching = opened.wait_for(b"huge.bin", process)
        self.assertTrue(searching, f"the search never opened huge.bin; exit code {process.poll()}")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130)
        found = rows(out)
        self.assertLessEqual(found, {self.tree.row("a.txt", 1)})
        self.assertEqual(last_line(err), f"{len(found)} Dateien mit Übereinstimmungen!")

    def console_output(self, arguments, expected_code):
        """What varimo-cli.exe shows on a terminal, both streams on it."""
        command = [SESSION, "run", BUILD_DIR, os.path.join(BUILD_DIR, "varimo-cli.exe"),
                   *arguments]
        child, terminal = pty.fork()
        if child == 0:
            os.environ["LANG"] = "C.UTF-8"
            os.execv(command[0], command)
        shown = b""
        deadline = time.monotonic() + 120
        # A process that keeps the terminal open must not hold the test.
        while select.select([terminal], [], [], max(0, deadline - time.monotonic()))[0]:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(terminal)
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), expected_code)
        return shown

    def test_texts_on_a_console_show_every_character(self):
        # A console gets UTF-16 texts, whatever its code page; Wine's console
        # turns them into the terminal's UTF-8. UTF-8 bytes would come out as
        # the console's code page reads them.
        self.tree.file("Привет/ü.txt")
        shown = self.console_output(["foo", "", self.tree.win], 0)
        self.assertIn("1 Dateien mit Übereinstimmungen!".encode(), shown, "a status text")
        row = re.escape(f"{self.tree.win}\\Привет\\ü.txt".encode()) + rb"\s+1\r"
        self.assertRegex(shown, row, "the row, its tab as the console shows it")
        missing = self.tree.win + "\\Привет\\fehlt"
        self.assertIn(f"cannot list the folder '{missing}'".encode(),
                      self.console_output(["foo", "", missing], 2), "a refusal")

if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    exit_skipped_unless_session_runs(BUILD_DIR)
    unittest.main(verbosity=2)
