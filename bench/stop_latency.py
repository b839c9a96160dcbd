#!/usr/bin/env python3
"""How soon varimo-cli ends after SIGINT, in the two trees where a stop used to take longest:

- a flat folder of FILES empty files (the walk used to list the rest of the folder);
- a chain of DEPTH folders, each inside the one before and each with one empty file (the walk
  used to reopen every level on its way back up);

each during the counting walk (stderr a terminal, so that the progress line and the count pass
run) and during the search walk (stderr not a terminal: no count pass). The signal comes at a
random moment between 10 % and 80 % of a whole run of the same kind; the delay is from the
signal to the end of the process.

    python3 bench/stop_latency.py [--cli build/varimo-cli] [--files 1000000] [--depth 20000]
                                  [--dir /tmp] [--rounds 11]

The trees are made below --dir and removed at the end; each timed run follows one untimed run,
so the trees are in the page cache.
"""

import argparse
import os
import pty
import random
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

ABSENT = "zzqq-absent"


def make_flat_folder(folder, files):
    os.mkdir(folder)
    for number in range(files):
        os.close(os.open(os.path.join(folder, "f%07d" % number), os.O_WRONLY | os.O_CREAT, 0o644))


def make_chain(top, depth):
    """Through open folders: the chain's path is far longer than the system's path limit."""
    os.mkdir(top)
    folder = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        os.close(os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder))
        os.mkdir("d", dir_fd=folder)
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
        os.close(folder)
        folder = child
    os.close(folder)


def remove_chain(top, depth):
    folder = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
        os.close(folder)
        folder = child
    for _ in range(depth):
        parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
        os.close(folder)
        folder = parent
        os.rmdir("d", dir_fd=folder)
        os.unlink("f", dir_fd=folder)
    os.close(folder)


def start(cli, tree, counting):
    """varimo-cli searching tree; with counting, its stderr is a terminal."""
    if not counting:
        return subprocess.Popen([cli, ABSENT, "", tree], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL), None
    controller, terminal = pty.openpty()
    child = subprocess.Popen([cli, ABSENT, "", tree], stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    return child, controller


def finish(child, controller):
    # The progress line must be read, or a full terminal would hold the program up.
    while controller is not None:
        try:
            if not os.read(controller, 65536):
                break
        except OSError:
            break
    child.wait()
    if controller is not None:
        os.close(controller)


def whole_run_seconds(cli, tree, counting):
    child, controller = start(cli, tree, counting)
    began = time.monotonic()
    finish(child, controller)
    return time.monotonic() - began


def stop_delays(cli, tree, counting, rounds, what):
    rng = random.Random(1)
    whole_run_seconds(cli, tree, counting)
    whole = whole_run_seconds(cli, tree, counting)
    delays = []
    while len(delays) < rounds:
        child, controller = start(cli, tree, counting)
        time.sleep(rng.uniform(0.1, 0.8) * whole)
        if child.poll() is not None:
            finish(child, controller)
            continue
        began = time.monotonic()
        child.send_signal(signal.SIGINT)
        if controller is not None:
            finish(child, controller)
        else:
            child.wait()
        delays.append(time.monotonic() - began)
    print("%s, %s walk (a whole run takes %.2f s): median %.1f ms, worst %.1f ms (%d rounds)"
          % (what, "counting" if counting else "search", whole, statistics.median(delays) * 1000,
             max(delays) * 1000, rounds))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default="build/varimo-cli")
    parser.add_argument("--files", type=int, default=1000000)
    parser.add_argument("--depth", type=int, default=20000)
    parser.add_argument("--dir", default="/tmp")
    parser.add_argument("--rounds", type=int, default=11)
    options = parser.parse_args()
    cli = os.path.abspath(options.cli)
    work = tempfile.mkdtemp(prefix="varimo-stop-", dir=options.dir)
    chain = os.path.join(work, "chain")
    try:
        flat = os.path.join(work, "flat")
        make_flat_folder(flat, options.files)
        for counting in (True, False):
            stop_delays(cli, flat, counting, options.rounds,
                        "folder of %d files" % options.files)
        shutil.rmtree(flat)
        make_chain(chain, options.depth)
        for counting in (True, False):
            stop_delays(cli, chain, counting, options.rounds,
                        "chain of %d folders" % options.depth)
    finally:
        if os.path.isdir(chain):
            remove_chain(chain, options.depth)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
