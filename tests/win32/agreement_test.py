#!/usr/bin/python3
"""The two builds agree: on the same tree, varimo-cli.exe under Wine, whose
ANSI code page is 1252, and the Linux varimo-cli list the same files with the
same line numbers, for ASCII terms and for terms with umlauts alike: files in
UTF-8, in Windows-1252 and in UTF-16 of either byte order. Walk orders differ,
so rows are compared as sets.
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
    "latin1/übel.txt": "x\ny\nÜBEL, 5 €\n".encode("cp1252"),
    "latin1/polnisch.txt": "L?d?\nŁódź\n".encode("cp1252", "replace"),
    # As PowerShell 5 and Notepad write them.
    "utf16/procs.txt": "\ufeffName\r\nFehler bei der Größe\r\nfoo\r\n".encode("utf-16-le"),
    "utf16/be.log": "\ufeffa\nb\x00Übung 😀\rŁódź bar\n".encode("utf-16-be"),
    "utf16/odd.txt": "\ufeffx\r\nfo\ud800o\n".encode("utf-16-le", "surrogatepass") + b"z",
}

ASCII_QUERIES = [
    ("foo", ""), ("FOO;bar", "txt;log"), ("bar;baz", ""), (" foo", ""), ("o\n", ""),
    ("foo", "TXT"), ("zzz", ""), ("fo", "md"),
]
UMLAUT_QUERIES = [("größe", ""), ("GRÖßE;übung", ""), ("zählt", "txt"), ("łódź", ""), ("übel;€", ""),
                  ("😀", ""), ("fehler", "txt")]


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

    def test_umlaut_terms_give_the_same_rows(self):
        for terms, types in UMLAUT_QUERIES:
            with self.subTest(terms=terms, types=types):
                (linux_code, linux), (windows_code, windows) = self.search_both(
                    terms, types, self.root)
                self.assertEqual(windows, linux)
                self.assertEqual(windows_code, linux_code)

    def test_old_and_utf16_files_are_found_on_both(self):
        (_, linux), (_, windows) = self.search_both("größe;übel;übung", "", self.root)
        for name, line in (("Größe/windows1252.txt", b"2"), ("latin1/übel.txt", b"3"),
                           ("utf16/procs.txt", b"2"), ("utf16/be.log", b"3")):
            row = (os.path.join(self.root, name).encode(), line)
            self.assertIn(row, linux)
            self.assertIn(row, windows)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    LINUX_CLI = sys.argv.pop(1) if len(sys.argv) > 1 else ""
    if not LINUX_CLI:
        print("SKIPPED: the Linux varimo-cli is not known; configure this build with "
              "-DVARIMO_LINUX_CLI=/path/to/build/varimo-cli")
        sys.exit(SKIPPED)
    exit_skipped_unless_session_runs(BUILD_DIR)
    unittest.main(verbosity=2)
