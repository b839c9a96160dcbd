#!/usr/bin/env python3
"""Times varimo-cli.exe under Wine against the Linux varimo-cli on the same trees.

Both run as `program ... | cat > /dev/null`, warm (one untimed run of each
first, which also checks that both list the same number of files), in
alternating rounds. Prints the medians and their ratio per tree and term set,
and the cost of starting a Windows program under Wine (`varimo-cli.exe
--version`), which every Wine run carries. Measures each Windows build given
(the 32-bit and the 64-bit one, where this machine runs them), each in a Wine
session of its own build folder, which it starts and ends. A report, not a test: it exits 0 whatever
the figures are.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
SESSION = REPO / "tests" / "win32" / "wine_session.sh"
# Found in most C headers and many documents, so both programs report
# thousands of files; and terms found nowhere, so only walking and reading count.
COMMON_TERMS = "include;return"
ABSENT_TERMS = "qzxjvw;wvkzpq"


def windows_path(linux_path):
    return "Z:" + linux_path.replace("/", "\\")


def run_piped(command):
    """Wall seconds of `command | cat`, and the lines that cat saw."""
    start = time.monotonic()
    program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
    cat = subprocess.Popen(["cat"], stdin=program.stdout, stdout=subprocess.PIPE)
    program.stdout.close()
    lines = sum(chunk.count(b"\n") for chunk in iter(lambda: cat.stdout.read(1 << 16), b""))
    cat.wait()
    program.wait()
    return time.monotonic() - start, lines


def measure(commands, rounds):
    """One untimed run of each, then the rounds, alternating the programs."""
    results = {name: {"walls": [], "lines": run_piped(command)[1]} for name, command in commands}
    for _ in range(rounds):
        for name, command in commands:
            results[name]["walls"].append(run_piped(command)[0])
    return results


def start_sessions(builds):
    """Starts a Wine session per build; answers {label: command prefix} for those
    whose programs this machine runs, and says why the others are left out."""
    runnable = {}
    for build in builds:
        exe = os.path.join(build, "varimo-cli.exe")
        subprocess.run([str(SESSION), "start", build], check=True, stdout=subprocess.DEVNULL)
        report = subprocess.run([str(SESSION), "report", build], stdout=subprocess.PIPE,
                                text=True).stdout.strip()
        print(report)
        check = subprocess.run([str(SESSION), "check", build], stderr=subprocess.DEVNULL)
        if check.returncode == 0:
            arch = Path(build, "windows-arch").read_text().strip()
            runnable[f"wine {arch}"] = [str(SESSION), "run", build, exe]
            print(f"  varimo-cli.exe: {exe} ({os.path.getsize(exe)} bytes)")
    return runnable


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux-cli", default=str(REPO / "build" / "varimo-cli"))
    parser.add_argument("--build", action="append", metavar="DIR",
                        help="Windows build folder holding varimo-cli.exe; may be given more "
                             "than once (default: build-win32 and build-win64, those that exist)")
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each program")
    parser.add_argument("--tree", action="extend", nargs="+", metavar="DIR",
                        help="folders to search (default /usr/share/doc /usr/include)")
    args = parser.parse_args()
    trees = args.tree or ["/usr/share/doc", "/usr/include"]
    builds = args.build or [str(REPO / name) for name in ("build-win32", "build-win64")
                            if (REPO / name / "varimo-cli.exe").exists()]
    builds = [str(Path(build).resolve()) for build in builds]
    linux = str(Path(args.linux_cli).resolve())
    for needed in [linux] + [os.path.join(build, "varimo-cli.exe") for build in builds]:
        if not os.path.exists(needed):
            print(f"wine_vs_linux.py: missing {needed}; build it first", file=sys.stderr)
            return 2
    if not builds:
        print("wine_vs_linux.py: no Windows build; give one with --build", file=sys.stderr)
        return 2

    summary = []
    try:
        wines = start_sessions(builds)
        if not wines:
            print("wine_vs_linux.py: this machine runs none of these builds", file=sys.stderr)
            return 2
        print(f"varimo-cli: {linux}")
        print(f"Rounds: {args.rounds} timed after one warm-up run of each; "
              "wall time of `program | cat > /dev/null`")
        for name, wine in wines.items():
            start_up = measure([(name, wine + ["--version"])], args.rounds)[name]["walls"]
            print(f"\nStarting varimo-cli.exe --version under {name}: median "
                  f"{statistics.median(start_up):.3f} s")
        for tree in trees:
            for label, terms in (("common", COMMON_TERMS), ("absent", ABSENT_TERMS)):
                commands = [("linux", [linux, terms, "", tree])]
                commands += [(name, wine + [terms, "", windows_path(tree)])
                             for name, wine in wines.items()]
                results = measure(commands, args.rounds)
                medians = {name: statistics.median(r["walls"]) for name, r in results.items()}
                print(f"\n{tree}, {label} terms '{terms}'")
                print(f"  {'program':<10} {'median s':>9} {'min s':>8} {'max s':>8} {'files':>7}")
                for name, result in results.items():
                    walls = result["walls"]
                    print(f"  {name:<10} {medians[name]:>9.3f} {min(walls):>8.3f} "
                          f"{max(walls):>8.3f} {result['lines']:>7}")
                for name in wines:
                    if results[name]["lines"] != results["linux"]["lines"]:
                        print(f"  note: {name} and linux listed different numbers of files")
                    summary.append((tree, label, name, medians[name] / medians["linux"]))
    finally:
        for build in builds:
            subprocess.run([str(SESSION), "stop", build], stdout=subprocess.DEVNULL)

    print("\nSummary (ratio of median wall times, Wine to Linux)")
    for tree, label, name, ratio in summary:
        print(f"  {tree:<20} {label:<7} {name:<10} {ratio:>6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
