#!/usr/bin/python3
"""The 32-bit programs under qemu-i386, on every machine: where the kernel runs
32-bit programs the test run's session runs them natively, and this route
would go untested until a machine without that support met it broken. So
this test has a session of its own, forced onto the emulator
(VARIMO_WINE32_ROUTE=emulated, VARIMO_WINE_SESSION, both set by ctest):
varimo-cli.exe lists a tree's files and exits as it does natively, and a
32-bit program's children, 32-bit and 64-bit, start and give their exit codes
back (Wine starts each through the session's loader, so a child started
natively would fail here). varimo.exe runs in the same session as a test of
its own.
Usage: emulated_route_test.py BUILD_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_cli import SESSION, cli, windows_path

BUILD_DIR = None


class EmulatedRouteTest(unittest.TestCase):
    def test_the_session_runs_the_32_bit_loader_under_the_emulator(self):
        report = subprocess.run([SESSION, "report", BUILD_DIR], check=True, capture_output=True,
                                text=True).stdout
        self.assertIn("(win32 build): emulated under qemu-i386 ", report)

    def test_varimo_cli_lists_the_files_and_exits_as_natively(self):
        root = tempfile.mkdtemp(prefix="varimo-emulated-")
        try:
            files = {"a.txt": b"x\nNadel\n", "sub/b.log": "Größe nadel\n".encode(),
                     "c.txt": b"no match\n"}
            for name, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "wb") as out:
                    out.write(content)
            win = windows_path(root)
            code, out, err = cli(BUILD_DIR, ["nadel", "", win], timeout=300)
            self.assertEqual(code, 0, err)
            self.assertEqual(sorted(out.splitlines()),
                             [(win + "\\a.txt\t2").encode(), (win + "\\sub\\b.log\t1").encode()])
            self.assertEqual(err.decode().rstrip("\r\n").split("\r\n")[-1],
                             "2 Dateien mit Übereinstimmungen!")
            self.assertEqual(cli(BUILD_DIR, ["heu", "", win], timeout=300)[0], 1)
        finally:
            shutil.rmtree(root)

    def test_a_32_bit_program_starts_32_and_64_bit_children(self):
        # The 32-bit cmd.exe of the prefix starts a 32-bit cmd.exe, and the
        # 64-bit one through the folder that WOW64 leaves unredirected.
        cases = [("a 32-bit child", "cmd /c exit 5", 5),
                 ("a 64-bit child", "C:\\windows\\sysnative\\cmd.exe /c exit 7", 7)]
        for meaning, child, code in cases:
            with self.subTest(meaning):
                done = subprocess.run([SESSION, "run", BUILD_DIR, "cmd", "/c", child],
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertEqual(done.returncode, code, done.stderr)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
