#!/usr/bin/env python3
"""Times varimo-cli against `rg -L -j1 -F -f` with 10, 100 and 1,000 terms.

Usage: python3 bench/many_terms.py [--cli PATH] [--cli-args "ARGS"]
           [--rounds N] [--files N] [--size N]

Builds a tree of many small text files under /tmp (removed afterwards) and
searches it for terms of the form `zq` + 8 random letters, which occur in none
of the files, so every tool reads every byte of every file. Each search runs as
`tool ... | cat > /dev/null`, the tools alternating, after one untimed warm-up
run of each; prints the medians and their ratio. varimo-cli runs with its
default threads; --cli-args passes options to it (e.g. --cli-args="-j 1").
A report, not a test: it exits 0 whatever the figures are.
"""
import argparse
import os
import random
import shlex
import shutil
import statistics
import string
import sys
import tempfile
from pathlib import Path

from compare_with_peers import DEFAULT_CLI, print_machine, run_piped, varimo_refusal

TERM_COUNTS = (10, 100, 1000)
FILES_PER_FOLDER = 1000


def make_text(rng, size):
    """Words of lower-case letters with blanks, line ends and a little
    punctuation, roughly like prose or source; never holds `zq`."""
    letters = "etaoinsrhldcumfpgwybvkxjqz"
    weights = [26 - i for i in range(len(letters))]
    words = ["".join(rng.choices(letters, weights, k=rng.randint(2, 9))) for _ in range(5000)]
    pieces = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(words, k=rng.randint(3, 14))) + rng.choice(".,;:)}")
        pieces.append(line)
        length += len(line) + 1
    return "\n".join(pieces).replace("zq", "qz").encode()


def make_tree(root, files, mean_size, rng):
    """`files` files of mean_size/2 to 3*mean_size/2 bytes, cut from one long text."""
    text = make_text(rng, 4 << 20)
    for i in range(files):
        folder = root / f"d{i // FILES_PER_FOLDER:03}"
        if i % FILES_PER_FOLDER == 0:
            folder.mkdir()
        size = rng.randint(mean_size // 2, mean_size * 3 // 2)
        start = rng.randrange(len(text) - size)
        (folder / f"f{i:06}.txt").write_bytes(text[start:start + size])


def make_terms(rng, count):
    return ["zq" + "".join(rng.choices(string.ascii_lowercase, k=8)) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=str(DEFAULT_CLI), help="varimo-cli to time")
    parser.add_argument("--cli-args", default="", metavar="ARGS",
                        help='options for every varimo-cli run, one text (--cli-args="-j 1")')
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each tool")
    parser.add_argument("--files", type=int, default=100_000, help="files in the tree")
    parser.add_argument("--size", type=int, default=2600, help="mean file size in bytes")
    args = parser.parse_args()
    cli = str(Path(args.cli).resolve())
    if not os.access(cli, os.X_OK):
        print(f"many_terms.py: cannot run {cli}", file=sys.stderr)
        return 2
    varimo_cli = [cli] + shlex.split(args.cli_args)
    refusal = varimo_refusal(varimo_cli)
    if refusal is not None:
        print(f"many_terms.py: {shlex.join(varimo_cli)} cannot search: {refusal}",
              file=sys.stderr)
        return 2
    have_rg = shutil.which("rg") is not None

    if have_rg:
        print_machine(cli)
    print(f"varimo: {shlex.join(varimo_cli)}")
    rng = random.Random(1)
    with tempfile.TemporaryDirectory(prefix="varimo-many-terms-", dir="/tmp") as scratch:
        tree = Path(scratch) / "tree"
        tree.mkdir()
        make_tree(tree, args.files, args.size, rng)
        total = sum(f.stat().st_size for f in tree.rglob("*") if f.is_file())
        print(f"Tree: {args.files} files, {total / 1e6:.0f} MB; rounds: {args.rounds} timed "
              "after one warm-up run of each tool, alternating")
        rss_file = os.path.join(scratch, "rss")
        print(f"\n  {'terms':>5} {'varimo s':>9} {'rg s':>7} {'varimo/rg -j1':>13} {'lines':>6}")
        for count in TERM_COUNTS:
            terms = make_terms(rng, count)
            terms_file = Path(scratch) / f"terms{count}"
            terms_file.write_text("\n".join(terms) + "\n")
            commands = {"varimo": varimo_cli + [";".join(terms), "", str(tree)]}
            if have_rg:
                commands["rg"] = ["rg", "-L", "-j1", "-uuu", "-i", "-F", "-n", "-m1",
                                  "-f", str(terms_file), str(tree)]
            walls = {name: [] for name in commands}
            lines = sum(run_piped(c, rss_file, count_lines=True)[2] for c in commands.values())
            for _ in range(args.rounds):
                for name, command in commands.items():
                    walls[name].append(run_piped(command, rss_file)[0])
            varimo = statistics.median(walls["varimo"])
            if have_rg:
                rg = statistics.median(walls["rg"])
                print(f"  {count:>5} {varimo:>9.3f} {rg:>7.3f} {varimo / rg:>13.2f} {lines:>6}")
            else:
                print(f"  {count:>5} {varimo:>9.3f} {'-':>7} {'-':>13} {lines:>6}")
    print("\n'lines' is the rows all tools printed in their warm-up runs: 0, as no term occurs.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
