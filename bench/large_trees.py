#!/usr/bin/env python3
"""varimo-cli on whole file systems and on trees of a million files:

- the walk of / with a type filter that passes no file: wall time, and the number of folders
  that the walk enters (counted by the reference model's rules);
- the time to the first row on a tree of FILES files that all match, against
  rg -L -j1 -uuu -i -F -n -m1;
- the stop delay: SIGINT at a random moment of a search in one folder of FILES empty files,
  to the end of the process;
- the peak memory (RSS) of a search whose rows are FILES / 2 files.

    python3 bench/large_trees.py [--cli build/varimo-cli] [--files 1000000] [--dir /tmp]
                                 [--rounds 5] [--skip-root]

The trees are made below --dir and removed at the end. Peak memory comes from /usr/bin/time
(GNU time). Each timed run follows one untimed run, so the trees are in the page cache.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "reference"))
import reference_search  # noqa: E402

FILES_PER_FOLDER = 1000
ABSENT = "zzqq-absent"


def count_folders(root):
    """The folders that varimo-cli's walk enters below root, root included."""
    folders = 0
    root_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    info = os.fstat(root_fd)
    stack = [(root_fd, frozenset({(info.st_dev, info.st_ino)}))]
    while stack:
        folder_fd, branch = stack.pop()
        folders += 1
        try:
            names = [os.fsencode(entry.name) for entry in os.scandir(folder_fd)]
        except OSError:
            names = []
        for name in names:
            kind, identity = reference_search.entry_kind(name, folder_fd)
            if kind != reference_search.FOLDER or identity in branch:
                continue
            try:
                child_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder_fd)
            except OSError:
                continue
            if reference_search.is_kernel_folder(child_fd, folder_fd):
                os.close(child_fd)
            else:
                stack.append((child_fd, branch | {identity}))
        os.close(folder_fd)
    return folders


def walk_of_root(cli, rounds):
    times = []
    for round_number in range(rounds + 1):
        start = time.monotonic()
        subprocess.run([cli, ABSENT, "zzqq", "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if round_number > 0:
            times.append(time.monotonic() - start)
    print("walk of / (type filter passes nothing): median %.2f s, fastest %.2f s, slowest %.2f s; "
          "%d folders" % (statistics.median(times), min(times), max(times), count_folders("/")))


def make_tree(top, files, content):
    """files files in folders of FILES_PER_FOLDER, half named .txt and half .log."""
    os.mkdir(top)
    for number in range(files):
        if number % FILES_PER_FOLDER == 0:
            folder = os.path.join(top, "d%04d" % (number // FILES_PER_FOLDER))
            os.mkdir(folder)
        name = "f%07d.%s" % (number, "txt" if number % 2 == 0 else "log")
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT, 0o644)
        if content:
            os.write(fd, content)
        os.close(fd)


def make_flat_folder(folder, files):
    os.mkdir(folder)
    for number in range(files):
        os.close(os.open(os.path.join(folder, "f%07d" % number), os.O_WRONLY | os.O_CREAT, 0o644))


def first_row_seconds(command):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    child.stdout.read(1)
    elapsed = time.monotonic() - start
    child.kill()
    child.communicate()
    return elapsed


def time_to_first_row(cli, tree, rounds):
    tools = {
        "varimo-cli": [cli, "needle", "", tree],
        "rg": ["rg", "-L", "-j1", "-uuu", "-i", "-F", "-n", "-m1", "needle", tree],
    }
    if shutil.which("rg") is None:
        del tools["rg"]
    figures = {name: [] for name in tools}
    for round_number in range(rounds + 1):
        for name, command in tools.items():
            seconds = first_row_seconds(command)
            if round_number > 0:
                figures[name].append(seconds)
    for name, times in figures.items():
        print("first row, %s: median %.4f s, fastest %.4f s, slowest %.4f s"
              % (name, statistics.median(times), min(times), max(times)))


def stop_delays(cli, folder, rounds):
    delays = []
    rng = random.Random(1)
    subprocess.run([cli, ABSENT, "", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    whole = time.monotonic()
    subprocess.run([cli, ABSENT, "", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    whole = time.monotonic() - whole
    while len(delays) < rounds:
        child = subprocess.Popen([cli, ABSENT, "", folder],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.1, 0.8) * whole)
        if child.poll() is not None:
            continue
        start = time.monotonic()
        child.send_signal(signal.SIGINT)
        child.wait()
        delays.append(time.monotonic() - start)
    print("stop delay in a folder of %d files (a whole search takes %.2f s): median %.1f ms, "
          "worst %.1f ms" % (len(os.listdir(folder)), whole, statistics.median(delays) * 1000,
                             max(delays) * 1000))


def peak_memory_with_many_rows(cli, tree):
    with tempfile.NamedTemporaryFile() as report:
        start = time.monotonic()
        reader = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name, cli, "needle", "txt", tree],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        rows = sum(1 for _ in reader.stdout)
        reader.wait()
        wall = time.monotonic() - start
        peak_kib = int(open(report.name).read().split()[-1])
    print("%d rows: peak RSS %.1f MiB, %.2f s" % (rows, peak_kib / 1024, wall))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default="build/varimo-cli")
    parser.add_argument("--files", type=int, default=1000000)
    parser.add_argument("--dir", default="/tmp")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--skip-root", action="store_true", help="leave out the walk of /")
    options = parser.parse_args()
    cli = os.path.abspath(options.cli)

    if not options.skip_root:
        walk_of_root(cli, options.rounds)
    work = tempfile.mkdtemp(prefix="varimo-bench-", dir=options.dir)
    try:
        tree = os.path.join(work, "tree")
        make_tree(tree, options.files, b"one line\nneedle\n")
        time_to_first_row(cli, tree, options.rounds)
        peak_memory_with_many_rows(cli, tree)
        shutil.rmtree(tree)
        flat = os.path.join(work, "flat")
        make_flat_folder(flat, options.files)
        stop_delays(cli, flat, max(options.rounds, 7))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
