#!/usr/bin/env python3
"""Times varimo-cli against ripgrep and GNU grep on the same searches.

Each searcher runs as `tool ... | cat > /dev/null`, so none of them can take
the short cut some take when their output is /dev/null. Prints the machine,
one table per tree and term set, and a summary of the ratios of the medians.
A report, not a test: it exits 0 whatever the figures are.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Found in nearly every header of /usr/include and in about a quarter of the
# files under /usr/share (sources, scripts, documentation), so each tool has
# to report thousands of files rather than only walk and read.
COMMON_TERMS = ["include", "return"]
# Occur in no word; the run checks it, since a hit would turn the search for
# nothing into a second search for something.
ABSENT_TERMS = ["qzxjvw", "wvkzpq"]
# One small environment for all three tools, so a user's ripgrep config file
# or grep colour setting cannot change one tool's work; the locale is that of
# a typical user.
RUN_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
TIME = "/usr/bin/time"
DEFAULT_CLI = Path(__file__).resolve().parent.parent / "build" / "varimo-cli"


def searcher_commands(cli, terms, tree):
    """The three commands of one search; -m1 makes each print one line per file."""
    peer_terms = [arg for term in terms for arg in ("-e", term)]
    return [
        ("varimo", [cli, ";".join(terms), "", tree]),
        ("rg", ["rg", "-L", "-j1", "-uuu", "-i", "-F", "-n", "-m1"] + peer_terms + [tree]),
        ("grep", ["grep", "-R", "-i", "-F", "-n", "-m1"] + peer_terms + [tree]),
    ]


def run_piped(command, rss_file, count_lines=False):
    """Runs `command | cat`; returns wall seconds, the searcher's peak RSS in KiB
    and, when asked, the number of lines it printed (else None).

    The peak comes from /usr/bin/time rather than os.wait4 on a child of this
    script: Linux carries the pre-exec high-water mark into ru_maxrss, so wait4
    would report this Python process's size for a small searcher like grep.
    """
    start = time.monotonic()
    searcher = subprocess.Popen([TIME, "-f", "%M", "-o", rss_file] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=RUN_ENV)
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
    # time writes "Command exited with non-zero status 1" first when nothing matched.
    peak_kib = int(Path(rss_file).read_text().split()[-1])
    return wall, peak_kib, lines


def measure_case(commands, rounds, rss_file):
    """One untimed warm-up of each tool (it also counts the lines), then the
    rounds, alternating the tools so a drift of the machine hits all alike."""
    results = {}
    for name, command in commands:
        _, _, lines = run_piped(command, rss_file, count_lines=True)
        results[name] = {"walls": [], "peak_kib": 0, "lines": lines}
    for _ in range(rounds):
        for name, command in commands:
            wall, peak_kib, _ = run_piped(command, rss_file)
            results[name]["walls"].append(wall)
            results[name]["peak_kib"] = max(results[name]["peak_kib"], peak_kib)
    return results


def print_case_table(title, results):
    varimo_median = statistics.median(results["varimo"]["walls"])
    print(f"\n{title}")
    print(f"  {'tool':<7} {'median s':>9} {'min s':>8} {'max s':>8} "
          f"{'varimo/tool':>11} {'peak RSS MiB':>12} {'lines':>7}")
    for name, result in results.items():
        walls = result["walls"]
        median = statistics.median(walls)
        print(f"  {name:<7} {median:>9.3f} {min(walls):>8.3f} {max(walls):>8.3f} "
              f"{varimo_median / median:>11.2f} {result['peak_kib'] / 1024:>12.1f} "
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
    for tool, package in (("rg", "ripgrep"), ("grep", "grep"), ("cat", "coreutils"), (TIME, "time")):
        if shutil.which(tool, path=RUN_ENV["PATH"]) is None:
            return f"{tool} (Debian package {package})"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=str(DEFAULT_CLI), help="varimo-cli to time")
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each tool")
    parser.add_argument("--tree", action="extend", nargs="+", metavar="DIR",
                        help="folders to search (default /usr/share /usr/include)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    trees = args.tree or ["/usr/share", "/usr/include"]
    cli = str(Path(args.cli).resolve())

    problem = missing_tool(cli)
    if problem is None:
        problem = next((f"no such folder: {t}" for t in trees if not os.path.isdir(t)), None)
    if problem is not None:
        print(f"compare_with_peers.py: missing tool or folder: {problem}", file=sys.stderr)
        return 2

    print_machine(cli)
    print(f"Rounds: {args.rounds} timed after one warm-up run of each tool; "
          "wall time of `tool | cat > /dev/null`, peak RSS of the tool")
    summary = []
    with tempfile.TemporaryDirectory() as scratch:
        rss_file = os.path.join(scratch, "rss")
        for tree in trees:
            for label, terms in (("common", COMMON_TERMS), ("absent", ABSENT_TERMS)):
                results = measure_case(searcher_commands(cli, terms, tree), args.rounds, rss_file)
                title = f"{tree}, {label} terms '{';'.join(terms)}'"
                print_case_table(title, results)
                if label == "absent" and any(r["lines"] for r in results.values()):
                    print("  note: a tool found the absent terms; choose others")
                medians = {name: statistics.median(r["walls"]) for name, r in results.items()}
                summary.append((tree, label, medians["varimo"] / medians["rg"],
                                medians["varimo"] / medians["grep"]))

    print("\n'lines' is one per file with a hit, counted in the warm-up run; grep reports"
          "\nhits in binary files on stderr (discarded), so its count leaves those out.")
    print("\nSummary (ratio of median wall times; below 1 means varimo is faster)")
    print(f"  {'tree':<20} {'terms':<7} {'varimo/rg':>9} {'varimo/grep':>11}")
    for tree, label, to_rg, to_grep in summary:
        print(f"  {tree:<20} {label:<7} {to_rg:>9.2f} {to_grep:>11.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
