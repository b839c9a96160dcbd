"""Runs varimo-cli.exe in the Wine session of a build folder, for the Windows
tests written in Python: the program's bytes on stdout and stderr, its exit
code, and Linux paths in the form Wine shows them (drive Z:)."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = os.path.join(HERE, "wine_session.sh")


# ctest's SKIP_RETURN_CODE for the Windows tests.
SKIPPED = 77


def exit_skipped_unless_session_runs(build_dir):
    """Ends the test as skipped, with the session's reason, where this machine
    cannot run the build's programs (a 32-bit build without 32-bit support)."""
    check = subprocess.run([SESSION, "check", build_dir], stderr=subprocess.PIPE, text=True)
    if check.returncode == SKIPPED:
        print(check.stderr.strip())
        sys.exit(SKIPPED)
    check.check_returncode()


def windows_path(linux_path):
    return "Z:" + linux_path.replace("/", "\\")


def run_cli(build_dir, arguments, **popen):
    """Starts varimo-cli.exe; answers the Popen, whose pid is the program's own."""
    return subprocess.Popen(
        [SESSION, "run", build_dir, os.path.join(build_dir, "varimo-cli.exe"), *arguments],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, **popen)


def cli(build_dir, arguments, timeout=120):
    """Runs varimo-cli.exe to its end: (exit code, stdout bytes, stderr bytes)."""
    process = run_cli(build_dir, arguments)
    out, err = process.communicate(timeout=timeout)
    return process.returncode, out, err
