#!/usr/bin/python3
"""varimo-cli on a stand-in network share (bench/share_standin.py, a FUSE
mirror) whose chosen file or folder never answers: after Ctrl+C or SIGTERM the
program prints the rows before the held call and its last line, and closes its
output, while the share still holds the call; once the call returns the next
search is whole, and -j 1 and the default give the bytes they give on the
local copy. Skipped, with the reason, where FUSE cannot be mounted. Under Wine only a
file's reads are held: the wineserver opens files and folders itself, and an
open held there would hold every program of the session.

Usage: share_test.py --cli VARIMO_CLI | --wine-build BUILD_DIR
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
sys.path.insert(0, os.path.join(HERE, "win32"))
from share_standin import ShareStandin, ShareUnavailable  # noqa: E402

SKIPPED = 77
# Generous bounds for a busy machine: what is asserted is the state reached
# while the share still holds its call, not a time.
STATE_TIMEOUT_S = 120


def fail(message):
    sys.exit("FAIL: " + message)


def make_tree(root, held_name):
    """101 files holding "needle", one of them named `held_name` (a file, or
    a folder holding one), and a subfolder."""
    for number in range(101):
        name = "f%03d.txt" % number
        if number == 50:
            if held_name.endswith("_dir"):
                os.mkdir(os.path.join(root, held_name))
                path = os.path.join(root, held_name, "inner.txt")
            else:
                path = os.path.join(root, held_name)
        else:
            path = os.path.join(root, name)
        with open(path, "w") as out:
            out.write("eins\nneedle\n")
    os.mkdir(os.path.join(root, "sub"))
    with open(os.path.join(root, "sub", "tief.txt"), "w") as out:
        out.write("needle\n")


class Program:
    """varimo-cli on Linux, or varimo-cli.exe in the build folder's Wine session."""

    def __init__(self, args):
        self.wine_build = args.wine_build
        self.cli = args.cli
        if self.wine_build:
            import wine_cli
            wine_cli.exit_skipped_unless_session_runs(self.wine_build)
            self.wine_cli = wine_cli

    def path(self, linux_path):
        return self.wine_cli.windows_path(linux_path) if self.wine_build else linux_path

    def start(self, arguments):
        if self.wine_build:
            return self.wine_cli.run_cli(self.wine_build, arguments)
        return subprocess.Popen([self.cli, *arguments], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def run(self, arguments):
        process = self.start(arguments)
        out, err = process.communicate(timeout=STATE_TIMEOUT_S)
        return process.returncode, out, err


def read_to_end(process, timeout):
    """stdout and stderr once both are closed; None when they stay open."""
    streams = {process.stdout: b"", process.stderr: b""}
    deadline = time.monotonic() + timeout
    open_streams = list(streams)
    while open_streams:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select(open_streams, [], [], left)
        for stream in ready:
            chunk = os.read(stream.fileno(), 65536)
            if chunk:
                streams[stream] += chunk
            else:
                open_streams.remove(stream)
    return streams[process.stdout], streams[process.stderr]


def read_rows(process, rows, timeout):
    """The first `rows` lines of stdout, once there; None when they do not come."""
    out = b""
    deadline = time.monotonic() + timeout
    while out.count(b"\n") < rows:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            return None
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            return None
        out += chunk
    return out


def rows_before(rows, held_path):
    """The rows of `rows` (bytes, one per line) before the first one at or
    below held_path."""
    kept = []
    for row in rows.splitlines(keepends=True):
        if row.startswith(held_path.encode()):
            break
        kept.append(row)
    return b"".join(kept)


def held_call_case(program, held_name, threads, stop_signal, expected_code):
    """With the worker alone (-j 1) the rows are exactly those before the
    held call; with readers, a file read beside the held one (in the same
    batch of opens, say) is not searched whole either, and the rows end
    before it: a prefix of those."""
    with tempfile.TemporaryDirectory() as source:
        make_tree(source, held_name)
        # The local copy's rows, in the walk's order, with the mount's paths.
        code, local_rows, _ = program.run(["-j", "1", "needle", "", program.path(source)])
        if code != 0:
            fail("the local search ended with %d" % code)
        with ShareStandin(source, never_answer=["*_held*"],
                          only_reads_hang=program.wine_build is not None) as share:
            expected = rows_before(local_rows.replace(program.path(source).encode(),
                                                      program.path(share.mount).encode()),
                                   program.path(os.path.join(share.mount, held_name)))
            process = program.start([*threads, "needle", "", program.path(share.mount)])
            share.wait_for_stuck(STATE_TIMEOUT_S)
            # Folders are listed ahead of the walk, so the share may hold a
            # call before the walk comes to it: with the worker alone, the
            # stop comes once the rows before it are out.
            shown = b""
            if threads:
                shown = read_rows(process, len(expected.splitlines()), STATE_TIMEOUT_S)
                if shown is None:
                    fail("%s: the rows before the held call did not come" % held_name)
            process.send_signal(stop_signal)
            started = time.monotonic()
            output = read_to_end(process, STATE_TIMEOUT_S)
            took = time.monotonic() - started
            if output is None:
                fail("%s: the output stayed open after the stop" % held_name)
            out, err = output
            out = shown + out
            # The call is still held: the process may not end before it
            # returns (an open on FUSE waits unkillably), but nothing above
            # waited for it.
            share.release()
            try:
                code = process.wait(STATE_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                fail("%s: the program did not end once the call returned" % held_name)
        if out != expected and (threads or not expected.startswith(out)):
            fail("%s %s: rows %r, expected %r" % (held_name, threads, out, expected))
        last_line = "%d Dateien mit Übereinstimmungen!" % len(out.splitlines())
        if not err.decode("utf-8", "replace").rstrip("\r\n").endswith(last_line):
            fail("%s: last line %r, expected %r" % (held_name, err, last_line))
        if code != expected_code:
            fail("%s: exit code %d, expected %d" % (held_name, code, expected_code))
        print("PASS: %s held, %s: %d of %d rows, output closed %.0f ms after the signal, exit %d"
              % (held_name, threads or "readers", len(out.splitlines()),
                 len(expected.splitlines()), took * 1000, code))


def held_folder_case(program):
    """50 folders of 10 files at 1 ms a call, a folder among them whose
    listing never answers: with the worker alone and with readers, the rows
    of every file before it are on stdout while it is held, and after Ctrl+C
    they are all there, as -j 1 gives them (readers pass their answers on
    while the walk waits)."""
    with tempfile.TemporaryDirectory() as source:
        for folder in range(50):
            path = os.path.join(source, "d%02d" % folder)
            os.mkdir(path)
            for number in range(10):
                with open(os.path.join(path, "f%d.txt" % number), "w") as out:
                    out.write("eins\nneedle\n")
        held = os.path.join(source, "d15", "x_held_dir")
        os.mkdir(held)
        with open(os.path.join(held, "inner.txt"), "w") as out:
            out.write("needle\n")
        code, local_rows, _ = program.run(["-j", "1", "needle", "", source])
        if code != 0:
            fail("the local search ended with %d" % code)
        for threads in (["-j", "1"], ["-j", "2"], ["-j", "8"], []):
            # A share of its own for each: a call once let go answers from then on.
            with ShareStandin(source, delay_ms=1, never_answer=["*_held*"]) as share:
                expected = rows_before(local_rows.replace(source.encode(), share.mount.encode()),
                                       os.path.join(share.mount, "d15", "x_held_dir"))
                process = program.start([*threads, "needle", "", share.mount])
                shown = read_rows(process, len(expected.splitlines()), STATE_TIMEOUT_S)
                if shown is None:
                    fail("held folder, %s: the rows before it did not come while it was held"
                         % threads)
                process.send_signal(signal.SIGINT)
                output = read_to_end(process, STATE_TIMEOUT_S)
                if output is None:
                    fail("held folder, %s: the output stayed open after the stop" % threads)
                share.release()
                code = process.wait(STATE_TIMEOUT_S)
            out = shown + output[0]
            if out != expected or code != 130:
                fail("held folder, %s: exit %d, rows %r, expected %r"
                     % (threads, code, out, expected))
            print("PASS: a folder held after %d files, %s: every row before it, while held "
                  "and after Ctrl+C" % (len(expected.splitlines()), threads or "readers"))


def same_bytes_case(program):
    """The share tells no entry's kind in its listings, so the walk asks each
    (a round trip apiece, several at once): files, folders and links to both
    must come out as on the local copy."""
    with tempfile.TemporaryDirectory() as source:
        make_tree(source, "f050.txt")
        for number in range(30):
            folder = os.path.join(source, "d%02d" % number)
            os.mkdir(folder)
            with open(os.path.join(folder, "g.txt"), "w") as out:
                out.write("needle\n" if number % 3 == 0 else "nichts\n")
        os.symlink("f001.txt", os.path.join(source, "link_to_a_file.txt"))
        os.symlink("d03", os.path.join(source, "link_to_a_folder"))
        local = [program.run([*threads, "needle", "", program.path(source)])
                 for threads in ([], ["-j", "1"])]
        with ShareStandin(source, delay_ms=1) as share:
            shared = [program.run([*threads, "needle", "", program.path(share.mount)])
                      for threads in ([], ["-j", "1"])]
            for (code, out, err), (local_code, local_out, local_err) in zip(shared, local):
                to_share = (program.path(source).encode(), program.path(share.mount).encode())
                if (code, out, err) != (local_code, local_out.replace(*to_share),
                                        local_err.replace(*to_share)):
                    fail("the share gave other bytes than the local copy: %r" % out)
    print("PASS: the share gives the local copy's bytes, with -j 1 and without")


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--cli")
    group.add_argument("--wine-build")
    program = Program(parser.parse_args())
    try:
        for threads in (["-j", "1"], []):
            held_call_case(program, "f050_held.txt", threads, signal.SIGINT, 130)
            # Under Wine the wineserver itself opens folders, and a held
            # listing would hold it for every program: only reads are held.
            if not program.wine_build:
                held_call_case(program, "f050_held_dir", threads, signal.SIGTERM, 143)
        if not program.wine_build:
            held_folder_case(program)
        same_bytes_case(program)
    except ShareUnavailable as reason:
        print("SKIPPED: %s" % reason)
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
