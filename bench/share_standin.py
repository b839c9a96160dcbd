#!/usr/bin/env python3
"""A stand-in for a network share: a read-only FUSE mirror of a folder whose
calls cost a round trip each, and some of which never answer until released.

Usage: python3 bench/share_standin.py SOURCE MOUNT [--delay-ms MS]
           [--never-answer GLOB ...] [--only-reads-hang] [--cache-s S]
           [--calls-in-flight N]
It stays in the foreground until MOUNT is unmounted (fusermount3 -u MOUNT).

The file system itself is bench/share_standin.c (libfuse3, Debian's
libfuse3-dev), which this script compiles once per version of its source into
a cache folder and starts. It answers up to --calls-in-flight calls at once
(default 256), each on a thread of its own, so that the round trip, not the
stand-in, sets the pace, as on a file server; it ends with the process that
started it, and its mount with it.

What costs a round trip (--delay-ms, slept by the FUSE thread that serves the
call, so calls on other threads overlap their delays, as a share keeps many
requests in flight): the calls an SMB, NFS or SFTP client sends to the server.
  getattr    the kernel's lookup of a name and its stat: the client asks the
             server for each file the walk met in a listing (the listing
             brings no attributes here, as no readdirplus is offered)
  open       SMB CREATE, NFSv4 OPEN, SFTP OPEN
  read       one per read request of the kernel (up to 128 KiB; a small file
             is one); a read at the end of the file is answered by the kernel
             from the size it knows, as a share's client does
  opendir    the open of the folder, readdir its listing (one request: the
             whole folder comes back at once)
  release,   the close of a file or folder; the kernel sends it after close()
  releasedir has returned, so it holds a thread but no caller, as a client
             that does not wait for the answer of a close
  readlink   the target of a link
Not charged: statfs, access, flush (nothing to write back).

--never-answer GLOB (repeatable): opening or reading a file whose name
matches GLOB (fnmatch on the last part of the path, e.g. '*stuck*'), or
opening or listing such a folder, blocks until released; the file's getattr
answers, so a walk sees it and then hangs on it, as on a share that stops
answering. SIGUSR1 to this process releases every blocked call; from then on
those names answer normally. Each call that starts to block prints
"stuck PATH" on stdout, so a test can wait for that state; SIGUSR2 prints
"calls {JSON}", the charged calls by kind since the last SIGUSR2, and starts
counting anew. With --only-reads-hang a matching file opens and only its
reads block, and folders answer: under Wine the wineserver itself opens files
and folders, and a blocked open there holds every program of the session,
while a program's reads are made by its own thread.

Kernel caching: names and attributes are kept --cache-s seconds (default 1,
the attribute cache of Linux's SMB client, actimeo=1), so a walk pays one
lookup per file, and its stat after the open and the revalidation of the
folders of a path within a second cost nothing, as on a share; a run that
starts a second after the last one pays every lookup again (0 charges every
question of the kernel, also the folders of every path, which a share's
client does not). Listings are never cached (no cache_readdir): a second
listing costs opendir and readdir again, as on an SMB share without a
directory lease. File contents are not kept from one open to the next (no
kernel_cache), so every open reads again, but within an open the kernel's
page cache and readahead work (no direct_io), as in a share's client. Up to
128 background requests (readahead, releases) are in flight, not the kernel's
12, since a share's client keeps that many outstanding.

From Python (bench and test scripts import this file):
    with ShareStandin(source, delay_ms=5, never_answer=["*stuck*"]) as share:
        run_something(share.mount)      # the mounted mirror
        share.wait_for_stuck(10)        # the path of the first blocked call
        share.release()                 # blocked calls return
        share.take_counts()             # {"getattr": n, ...} since last time
ShareUnavailable, with the reason, when FUSE cannot be mounted here (no
/dev/fuse, no permission, no C compiler or libfuse3-dev); a test turns it into
a skip.
"""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "share_standin.c")
MOUNT_WAIT_S = 15
END_WAIT_S = 10


class ShareUnavailable(Exception):
    """FUSE cannot be mounted here; the text says why."""


def standin_program():
    """The compiled stand-in, built once per version of its source; or
    ShareUnavailable with the reason."""
    with open(SOURCE_FILE, "rb") as source:
        version = hashlib.sha256(source.read()).hexdigest()[:16]
    program = os.path.join(tempfile.gettempdir(), f"varimo-share-standin-{os.getuid()}",
                           f"share_standin-{version}")
    if os.access(program, os.X_OK):
        return program
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        raise ShareUnavailable("no C compiler to build bench/share_standin.c")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True,
                           text=True) if shutil.which("pkg-config") else None
    if flags is None or flags.returncode != 0:
        raise ShareUnavailable("no libfuse3 (Debian package libfuse3-dev) to build "
                               "bench/share_standin.c")
    os.makedirs(os.path.dirname(program), exist_ok=True)
    # Built beside and renamed, so that two tests building at once both find
    # a whole program.
    partial = f"{program}.{os.getpid()}"
    built = subprocess.run([compiler, "-O2", "-o", partial, SOURCE_FILE] + flags.stdout.split(),
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise ShareUnavailable("bench/share_standin.c does not build: "
                               + (built.stderr.strip().splitlines() or ["?"])[-1])
    os.replace(partial, program)
    return program


def check_fuse_device():
    if not os.path.exists("/dev/fuse"):
        raise ShareUnavailable("no /dev/fuse (FUSE is not available in this system)")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        raise ShareUnavailable("no permission to open /dev/fuse")
    if os.geteuid() != 0 and shutil.which("fusermount3") is None:
        raise ShareUnavailable("not root, and no fusermount3 to mount as a user")


class ShareStandin:
    """Mounts the stand-in in a child process for the time of a with block.
    The kernel ends that process when the thread that entered the block ends,
    so enter it on a thread that outlives the block (the main thread)."""

    def __init__(self, source, delay_ms=0.0, never_answer=(), mount=None, cache_s=1.0,
                 only_reads_hang=False):
        self.only_reads_hang = only_reads_hang
        self.source = os.path.realpath(source)
        self.delay_ms = delay_ms
        self.never_answer = list(never_answer)
        self.cache_s = cache_s
        self.mount = mount
        self._own_mount = mount is None
        self._process = None
        self._lines = []
        self._seen = threading.Condition()

    def __enter__(self):
        check_fuse_device()
        program = standin_program()
        if not os.path.isdir(self.source):
            raise ShareUnavailable(f"no such folder: {self.source}")
        if self._own_mount:
            self.mount = tempfile.mkdtemp(prefix="share_standin-")
        command = [program, self.source, self.mount,
                   "--delay-ms", str(self.delay_ms), "--cache-s", str(self.cache_s)]
        for glob in self.never_answer:
            command += ["--never-answer", glob]
        if self.only_reads_hang:
            command.append("--only-reads-hang")
        self._errors = tempfile.TemporaryFile()
        self._process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._errors,
                                         stdin=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read_lines, daemon=True).start()
        deadline = time.monotonic() + MOUNT_WAIT_S
        while not os.path.ismount(self.mount):
            if self._process.poll() is not None or time.monotonic() > deadline:
                reason = self._error_text() or "the mount did not appear"
                self._end()
                raise ShareUnavailable(f"FUSE mount failed: {reason}")
            time.sleep(0.02)
        return self

    def __exit__(self, *exc):
        self._end()
        return False

    def _read_lines(self):
        for line in self._process.stdout:
            with self._seen:
                self._lines.append(line.rstrip("\n"))
                self._seen.notify_all()

    def _error_text(self):
        self._errors.seek(0)
        lines = self._errors.read().decode(errors="replace").strip().splitlines()
        return lines[-1] if lines else ""

    def _wait_line(self, prefix, start, timeout):
        """The first line from index `start` on that begins with prefix."""
        deadline = time.monotonic() + timeout
        with self._seen:
            while True:
                for line in self._lines[start:]:
                    if line.startswith(prefix):
                        return line[len(prefix):]
                left = deadline - time.monotonic()
                if left <= 0 or self._process.poll() is not None:
                    raise TimeoutError(f"share_standin printed no '{prefix.strip()}' line")
                self._seen.wait(left)

    def wait_for_stuck(self, timeout):
        """The path (inside the mount) of the first call that blocked."""
        return self._wait_line("stuck ", 0, timeout)

    def release(self):
        """Lets every blocked call return; the names answer from now on."""
        if self._process is not None and self._process.poll() is None:
            self._process.send_signal(signal.SIGUSR1)

    def take_counts(self, timeout=10):
        """The charged calls by kind since the last time, e.g. {"open": 3}."""
        with self._seen:
            start = len(self._lines)
        self._process.send_signal(signal.SIGUSR2)
        return json.loads(self._wait_line("calls ", start, timeout))

    def _end(self):
        if self._process is None:
            return
        self.release()
        if os.path.ismount(self.mount):
            # Busy while a program still has a file open in it: then lazily.
            if subprocess.run(["fusermount3", "-u", self.mount],
                              capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", self.mount], capture_output=True)
        try:
            self._process.wait(END_WAIT_S)
        except subprocess.TimeoutExpired:
            self._process.terminate()
            try:
                self._process.wait(END_WAIT_S)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process = None
        self._errors.close()
        if self._own_mount and not os.path.ismount(self.mount):
            os.rmdir(self.mount)


def main():
    """Builds the stand-in and runs it in this process's place with the same
    arguments (see the usage above)."""
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0 if len(sys.argv) > 1 else 2
    try:
        check_fuse_device()
        program = standin_program()
    except ShareUnavailable as reason:
        print(f"share_standin: {reason}", file=sys.stderr)
        return 2
    os.execv(program, [program] + sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
