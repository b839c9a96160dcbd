#!/usr/bin/env python3
"""Times varimo-cli against ripgrep, GNU grep and the plain reading of a tree.

Usage: python3 bench/compare_with_peers.py [--cli PATH] [--cli-args "ARGS"]
           [--rounds N] [--tree DIR ...] [--cold]
       python3 bench/compare_with_peers.py --share-delay MS [--cli PATH]
           [--cli-args "ARGS"] [--rounds N] [--win64-build DIR]

Per tree (default /usr/share and /usr/include) and term set (common terms,
`deprecated;obsolete`, absent terms) it times, in alternating rounds (each
round runs every row once, in turn):
  varimo               varimo-cli with its default threads (plus --cli-args)
  varimo (window)      the same with its stderr a terminal, so it counts the
                       files and shows its progress, as the window does
  varimo -j1           the same as varimo with `-j 1`: one reader thread
  rg, rg -j1           rg -L -uuu -i -F -n -m1, with all its threads and with -j1
  grep                 grep -R -i -F -n -m1
  read floor           find -L TREE -type f -print0 | xargs -0 -P 32 -n 200 cat
                       > /dev/null: every file read, nothing searched; meant
                       for --cold: warm it is no lower bound, as GNU cat maps a
                       fresh 128 KiB buffer for each file
  floor (ours)         bench/read_floor.cpp, built by this script: opens, reads
                       in 64 KiB blocks and closes the files of that list, made
                       beforehand, on one thread per processor (8 with --cold,
                       as many reads in flight as varimo keeps on a cold disk)
  floor, batches (ours)  the same with --batches: 32 files at a time opened,
                       asked their kind and first read through io_uring, as
                       varimo's readers do on Linux (left out where liburing
                       or io_uring is missing)
  1 core: varimo ...   varimo and varimo -j1 under `taskset -c CPU`, the first
                       CPU this script may use, to show what the reader threads
                       cost when there is one core
The rows that need `-j` are left out, with a note, when the varimo-cli does not
take it.

Per tree, once and outside the timed rounds, the system calls per file of
varimo, varimo (window), rg and both floors (`strace -f -c`, the absent terms,
divided by the files of `find -L TREE -type f`), where strace is installed.

Then, warm, the cost of decoding UTF-16: the UTF-8 text files of
--utf16-sample (default /usr/include), up to 48 MiB, copied into two trees,
once as they are and once as UTF-16 with a byte-order mark (as Windows' own
tools write text), both searched by varimo (and varimo -j1) for the rare and
the absent terms: rows UTF-8 and UTF-16, and the speed in MiB of UTF-8 text per
second. Each searcher runs as `tool ... | cat > /dev/null`, so none of them can
take the short cut some take when their output is /dev/null.

Warm (default): one untimed run of each row first, so the tree is in the page
cache, then 5 rounds. --cold: the page cache is dropped before every timed run
(`sync; echo 3 > /proc/sys/vm/drop_caches`), 3 rounds unless --rounds; it needs
root and exits 2 without it. --cli-args passes options to every varimo-cli run,
before the `-j 1` of the one-thread rows (e.g. --cli-args="-j 4").

Prints the machine, one table per tree and term set (median, fastest, slowest,
varimo's median over the row's, peak RSS, lines printed) and a summary of the
ratios of the medians: varimo/rg (all threads), varimo (window)/rg,
varimo/floor (ours), varimo/floor, batches (ours), varimo/rg -j1, varimo/grep
and, on one core,
varimo/varimo -j1. A report, not a test: it exits 0 whatever the
figures are (2 when a tool, a folder or root for --cold is missing).

--share-delay MS measures a network share instead: a tree of 3,000 small
files in 300 folders (every tenth file holds one of the rare terms), mounted
through bench/share_standin.py with a round trip of MS milliseconds per call,
is searched for the rare terms by these rows, in alternating rounds (default
3, no warm-up: the stand-in keeps no file's content from one open to the
next), each run started after the kernel's cache of names has expired:
  varimo, varimo (window), rg   as above (rg with its default threads)
  walk (find -L)                find -L MOUNT -type f: the listing alone
  floor (ours, 64)              read_floor with 64 threads: the files of a
                                list made beforehand opened and read, 64
                                calls in flight
  varimo (win64, wine)          build-win64/varimo-cli.exe (--win64-build)
                                under wine64, where that build exists
Prints, beside the times, the round trips per file each row cost (the
stand-in's count of charged calls in the first round, over the files) and
the ratios varimo/rg, varimo/floor (the floor being the larger of the walk
and the 64 reads in flight) and varimo (window)/varimo. It needs FUSE (root,
/dev/fuse, Debian's fuse3, libfuse3-dev and pkg-config) and exits 2 with the reason
without it.
"""
import argparse
import os
import platform
import pty
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from share_standin import ShareStandin, ShareUnavailable  # noqa: E402

# Found in nearly every header of /usr/include and in about a quarter of the
# files under /usr/share (sources, scripts, documentation), so each tool has
# to report thousands of files rather than only walk and read.
COMMON_TERMS = ["include", "return"]
# In a few percent of the files: most files are read to their end, and some
# rows are still printed.
RARE_TERMS = ["deprecated", "obsolete"]
# Occur in no word; the run checks it, since a hit would turn the search for
# nothing into a second search for something.
ABSENT_TERMS = ["qzxjvw", "wvkzpq"]
TERM_SETS = (("common", COMMON_TERMS), ("rare", RARE_TERMS), ("absent", ABSENT_TERMS))
# One small environment for all tools, so a user's ripgrep config file or grep
# colour setting cannot change one tool's work; the locale is that of a
# typical user.
RUN_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
TIME = "/usr/bin/time"
DEFAULT_CLI = Path(__file__).resolve().parent.parent / "build" / "varimo-cli"
# What any searcher has to do at least: read every file, many at a time.
READ_FLOOR = 'find -L "$1" -type f -print0 | xargs -0 -P 32 -n 200 cat > /dev/null'
FLOOR_SOURCE = Path(__file__).resolve().parent / "read_floor.cpp"
# The readers varimo keeps on a cold disk (kReadersForAColdDisk).
COLD_READERS = 8
DROP_CACHES = "/proc/sys/vm/drop_caches"
# Enough text that a search takes a good part of a second, little enough to
# write quickly.
UTF16_SAMPLE_BYTES = 48 << 20


class OnTerminal(list):
    """A command whose stderr is a terminal (a pseudo-terminal this script
    reads and discards)."""


def searcher_commands(varimo, terms, tree, one_thread, floors):
    """The rows of one search; -m1 makes each searcher print one line per file.

    varimo is varimo-cli with the caller's options; one_thread says whether it
    takes `-j 1`; floors are the floors' rows (name, command).
    """
    search = [";".join(terms), "", tree]
    single = varimo + ["-j", "1"] + search
    one_core = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
    peer_terms = [arg for term in terms for arg in ("-e", term)]
    rg_options = ["-uuu", "-i", "-F", "-n", "-m1"] + peer_terms + [tree]
    rows = [("varimo", varimo + search), ("varimo (window)", OnTerminal(varimo + search))]
    if one_thread:
        rows.append(("varimo -j1", single))
    rows += [
        ("rg", ["rg", "-L"] + rg_options),
        ("rg -j1", ["rg", "-L", "-j1"] + rg_options),
        ("grep", ["grep", "-R", "-i", "-F", "-n", "-m1"] + peer_terms + [tree]),
        ("read floor", ["sh", "-c", READ_FLOOR, "sh", tree]),
    ]
    rows += floors
    if one_thread:
        rows += [("1 core: varimo", one_core + varimo + search),
                 ("1 core: varimo -j1", one_core + single)]
    return rows


def run_piped(command, rss_file, count_lines=False):
    """Runs `command | cat`; returns wall seconds, the command's peak RSS in KiB
    and, when asked, the number of lines it printed (else None).

    The peak comes from /usr/bin/time rather than os.wait4 on a child of this
    script: Linux carries the pre-exec high-water mark into ru_maxrss, so wait4
    would report this Python process's size for a small searcher like grep.
    For a pipeline (the read floor) it is that of its largest process.
    """
    terminal = None
    if isinstance(command, OnTerminal):
        terminal, stderr = pty.openpty()
        drain = threading.Thread(target=drain_terminal, args=(terminal,))
        drain.start()
    else:
        stderr = subprocess.DEVNULL
    start = time.monotonic()
    searcher = subprocess.Popen([TIME, "-f", "%M", "-o", rss_file] + command,
                                stdout=subprocess.PIPE, stderr=stderr, env=RUN_ENV)
    cat = subprocess.Popen(["cat"], stdin=searcher.stdout, env=RUN_ENV,
                           stdout=subprocess.PIPE if count_lines else subprocess.DEVNULL)
    searcher.stdout.close()  # cat alone holds the read end now
    lines = None
    if count_lines:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: cat.stdout.read(1 << 16), b""))
        cat.stdout.close()
    cat.wait()
    searcher.wait()
    wall = time.monotonic() - start
    if terminal is not None:
        os.close(stderr)  # the drain then reads the end
        drain.join()
        os.close(terminal)
    # time writes "Command exited with non-zero status 1" first when nothing matched.
    peak_kib = int(Path(rss_file).read_text().split()[-1])
    return wall, peak_kib, lines


def drain_terminal(terminal):
    """Reads a pseudo-terminal until its other end is closed."""
    try:
        while os.read(terminal, 1 << 16):
            pass
    except OSError:  # EIO once the other end is closed
        pass


def calls_per_file(command, files, scratch):
    """The system calls of one run of `command | cat`, per file."""
    counts = os.path.join(scratch, "strace")
    traced = ["strace", "-f", "-c", "-o", counts] + command
    run_piped(OnTerminal(traced) if isinstance(command, OnTerminal) else traced,
              os.path.join(scratch, "rss"))
    total = next(line for line in Path(counts).read_text().splitlines()
                 if line.split()[-1:] == ["total"])
    return int(total.split()[3]) / files


def print_calls_per_file(tree, files, commands, scratch):
    """The calls-per-file table of one tree of `files` files, when strace is
    installed."""
    if shutil.which("strace", path=RUN_ENV["PATH"]) is None:
        print(f"\n{tree}: system calls per file left out: strace is not installed")
        return
    print(f"\n{tree}: system calls per file, absent terms ({files} files; strace -f -c, once)")
    for name, command in commands:
        if name in ("varimo", "varimo (window)", "rg", "floor (ours)", "floor, batches (ours)"):
            print(f"  {name:<22} {calls_per_file(command, files, scratch):>6.2f}")


def build_floor(scratch):
    """Compiles bench/read_floor.cpp, with batches where liburing is there;
    returns the program (or None, with a note) and whether it has batches."""
    program = os.path.join(scratch, "read_floor")
    compile_command = ["c++", "-O2", "-std=c++20", "-pthread", str(FLOOR_SOURCE), "-o", program]
    built = subprocess.run(compile_command + ["-DREAD_FLOOR_BATCHES", "-luring"],
                           capture_output=True, text=True)
    if built.returncode == 0:
        probe = subprocess.run([program, "--batches", "1", "/dev/null"], capture_output=True)
        if probe.returncode == 0:
            return program, True
        print("note: the row 'floor, batches (ours)' is left out: this system gives no io_uring")
        return program, False
    print("note: the row 'floor, batches (ours)' is left out: read_floor did not build with "
          "liburing (Debian's liburing-dev)")
    built = subprocess.run(compile_command, capture_output=True, text=True)
    if built.returncode != 0:
        print(f"note: the row 'floor (ours)' is left out: {FLOOR_SOURCE.name} did not build: "
              f"{(built.stderr.strip().splitlines() or ['c++ failed'])[0]}")
        return None, False
    return program, False


def file_list(tree, path):
    """Writes the files of `tree` to `path` as the floor reads them, each path
    ended by NUL; returns how many there are."""
    listing = subprocess.run(["find", "-L", tree, "-type", "f", "-print0"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=RUN_ENV).stdout
    Path(path).write_bytes(listing)
    return listing.count(b"\0")


def drop_page_cache():
    """Writes the dirty pages out, then drops clean pages, dentries and inodes."""
    os.sync()
    with open(DROP_CACHES, "w") as control:
        control.write("3\n")


def measure_case(commands, rounds, rss_file, cold):
    """One untimed run of each row (it also counts the lines; warm, it fills
    the page cache), then the rounds, alternating the rows so a drift of the
    machine hits all alike; cold, the page cache is dropped before each run."""
    results = {}
    for name, command in commands:
        _, _, lines = run_piped(command, rss_file, count_lines=True)
        results[name] = {"walls": [], "peak_kib": 0, "lines": lines}
    for _ in range(rounds):
        for name, command in commands:
            if cold:
                drop_page_cache()
            wall, peak_kib, _ = run_piped(command, rss_file)
            results[name]["walls"].append(wall)
            results[name]["peak_kib"] = max(results[name]["peak_kib"], peak_kib)
    return results


def print_case_table(title, results, base="varimo"):
    varimo_median = statistics.median(results[base]["walls"])
    print(f"\n{title}")
    print(f"  {'row':<22} {'median s':>9} {'min s':>8} {'max s':>8} "
          f"{base + '/row':>10} {'peak RSS MiB':>12} {'lines':>7}")
    for name, result in results.items():
        walls = result["walls"]
        median = statistics.median(walls)
        print(f"  {name:<22} {median:>9.3f} {min(walls):>8.3f} {max(walls):>8.3f} "
              f"{varimo_median / median:>10.2f} {result['peak_kib'] / 1024:>12.1f} "
              f"{result['lines']:>7}")


def print_machine(cli):
    cpu = "unknown"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    print(f"CPU: {cpu}; logical cores: {os.cpu_count()}")
    print(f"Kernel: {platform.system()} {platform.release()}")
    for tool in ("rg", "grep"):
        out = subprocess.run([tool, "--version"], capture_output=True, text=True, env=RUN_ENV)
        where = shutil.which(tool, path=RUN_ENV["PATH"])
        print(f"{tool}: {out.stdout.splitlines()[0]} ({where})")
    print(f"varimo-cli: {cli}")
    print(f"Environment of every run: LC_ALL={RUN_ENV['LC_ALL']} and the caller's PATH, nothing else")


def missing_tool(cli):
    """The first tool that cannot be run, with how to get it, or None."""
    if not os.access(cli, os.X_OK):
        return f"{cli} (build it: cmake --build build --target varimo-cli)"
    for tool, package in (("rg", "ripgrep"), ("grep", "grep"), ("cat", "coreutils"),
                          (TIME, "time"), ("find", "findutils"), ("xargs", "findutils"),
                          ("sh", "dash"), ("taskset", "util-linux")):
        if shutil.which(tool, path=RUN_ENV["PATH"]) is None:
            return f"{tool} (Debian package {package})"
    return None


def varimo_refusal(command):
    """Why varimo-cli with these options cannot search, or None: a search of
    an empty folder ends with 1 (no match), a usage error with 2."""
    with tempfile.TemporaryDirectory() as empty:
        done = subprocess.run(command + [ABSENT_TERMS[0], "", empty],
                              capture_output=True, text=True, env=RUN_ENV)
    if done.returncode == 1:
        return None
    # Its first line says what was wrong; the usage text follows.
    return (done.stderr.strip().splitlines() or [f"exit status {done.returncode}"])[0]


def make_text_trees(source, scratch):
    """Two trees of the same text: the files of `source` that are UTF-8 text
    (no NUL), up to UTF16_SAMPLE_BYTES, as they are and as UTF-16
    little-endian with a byte-order mark. Returns the two roots and the bytes
    of UTF-8 text."""
    roots = os.path.join(scratch, "utf8"), os.path.join(scratch, "utf16")
    total = 0
    for folder, folders, names in os.walk(source):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                data = Path(path).read_bytes()
                text = data.decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            if not text or "\0" in text:
                continue
            relative = os.path.relpath(path, source)
            for root, content in zip(roots, (data, ("\ufeff" + text).encode("utf-16-le"))):
                os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
                Path(root, relative).write_bytes(content)
            total += len(data)
            if total >= UTF16_SAMPLE_BYTES:
                return roots, total
    return roots, total


def measure_utf16(varimo, one_thread, source, rounds, scratch, rss_file):
    """Prints the UTF-16 against UTF-8 tables; returns summary lines."""
    (utf8_root, utf16_root), total = make_text_trees(source, scratch)
    mib = total / (1 << 20)
    print(f"\nUTF-16 against UTF-8: {mib:.1f} MiB of UTF-8 text from {source}, "
          f"{sum(len(f) for _, _, f in os.walk(utf8_root))} files")
    lines = []
    for label, terms in TERM_SETS[1:]:
        rows = [("UTF-8", varimo + [";".join(terms), "", utf8_root]),
                ("UTF-16", varimo + [";".join(terms), "", utf16_root])]
        if one_thread:
            rows += [("UTF-8 -j1", varimo + ["-j", "1", ";".join(terms), "", utf8_root]),
                     ("UTF-16 -j1", varimo + ["-j", "1", ";".join(terms), "", utf16_root])]
        results = measure_case(rows, rounds, rss_file, False)
        print_case_table(f"{label} terms '{';'.join(terms)}'", results, base="UTF-8")
        medians = {name: statistics.median(r["walls"]) for name, r in results.items()}
        for suffix in ("", " -j1"):
            if "UTF-8" + suffix in medians:
                lines.append(f"  {label:<7} {suffix or 'default':<8} "
                             f"UTF-8 {mib / medians['UTF-8' + suffix]:7.0f} MiB/s   "
                             f"UTF-16 {mib / medians['UTF-16' + suffix]:7.0f} MiB/s   "
                             f"UTF-16/UTF-8 {ratio(medians, 'UTF-16' + suffix, 'UTF-8' + suffix)}")
    return lines


def ratio(medians, first, second):
    if first in medians and second in medians:
        return f"{medians[first] / medians[second]:.2f}"
    return "-"


# The share's tree: 20 groups of 15 folders of 10 files, 3,000 files of about
# 4 KiB, as a project's folder on a file server.
SHARE_GROUPS, SHARE_FOLDERS, SHARE_FILES = 20, 15, 10
# Every tenth file holds a rare term, so a tenth of the files are listed.
SHARE_MATCH_EVERY = 10
# Calls in flight in our floor on a share: far more than the cores, as the
# wait is the network's.
SHARE_FLOOR_THREADS = 64
SHARE_ROUNDS = 3
REPO = Path(__file__).resolve().parent.parent
WINE_SESSION = REPO / "tests" / "win32" / "wine_session.sh"


def make_share_tree(root):
    """Writes the share's tree below `root`; returns the number of files."""
    number = 0
    for group in range(SHARE_GROUPS):
        for folder in range(SHARE_FOLDERS):
            path = Path(root, f"group{group:02}", f"folder{folder:02}")
            path.mkdir(parents=True)
            for _ in range(SHARE_FILES):
                number += 1
                text = "".join(f"line {line} of file {number}: some words of a report\n"
                               for line in range(80))
                if number % SHARE_MATCH_EVERY == 0:
                    text += f"this one is {RARE_TERMS[number // SHARE_MATCH_EVERY % 2]}\n"
                Path(path, f"file{number:04}.txt").write_text(text)
    return number


def start_wine_session(build):
    """The command prefix that runs Windows programs of `build` under Wine, or
    None with a note on why the Wine row is left out."""
    exe = Path(build, "varimo-cli.exe")
    if not exe.exists():
        print(f"note: the row 'varimo (win64, wine)' is left out: no {exe}")
        return None
    subprocess.run([str(WINE_SESSION), "start", build], check=True, stdout=subprocess.DEVNULL)
    if subprocess.run([str(WINE_SESSION), "check", build]).returncode != 0:
        print("note: the row 'varimo (win64, wine)' is left out: Wine runs no program here")
        return None
    return [str(WINE_SESSION), "run", build, str(exe)]


def share_commands(varimo, mount, listed, floor_program, wine):
    search = [";".join(RARE_TERMS), "", mount]
    peer_terms = [arg for term in RARE_TERMS for arg in ("-e", term)]
    rows = [("varimo", varimo + search), ("varimo (window)", OnTerminal(varimo + search)),
            ("rg", ["rg", "-L", "-uuu", "-i", "-F", "-n", "-m1"] + peer_terms + [mount]),
            ("walk (find -L)", ["find", "-L", mount, "-type", "f"])]
    if floor_program is not None:
        rows.append(("floor (ours, 64)", [floor_program, str(SHARE_FLOOR_THREADS), listed]))
    if wine is not None:
        windows_mount = "Z:" + mount.replace("/", "\\")
        rows.append(("varimo (win64, wine)", wine + search[:2] + [windows_mount]))
    return rows


def measure_share_case(share, commands, rounds, rss_file, files):
    """The rounds, alternating the rows; each run starts once the names the
    last one left in the kernel's cache have expired, so it pays every
    lookup. Also counts the lines and, in the first round, the round trips
    per file."""
    results = {name: {"walls": [], "peak_kib": 0, "lines": None, "trips": None}
               for name, _ in commands}
    for round_number in range(rounds):
        for name, command in commands:
            time.sleep(share.cache_s + 0.2)
            share.take_counts()
            wall, peak_kib, lines = run_piped(command, rss_file, count_lines=True)
            trips = sum(share.take_counts().values())
            result = results[name]
            result["walls"].append(wall)
            result["peak_kib"] = max(result["peak_kib"], peak_kib)
            if round_number == 0:
                result["lines"], result["trips"] = lines, trips / files
    return results


def measure_share(varimo, delay_ms, rounds, win64_build):
    """The share's tables and summary (see --share-delay in the docstring)."""
    with tempfile.TemporaryDirectory() as scratch:
        rss_file = os.path.join(scratch, "rss")
        floor_program, _ = build_floor(scratch)
        source = os.path.join(scratch, "share")
        files = make_share_tree(source)
        wine = start_wine_session(win64_build)
        try:
            with ShareStandin(source, delay_ms=delay_ms) as share:
                listed = os.path.join(scratch, "files")
                file_list(share.mount, listed)
                print(f"Share: {files} files in {SHARE_GROUPS * SHARE_FOLDERS} folders through "
                      f"bench/share_standin.py, {delay_ms:g} ms per round trip, kernel's names "
                      f"and attributes kept {share.cache_s:g} s; {rounds} rounds, no warm-up")
                commands = share_commands(varimo, share.mount, listed, floor_program, wine)
                results = measure_share_case(share, commands, rounds, rss_file, files)
        finally:
            if wine is not None:
                subprocess.run([str(WINE_SESSION), "stop", win64_build],
                               stdout=subprocess.DEVNULL)
    print_case_table(f"share, {delay_ms:g} ms, rare terms '{';'.join(RARE_TERMS)}'", results)
    print(f"\n  {'row':<22} {'round trips per file':>20}  (first round)")
    for name, result in results.items():
        print(f"  {name:<22} {result['trips']:>20.2f}")
    medians = {name: statistics.median(r["walls"]) for name, r in results.items()}
    floors = [medians[name] for name in ("walk (find -L)", "floor (ours, 64)") if name in medians]
    print(f"\nSummary, share at {delay_ms:g} ms (ratio of median wall times; "
          "below 1 means the first is faster)")
    print(f"  varimo/rg                {ratio(medians, 'varimo', 'rg')}")
    print(f"  varimo/floor             {medians['varimo'] / max(floors):.2f}"
          "   (floor: the larger of walk (find -L) and floor (ours, 64))")
    print(f"  varimo (window)/varimo   {ratio(medians, 'varimo (window)', 'varimo')}")
    if "varimo (win64, wine)" in medians:
        print(f"  varimo (win64, wine)/varimo {ratio(medians, 'varimo (win64, wine)', 'varimo')}")
    if any(r["lines"] != files // SHARE_MATCH_EVERY for name, r in results.items()
           if name.startswith(("varimo", "rg"))):
        print(f"  note: a searcher did not list the {files // SHARE_MATCH_EVERY} files "
              "with a rare term (see 'lines')")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        epilog="The module docstring describes the rows and the summary.")
    parser.add_argument("--cli", default=str(DEFAULT_CLI), help="varimo-cli to time")
    parser.add_argument("--cli-args", default="", metavar="ARGS",
                        help='options for every varimo-cli run, one text (--cli-args="-j 4")')
    parser.add_argument("--rounds", type=int,
                        help="timed runs of each row (default 5, with --cold 3)")
    parser.add_argument("--tree", action="extend", nargs="+", metavar="DIR",
                        help="folders to search (default /usr/share /usr/include)")
    parser.add_argument("--cold", action="store_true",
                        help="drop the page cache before every timed run (needs root)")
    parser.add_argument("--utf16-sample", default="/usr/include", metavar="DIR",
                        help="text for the UTF-16 rows (default /usr/include; '' leaves them out)")
    parser.add_argument("--share-delay", type=float, metavar="MS",
                        help="measure a share instead: a tree of 3,000 files through "
                             "bench/share_standin.py with MS ms per round trip")
    parser.add_argument("--win64-build", default=str(REPO / "build-win64"), metavar="DIR",
                        help="with --share-delay: the build of varimo-cli.exe to run under "
                             "wine64 (default build-win64; left out where it does not exist)")
    args = parser.parse_args()
    rounds = args.rounds if args.rounds is not None else (
        SHARE_ROUNDS if args.share_delay is not None else 3 if args.cold else 5)
    if args.share_delay is not None and (args.cold or args.tree or args.share_delay < 0):
        parser.error("--share-delay takes a delay of 0 or more and neither --cold nor --tree")
    if rounds < 1:
        parser.error("--rounds must be at least 1")
    trees = args.tree or ["/usr/share", "/usr/include"]
    cli = str(Path(args.cli).resolve())
    varimo = [cli] + shlex.split(args.cli_args)

    if args.cold and os.geteuid() != 0:
        print("compare_with_peers.py: --cold drops the page cache before every run "
              f"(sync; echo 3 > {DROP_CACHES}), which only root may do: run it as root",
              file=sys.stderr)
        return 2
    problem = missing_tool(cli)
    if problem is None:
        problem = next((f"no such folder: {t}" for t in trees if not os.path.isdir(t)), None)
    if problem is not None:
        print(f"compare_with_peers.py: missing tool or folder: {problem}", file=sys.stderr)
        return 2
    refusal = varimo_refusal(varimo)
    if refusal is not None:
        print(f"compare_with_peers.py: {shlex.join(varimo)} cannot search: {refusal}",
              file=sys.stderr)
        return 2
    if args.cold:
        try:
            drop_page_cache()
        except OSError as error:
            print(f"compare_with_peers.py: --cold cannot drop the page cache: {error}",
                  file=sys.stderr)
            return 2
    one_thread = varimo_refusal(varimo + ["-j", "1"]) is None

    print_machine(cli)
    print(f"varimo: {shlex.join(varimo)}")
    if args.share_delay is not None:
        try:
            measure_share(varimo, args.share_delay, rounds, str(Path(args.win64_build).resolve()))
        except ShareUnavailable as reason:
            print(f"compare_with_peers.py: no share to measure: {reason}", file=sys.stderr)
            return 2
        return 0
    if not one_thread:
        print("note: this varimo-cli does not take -j; the rows 'varimo -j1' and "
              "'1 core: ...' are left out")
    if args.cold:
        print(f"Rounds: {rounds} timed, COLD: page cache dropped before each run; "
              "wall time of `tool | cat > /dev/null`, peak RSS of the tool")
    else:
        print(f"Rounds: {rounds} timed after one warm-up run of each row; "
              "wall time of `tool | cat > /dev/null`, peak RSS of the tool")
    summary = []
    with tempfile.TemporaryDirectory() as scratch:
        rss_file = os.path.join(scratch, "rss")
        floor_program, floor_batches = build_floor(scratch)
        floor_threads = COLD_READERS if args.cold else os.cpu_count()
        for number, tree in enumerate(trees):
            listed = os.path.join(scratch, f"files-{number}")
            files = file_list(tree, listed)
            floors = []
            if floor_program is not None:
                floors.append(("floor (ours)", [floor_program, str(floor_threads), listed]))
            if floor_batches:
                floors.append(("floor, batches (ours)",
                               [floor_program, "--batches", str(floor_threads), listed]))
            for label, terms in TERM_SETS:
                commands = searcher_commands(varimo, terms, tree, one_thread, floors)
                results = measure_case(commands, rounds, rss_file, args.cold)
                print_case_table(f"{tree}, {label} terms '{';'.join(terms)}'", results)
                if label == "absent" and any(r["lines"] for r in results.values()):
                    print("  note: a tool found the absent terms; choose others")
                medians = {name: statistics.median(r["walls"]) for name, r in results.items()}
                if label == "absent" and not args.cold:
                    print_calls_per_file(tree, files, commands, scratch)
                summary.append((tree, label, ratio(medians, "varimo", "rg"),
                                ratio(medians, "varimo (window)", "rg"),
                                ratio(medians, "varimo", "floor (ours)"),
                                ratio(medians, "varimo", "floor, batches (ours)"),
                                ratio(medians, "varimo", "rg -j1"),
                                ratio(medians, "varimo", "grep"),
                                ratio(medians, "1 core: varimo", "1 core: varimo -j1")))
        utf16_lines = []
        if args.utf16_sample and not args.cold and os.path.isdir(args.utf16_sample):
            utf16_lines = measure_utf16(varimo, one_thread, args.utf16_sample, rounds, scratch,
                                        rss_file)

    print("\n'lines' is one per file with a hit, counted in the untimed first run; grep"
          "\nreports hits in binary files on stderr (discarded), so its count leaves those"
          "\nout; the read floor prints nothing.")
    print(f"\nSummary, {'cold' if args.cold else 'warm'} (ratio of median wall times; "
          "below 1 means the first is faster)")
    print(f"  {'tree':<20} {'terms':<7} {'varimo/rg':>9} {'window/rg':>9} {'varimo/floor':>12} "
          f"{'varimo/batch floor':>18} {'varimo/rg -j1':>13} {'varimo/grep':>11} "
          f"{'1 core: varimo/varimo -j1':>25}")
    for (tree, label, to_rg, window_to_rg, to_floor, to_batch_floor, to_rg_single, to_grep,
         one_core) in summary:
        print(f"  {tree:<20} {label:<7} {to_rg:>9} {window_to_rg:>9} {to_floor:>12} "
              f"{to_batch_floor:>18} {to_rg_single:>13} {to_grep:>11} {one_core:>25}")
    if utf16_lines:
        print("\nUTF-16 against the same text in UTF-8, warm (MiB of UTF-8 text per second)")
        print("\n".join(utf16_lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
