#!/usr/bin/python3
"""The two builds agree: on the same tree, varimo-cli.exe under Wine and the
Linux varimo-cli list the same files with the same line numbers for ASCII
terms; for terms with umlauts Windows lists every file that Linux lists, at
the same or an earlier line, and more where a file is written in the ANSI code
page. Walk orders differ, so rows are compared as sets.
Usage: agreement_test.py BUILD_DIR LINUX_VARIMO_CLI"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_cli import SKIPPED, cli, exit_skipped_unless_session_runs

BUILD_DIR = None
LINUX_CLI = None

# name: bytes. Line ends of every kind, NUL, a term across a line end, a term
# late in a long file, umlauts in UTF-8 and in Windows-1252, names with them.
FILES = {
    "a.txt": b"one\ntwo foo\nthree\n",
    "b.log": b"FOO\r\nbar\r\n",
    "c.txt": b"x\ry\rFoO\r",
    "d.txt": b"fo\no\nfo\0o\nbar baz\n",
    "e.dat": b"\x00\x01\x02 binary foo\xff\n",
    "long.txt": b"filler line\n" * 20000 + b"late foo\n",
    "sub/deeper/f.TXT": b"\n\n\nfoo at four\n",
    "sub/g": b"no extension, bar\n",
    "sub/empty.txt": b"",
    "Größe/utf8.txt": "x\nDie Größe zählt\n".encode(),
    "Größe/windows1252.txt": "GRÖSSE\nDie Größe zählt\n".encode("cp1252"),
    "Größe/capitals.txt": "x\ny\nDIE GRÖßE\n".encode(),
    "übung.md": "Übung macht den Meister\nfoo\n".encode(),
    "polnisch.txt": "x\nŁódź\n".encode(),
}

ASCII_QUERIES = [
    ("foo", ""), ("FOO;bar", "txt;log"), ("bar;baz", ""), (" foo", ""), ("o\n", ""),
    ("foo", "TXT"), ("zzz", ""), ("fo", "md"),
]
UMLAUT_QUERIES = [("größe", ""), ("GRÖßE;übung", ""), ("zählt", "txt"), ("łódź", "")]


def linux_rows(arguments):
    run = subprocess.run([LINUX_CLI, *arguments], capture_output=True, timeout=300)
    return run.returncode, {tuple(row.split(b"\t")) for row in run.stdout.splitlines()}


def windows_rows(arguments):
    """The rows of varimo-cli.exe, their paths turned back into Linux paths."""
    code, out, _ = cli(BUILD_DIR, arguments, timeout=300)
    rows = set()
    for row in out.splitlines():
        path, line = row.split(b"\t")
        assert path.startswith(b"Z:"), path
        rows.add((path[2:].replace(b"\\", b"/"), line))
    return code, rows


class AgreementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="varimo-agree-")
        for name, content in FILES.items():
            path = os.path.join(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def search_both(self, terms, types, root):
        linux = linux_rows([terms, types, root])
        windows = windows_rows([terms, types, "Z:" + root.replace("/", "\\")])
        return linux, windows

    def test_ascii_terms_give_the_same_rows(self):
        for terms, types in ASCII_QUERIES:
            with self.subTest(terms=terms, types=types):
                (linux_code, linux), (windows_code, windows) = self.search_both(
                    terms, types, self.root)
                self.assertEqual(windows, linux)
                self.assertEqual(windows_code, linux_code)

    def test_ascii_terms_on_a_real_tree(self):
        (_, linux), (_, windows) = self.search_both("size_t;include", "h", "/usr/include")
        self.assertGreater(len(linux), 100)
        self.assertEqual(windows, linux)

    def test_umlaut_terms_find_at_least_what_linux_finds(self):
        for terms, types in UMLAUT_QUERIES:
            with self.subTest(terms=terms, types=types):
                (_, linux), (_, windows) = self.search_both(terms, types, self.root)
                windows_lines = dict(windows)
                for path, line in linux:
                    self.assertIn(path, windows_lines)
                    self.assertLessEqual(int(windows_lines[path]), int(line), path)

    def test_a_windows_1252_file_is_found_on_windows_only(self):
        (_, linux), (_, windows) = self.search_both("größe", "", self.root)
        ansi_file = (os.path.join(self.root, "Größe/windows1252.txt").encode(), b"2")
        self.assertIn(ansi_file, windows)
        self.assertNotIn(ansi_file, linux)
        self.assertEqual(windows - {ansi_file}, linux)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    LINUX_CLI = sys.argv.pop(1) if len(sys.argv) > 1 else ""
    if not LINUX_CLI:
        print("SKIPPED: the Linux varimo-cli is not known; configure this build with "
              "-DVARIMO_LINUX_CLI=/path/to/build/varimo-cli")
        sys.exit(SKIPPED)
    exit_skipped_unless_session_runs(BUILD_DIR)
    unittest.main(verbosity=2)
