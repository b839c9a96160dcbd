#!/usr/bin/env python3
"""A stand-in for a network share: a read-only FUSE mirror of a folder whose
calls cost a round trip each, and some of which never answer until released.

Usage: python3 bench/share_standin.py SOURCE MOUNT [--delay-ms MS]
           [--never-answer GLOB ...] [--only-reads-hang] [--cache-s S]
It stays in the foreground until MOUNT is unmounted (fusermount3 -u MOUNT).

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
/dev/fuse, no permission, no fusepy or libfuse); a test turns it into a skip.
"""
import argparse
import errno
import fnmatch
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The interpreter the mount runs under when this one lacks fusepy: Debian's
# python3-fusepy is installed for the system's Python only.
SYSTEM_PYTHON = "/usr/bin/python3"
MOUNT_WAIT_S = 15
END_WAIT_S = 10
PROBE = ("import importlib, sys\n"
         "for name in ('fuse', 'fusepy'):\n"
         "    try:\n"
         "        module = importlib.import_module(name)\n"
         "    except ImportError:\n"
         "        continue\n"
         "    except OSError as error:\n"
         "        sys.exit(f'fusepy cannot load libfuse: {error}')\n"
         "    if hasattr(module, 'FUSE') and hasattr(module, 'Operations'):\n"
         "        sys.exit(0)\n"
         "sys.exit('no fusepy (Debian package python3-fusepy)')\n")


class ShareUnavailable(Exception):
    """FUSE cannot be mounted here; the text says why."""


def load_fusepy():
    """fusepy's module: named fuse when installed by pip, fusepy by Debian."""
    import importlib
    for name in ("fuse", "fusepy"):
        try:
            module = importlib.import_module(name)
        except ImportError:
            continue
        if hasattr(module, "FUSE") and hasattr(module, "Operations"):
            return module
    raise ImportError("no fusepy (Debian package python3-fusepy)")


def mirror_class(fusepy):
    """The file system, built on the fusepy found at run time."""

    class Mirror(fusepy.Operations):
        def __init__(self, source, delay_s, never_answer, only_reads_hang=False):
            self.source = os.path.realpath(source)
            self.delay_s = delay_s
            self.never_answer = never_answer
            self.only_reads_hang = only_reads_hang
            self.released = threading.Event()
            self.counts = {}
            self.lock = threading.Lock()

        def real(self, path):
            return self.source + path

        def charge(self, kind):
            with self.lock:
                self.counts[kind] = self.counts.get(kind, 0) + 1
            if self.delay_s:
                time.sleep(self.delay_s)

        def hold_if_stuck(self, path, call="read"):
            name = os.path.basename(path)
            if self.only_reads_hang and call != "read":
                return
            if self.released.is_set() or not any(
                    fnmatch.fnmatchcase(name, glob) for glob in self.never_answer):
                return
            say(f"stuck {path}")
            self.released.wait()

        def take_counts(self):
            with self.lock:
                counts, self.counts = self.counts, {}
            return counts

        def getattr(self, path, fh=None):
            self.charge("getattr")
            try:
                info = os.lstat(self.real(path))
            except OSError as error:
                raise fusepy.FuseOSError(error.errno)
            return {key: getattr(info, key) for key in (
                "st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime",
                "st_ctime")}

        def readlink(self, path):
            self.charge("readlink")
            return os.readlink(self.real(path))

        def open(self, path, flags):
            if flags & (os.O_WRONLY | os.O_RDWR | os.O_TRUNC | os.O_APPEND):
                raise fusepy.FuseOSError(errno.EROFS)
            self.hold_if_stuck(path, "open")
            self.charge("open")
            return os.open(self.real(path), os.O_RDONLY | os.O_CLOEXEC)

        def read(self, path, size, offset, fh):
            self.hold_if_stuck(path)
            self.charge("read")
            return os.pread(fh, size, offset)

        def release(self, path, fh):
            self.charge("release")
            os.close(fh)
            return 0

        def opendir(self, path):
            self.hold_if_stuck(path, "list")
            self.charge("opendir")
            if not os.path.isdir(self.real(path)):
                raise fusepy.FuseOSError(errno.ENOTDIR)
            return 0

        def readdir(self, path, fh):
            self.hold_if_stuck(path, "list")
            self.charge("readdir")
            return [".", ".."] + os.listdir(self.real(path))

        def releasedir(self, path, fh):
            self.charge("releasedir")
            return 0

        def statfs(self, path):
            info = os.statvfs(self.real(path))
            return {key: getattr(info, key) for key in (
                "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")}

    return Mirror


SAY_LOCK = threading.Lock()


def say(line):
    with SAY_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def serve_signals(mirror):
    """SIGUSR1 releases the blocked calls, SIGUSR2 prints and resets the
    counts. The signals are blocked in every thread and taken here: the main
    thread sits in libfuse's loop, where a Python handler would never run."""
    while True:
        number = signal.sigwait({signal.SIGUSR1, signal.SIGUSR2})
        if number == signal.SIGUSR1:
            mirror.released.set()
            say("released")
        else:
            say("calls " + json.dumps(mirror.take_counts(), sort_keys=True))


def serve(args):
    fusepy = load_fusepy()
    mirror = mirror_class(fusepy)(args.source, args.delay_ms / 1000, args.never_answer,
                                  args.only_reads_hang)
    # Before libfuse starts its threads, so that they inherit the mask.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGUSR2})
    threading.Thread(target=serve_signals, args=(mirror,), daemon=True).start()
    fusepy.FUSE(mirror, args.mount, foreground=True, nothreads=False, ro=True,
                fsname="share_standin", attr_timeout=args.cache_s,
                entry_timeout=args.cache_s, negative_timeout=args.cache_s,
                max_background=128, congestion_threshold=96)


def fusepy_interpreter():
    """A Python that imports fusepy, or ShareUnavailable with the reason."""
    reason = "no fusepy (Debian package python3-fusepy)"
    for python in dict.fromkeys((sys.executable, SYSTEM_PYTHON)):
        if not python or not os.access(python, os.X_OK):
            continue
        probe = subprocess.run([python, "-c", PROBE], capture_output=True, text=True)
        if probe.returncode == 0:
            return python
        reason = probe.stderr.strip().splitlines()[-1] if probe.stderr.strip() else reason
    raise ShareUnavailable(reason)


def check_fuse_device():
    if not os.path.exists("/dev/fuse"):
        raise ShareUnavailable("no /dev/fuse (FUSE is not available in this system)")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        raise ShareUnavailable("no permission to open /dev/fuse")
    if os.geteuid() != 0 and shutil.which("fusermount") is None:
        raise ShareUnavailable("not root, and no fusermount to mount as a user")


class ShareStandin:
    """Mounts the stand-in in a child process for the time of a with block."""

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
        python = fusepy_interpreter()
        if not os.path.isdir(self.source):
            raise ShareUnavailable(f"no such folder: {self.source}")
        if self._own_mount:
            self.mount = tempfile.mkdtemp(prefix="share_standin-")
        command = [python, os.path.abspath(__file__), self.source, self.mount,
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="the folder to mirror")
    parser.add_argument("mount", help="an empty folder to mount the mirror on")
    parser.add_argument("--delay-ms", type=float, default=0.0,
                        help="the round trip of each charged call (default 0)")
    parser.add_argument("--only-reads-hang", action="store_true")
    parser.add_argument("--never-answer", action="append", default=[], metavar="GLOB",
                        help="names whose open, read or listing blocks until SIGUSR1")
    parser.add_argument("--cache-s", type=float, default=1.0,
                        help="seconds the kernel keeps names and attributes (default 1)")
    args = parser.parse_args()
    if args.delay_ms < 0 or args.cache_s < 0:
        parser.error("--delay-ms and --cache-s must not be negative")
    serve(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
