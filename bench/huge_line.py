#!/usr/bin/env python3
"""A 1 GiB file without a line end: varimo-cli's peak memory and wall time for
a search of it, and how soon Ctrl+C ends a search inside it.

    python3 bench/huge_line.py [--cli build/varimo-cli] [--size-mib 1024] [--dir /tmp]

Peak memory comes from /usr/bin/time (GNU time): a child's own peak as the
kernel reports it to Python would include Python's size before the exec.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHUNK = 1 << 20


def make_huge_line(path, size):
    """`size` bytes of letters and no line end, with FOO as the last three."""
    piece = (b"abcdefghijklmnopqrstuvwxyz" * (CHUNK // 26 + 1))[:CHUNK]
    with open(path, "wb") as out:
        left = size - 3
        while left > 0:
            out.write(piece[:min(left, CHUNK)])
            left -= CHUNK
        out.write(b"FOO")


def timed_search(cli, folder, terms):
    """(wall seconds, peak RSS MiB, stdout) of one search."""
    with tempfile.NamedTemporaryFile() as report:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, cli, terms, "", folder],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        wall = time.monotonic() - start
        peak_kib = int(open(report.name).read().split()[-1])
    return wall, peak_kib / 1024, done.stdout


def stop_delay(cli, folder, huge):
    """Seconds from Ctrl+C (SIGINT) to the end of a search that is inside the huge file, and
    how far into the file it was when the signal went out."""
    child = subprocess.Popen([cli, "never-there", "", folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fd_folder = "/proc/%d/fd" % child.pid
    while child.poll() is None:
        for fd in os.listdir(fd_folder):
            try:
                if os.readlink(os.path.join(fd_folder, fd)) != huge:
                    continue
                with open("/proc/%d/fdinfo/%s" % (child.pid, fd)) as info:
                    position = int(info.readline().split()[1])
            except OSError:
                continue
            if position > 0:
                sent = time.monotonic()
                child.send_signal(signal.SIGINT)
                child.wait()
                return time.monotonic() - sent, position
    return None, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default="build/varimo-cli")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--dir", default=tempfile.gettempdir())
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK) or not os.access("/usr/bin/time", os.X_OK):
        sys.exit("huge_line: needs %s and /usr/bin/time (Debian package time)" % cli)

    folder = tempfile.mkdtemp(prefix="varimo-huge-", dir=args.dir)
    try:
        huge = os.path.join(folder, "huge.txt")
        make_huge_line(huge, args.size_mib << 20)
        timed_search(cli, folder, "foo")  # warm the cache
        wall, peak, out = timed_search(cli, folder, "foo")
        print("%d MiB in one line, the term at its end:" % args.size_mib)
        print("  found: %s" % out.decode(errors="replace").strip())
        print("  wall %.3f s, peak RSS %.1f MiB" % (wall, peak))
        delays = []
        for _ in range(5):
            delay, position = stop_delay(cli, folder, huge)
            if delay is not None:
                delays.append(delay)
                print("  Ctrl+C at byte %d: the search ended %.1f ms later" % (position, delay * 1000))
        if delays:
            print("  median stop delay %.1f ms (process exit included)" % (sorted(delays)[len(delays) // 2] * 1000))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
