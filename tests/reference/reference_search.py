#!/usr/bin/python3
# Oracle for varimo-cli: a deliberately plain Python model of query, text rules, line reader,
# directory walk and search run, written apart from the C++ code and working on raw bytes, except
# that files with a UTF-16 byte-order mark are decoded by Python's codec.
# Import it (search(), make_query(), ...) or run it like `varimo-cli [-0|--null] [--] TERMS TYPES PATH`.

import os
import re
import stat
import sys

# Every line end in one pattern; CR LF comes first so that it counts as one line end.
LINE_END = re.compile(rb"\r\n|[\r\n\x00]")
# Lines never hold these bytes, so a term that holds one can never match.
LINE_END_BYTES = b"\r\n\x00"
# Files up to this size are read whole; bigger ones are streamed in chunks of STREAM_CHUNK.
WHOLE_READ_LIMIT = 64 << 20
STREAM_CHUNK = 8 << 20
# An ä typed in UTF-8 is 0xC3 0xA4 and its capital 0xC3 0x84; folding the trailing byte of
# such a pair (and nothing else above 0x7F) keeps ä and Ä together without touching other scripts.
UTF8_LATIN1_LOWER = re.compile(rb"\xc3[\xa0-\xbf]")
# The byte table of Windows-1252: a-z and 0xE0-0xFF lose 0x20.
WINDOWS_1252_FOLD = bytes(b - 0x20 if 0x61 <= b <= 0x7A or b >= 0xE0 else b for b in range(256))
# Windows gives the five bytes of Windows-1252 that hold no character the C1 control of the same
# number; Python's codec leaves them out.
WINDOWS_1252_C1 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
UTF16_MARKS = {b"\xff\xfe": "utf-16-le", b"\xfe\xff": "utf-16-be"}
LONE_SURROGATE = re.compile("[\ud800-\udfff]")
# How a term's form is folded, and so the file's bytes where it is looked for.
UTF8, WINDOWS_1252 = "UTF-8", "Windows-1252"
COUNT_TEXT = " Dateien mit Übereinstimmungen!"


class SearchRefused(Exception):
    """The CLI would refuse this query with exit code 2."""

    def __init__(self, message, errno=None):
        super().__init__(message)
        self.errno = errno


def fold_case(text):
    upper_ascii = text.upper()  # bytes.upper() changes a-z only
    return UTF8_LATIN1_LOWER.sub(lambda m: bytes((0xC3, m.group()[1] - 0x20)), upper_ascii)


def fold_windows_1252(text):
    return text.translate(WINDOWS_1252_FOLD)


def windows_1252_form(term):
    """The term in Windows-1252, or None when it is not UTF-8 or holds a character that Windows-1252
    has no byte for."""
    try:
        characters = term.decode("utf-8")
    except UnicodeDecodeError:
        return None
    form = bytearray()
    for character in characters:
        if ord(character) in WINDOWS_1252_C1:
            form.append(ord(character))
            continue
        try:
            form += character.encode("cp1252")
        except UnicodeEncodeError:
            return None
    return bytes(form)


def content_forms(terms_text):
    """[(folded form, rule)]: each term in UTF-8, and in Windows-1252 where that spells it and the
    fold differs."""
    forms = []
    for field in terms_text.split(b";"):
        utf8 = fold_case(field)
        forms.append((utf8, UTF8))
        old = windows_1252_form(field)
        if old is not None and fold_windows_1252(old) != utf8:
            forms.append((fold_windows_1252(old), WINDOWS_1252))
    return forms


def utf16_text(data):
    """The characters of a file that begins with a UTF-16 byte-order mark, without the mark, in
    UTF-8; None for any other file. An unpaired surrogate and a last odd byte become U+FFFD."""
    codec = UTF16_MARKS.get(data[:2])
    if codec is None:
        return None
    body = data[2:]
    odd = len(body) % 2
    characters = body[:len(body) - odd].decode(codec, "surrogatepass")  # pairs join, lone halves stay
    return (LONE_SURROGATE.sub("\ufffd", characters) + "\ufffd" * odd).encode("utf-8")


def holds_a_form(text, forms):
    """Whether any form occurs in the text folded by that form's rule."""
    folded = {UTF8: fold_case, WINDOWS_1252: fold_windows_1252}
    return any(form in folded[rule](text) for form, rule in forms)


def extension_of(name):
    for i in range(len(name) - 1, 0, -1):
        byte = name[i]
        if byte == 0x2E:
            return name[i + 1:]
        if byte in (0x2F, 0x5C):
            return b""
    if name[:1] == b".":
        return name[1:]
    return b""


def passes_type_filter(types, name):
    if types.strip(b" ") == b"":
        return True
    extension = fold_case(extension_of(name))
    return extension != b"" and extension in types


def make_query(terms_text, types_text, path_text):
    terms = [fold_case(field) for field in terms_text.split(b";")]
    types = fold_case(types_text)
    root = path_text
    if root.endswith(b"/") and root != b"/":
        root = root[:-1]
    return terms, types, root


def join_path(folder, name):
    if folder == b"":
        return name
    if folder.endswith(b"/"):
        return folder + name
    return folder + b"/" + name


def listing_path(folder):
    return folder if folder else b"."


def split_lines(data):
    """The lines of data by the line rules; a line end at the very end opens no further line."""
    start = 0
    for end in LINE_END.finditer(data):
        yield data[start:end.start()]
        start = end.end()
    if start < len(data):
        yield data[start:]


def stream_lines(read_chunk):
    """Same lines as split_lines, from a source read piece by piece (read_chunk() -> b"" at end)."""
    carry = b""
    while True:
        chunk = read_chunk()
        if not chunk:
            yield from split_lines(carry)
            return
        buf = carry + chunk
        # A CR at the very end may be the first half of a CR LF whose LF is still unread.
        usable = len(buf) - 1 if buf.endswith(b"\r") else len(buf)
        last_end = max(buf.rfind(b"\n", 0, usable), buf.rfind(b"\r", 0, usable),
                       buf.rfind(b"\x00", 0, usable))
        if last_end < 0:
            carry = buf
            continue
        yield from split_lines(buf[:last_end + 1])
        carry = buf[last_end + 1:]


def first_matching_line(lines, forms):
    for number, line in enumerate(lines, 1):
        if holds_a_form(line, forms):
            return number
    return None


def read_all(fd):
    parts = []
    while True:
        part = os.read(fd, 1 << 20)
        if not part:
            return b"".join(parts)
        parts.append(part)


def scan_file(name, folder_fd, forms):
    """Line number of the first line of the file name in the open folder that holds a term's form,
    or None. Files are opened where they lie, so a path of any length works. A UTF-16 file is
    searched as its characters in UTF-8, for the UTF-8 forms only."""
    forms = [(f, rule) for f, rule in forms if f and not any(b in f for b in LINE_END_BYTES)]
    try:
        # O_NONBLOCK: a FIFO swapped in after the walk looked must not block the open.
        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC,
                     dir_fd=folder_fd)
    except OSError:
        return None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or not forms:
            return None
        # A big UTF-16 file is read whole too: they are rare, and the model stays plain.
        if info.st_size > WHOLE_READ_LIMIT and os.pread(fd, 2, 0) not in UTF16_MARKS:
            return first_matching_line(stream_lines(lambda: os.read(fd, STREAM_CHUNK)), forms)
        data = read_all(fd)
        decoded = utf16_text(data)
        if decoded is not None:
            data = decoded
            forms = [(f, rule) for f, rule in forms if rule == UTF8]
        # Folding acts within lines only (no line-end byte is 0xC3 or a letter), so folding the
        # whole file equals folding each line: a form absent from the folded file is in no line.
        if not holds_a_form(data, forms):
            return None
        return first_matching_line(split_lines(data), forms)
    finally:
        os.close(fd)


FOLDER, FILE, OTHER = "folder", "file", "other"


def entry_kind(name, folder_fd):
    """(kind, identity): folders carry (st_dev, st_ino) for the loop test."""
    try:
        info = os.stat(name, dir_fd=folder_fd)
    except OSError:
        try:
            link = os.stat(name, dir_fd=folder_fd, follow_symlinks=False)
        except OSError:
            return OTHER, None
        # A link whose target cannot be reached is a file that simply fails to open.
        return (FILE if stat.S_ISLNK(link.st_mode) else OTHER), None
    if stat.S_ISDIR(info.st_mode):
        return FOLDER, (info.st_dev, info.st_ino)
    if stat.S_ISREG(info.st_mode):
        return FILE, None
    return OTHER, None  # FIFOs, sockets, devices: reading them may block or never end


# The kernel's virtual file systems: a folder on one of them is passed over, however it is reached,
# when it lies on another device than its parent folder; the root folder itself is searched.
KERNEL_FILE_SYSTEMS = {
    b"proc", b"sysfs", b"devtmpfs", b"devpts", b"cgroup", b"cgroup2", b"debugfs", b"tracefs",
    b"securityfs", b"pstore", b"bpf", b"configfs", b"fusectl", b"efivarfs", b"mqueue",
    b"binfmt_misc", b"hugetlbfs",
}


def file_system_type(device):
    """The type that /proc/self/mountinfo gives for the device, or None."""
    wanted = b"%d:%d" % (os.major(device), os.minor(device))
    try:
        with open("/proc/self/mountinfo", "rb") as mounts:
            for line in mounts:
                fields = line.split()
                if fields[2] == wanted:
                    return fields[fields.index(b"-") + 1]
    except OSError:
        pass
    return None


def is_kernel_folder(child_fd, parent_fd):
    child_device = os.fstat(child_fd).st_dev
    if child_device == os.fstat(parent_fd).st_dev:
        return False
    return file_system_type(child_device) in KERNEL_FILE_SYSTEMS


def walk_folder(folder, folder_fd, branch, on_file):
    """Walks the open folder folder_fd, whose path is folder. Subfolders are opened relative to
    their parent, so depth sets no limit."""
    try:
        listing = os.scandir(folder_fd)  # skips "." and ".." itself
    except OSError:
        return
    with listing:
        while True:
            try:
                entry = next(listing)
            except StopIteration:
                return
            except OSError:
                return  # an error while listing ends the listing
            name = os.fsencode(entry.name)
            kind, identity = entry_kind(name, folder_fd)
            if kind == FILE:
                on_file(join_path(folder, name), name, folder_fd)
            elif kind == FOLDER and identity not in branch:
                try:
                    child_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder_fd)
                except OSError:
                    continue
                try:
                    if not is_kernel_folder(child_fd, folder_fd):
                        walk_folder(join_path(folder, name), child_fd, branch | {identity}, on_file)
                finally:
                    os.close(child_fd)


def search(terms_text, types_text, path_text):
    """Results [(path, line number)] in walk order, or SearchRefused when the CLI exits with 2."""
    terms, types, root = make_query(terms_text, types_text, path_text)
    if terms[0] == b"":
        raise SearchRefused("the first search term is empty")
    try:
        os.scandir(listing_path(root)).close()
    except OSError as error:
        raise SearchRefused("cannot open %r: %s" % (root, os.strerror(error.errno)), error.errno)
    try:
        root_info = os.stat(listing_path(root))
        branch = frozenset({(root_info.st_dev, root_info.st_ino)})
    except OSError:
        branch = frozenset()
    results = []

    forms = content_forms(terms_text)

    def on_file(path, name, folder_fd):
        if passes_type_filter(types, name):
            line = scan_file(name, folder_fd, forms)
            if line is not None:
                results.append((path, line))

    try:
        root_fd = os.open(listing_path(root), os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return results
    try:
        walk_folder(root, root_fd, branch, on_file)
    finally:
        os.close(root_fd)
    return results


def format_results(results, null_separated):
    if null_separated:
        return b"".join(path + b"\0" + str(line).encode() + b"\0" for path, line in results)
    return b"".join(path + b"\t" + str(line).encode() + b"\n" for path, line in results)


def count_line(results):
    return (str(len(results)) + COUNT_TEXT).encode("utf-8")


def parse_arguments(args):
    null_separated = False
    while args and args[0].startswith(b"-") and args[0] != b"-":
        option = args.pop(0)
        if option == b"--":
            break
        if option in (b"-0", b"--null"):
            null_separated = True
        else:
            return None
    if len(args) != 3:
        return None
    return null_separated, args


def main(argv):
    parsed = parse_arguments([os.fsencode(a) for a in argv[1:]])
    err = sys.stderr.buffer
    if parsed is None:
        err.write(b"usage: reference_search.py [-0|--null] [--] TERMS TYPES PATH\n")
        return 2
    null_separated, (terms_text, types_text, path_text) = parsed
    sys.setrecursionlimit(10000)
    try:
        results = search(terms_text, types_text, path_text)
    except SearchRefused as refusal:
        err.write(os.fsencode(str(refusal)) + b"\n")
        return 2
    sys.stdout.buffer.write(format_results(results, null_separated))
    sys.stdout.buffer.flush()
    err.write(count_line(results) + b"\n")
    return 0 if results else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
