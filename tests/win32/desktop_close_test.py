#!/usr/bin/python3
# End-to-end on Windows: the real varimo.exe under Wine, in the test run's Wine session, typed
# into as a user would, asked by its window to close during a running search, ends within a
# bounded time with exit code 0 and changes nothing in the searched tree. With --dead-share, the
# search runs on a stand-in network share whose file never answers, and the program ends while
# the share still holds the read (skipped, exit 77, where FUSE cannot be mounted).
# Usage: desktop_close_test.py [--dead-share] BUILD_DIR VARIMO_EXE

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
# The Linux test's fixture, X close request and waits serve here too.
from desktop_close_test import (close_mid_search, close_on_dead_share, fail,  # noqa: E402
                                make_fixture, make_share_fixture, snapshot)
from wine_cli import exit_skipped_unless_session_runs  # noqa: E402

SESSION = os.path.join(HERE, "wine_session.sh")


def session_env(build_dir):
    output = subprocess.run([SESSION, "env", build_dir], check=True, stdout=subprocess.PIPE,
                            text=True).stdout
    env = dict(os.environ)
    env.update(line.split("=", 1) for line in output.splitlines() if "=" in line)
    return env


def windows_path(path):
    """Wine shows the Linux file system as drive Z:."""
    return "Z:" + path.replace("/", "\\")


def main():
    dead_share = sys.argv[1] == "--dead-share"
    if dead_share:
        del sys.argv[1]
    build_dir, varimo_exe = sys.argv[1], os.path.abspath(sys.argv[2])
    exit_skipped_unless_session_runs(build_dir)
    env = session_env(build_dir)
    if not env.get("DISPLAY"):
        fail("the Wine session has no display; run the wine_start test first")
    varimo = None
    try:
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.realpath(temp)
            if dead_share:
                sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
                from share_standin import ShareUnavailable
                make_share_fixture(root)
                varimo = subprocess.Popen([SESSION, "run", build_dir, varimo_exe], env=env)
                try:
                    close_on_dead_share(varimo, env, root, windows_path)
                except ShareUnavailable as reason:
                    print("SKIPPED: %s" % reason)
                    sys.exit(77)
                return
            endless = make_fixture(root)
            before = snapshot(root)
            # `wine` becomes the Windows process itself, so its pid is the one whose open
            # files show the search's progress.
            varimo = subprocess.Popen([SESSION, "run", build_dir, varimo_exe], env=env)
            close_mid_search("varimo.exe", varimo, env, windows_path(root), root, endless, before)
    finally:
        if varimo and varimo.poll() is None:
            varimo.kill()
            varimo.wait()
    print("PASS: varimo.exe, closed during a search, ended with exit code 0")


if __name__ == "__main__":
    main()
