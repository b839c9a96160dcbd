#!/usr/bin/python3
# The Debian packages and the texts that go into them, checked one aspect per command:
#
#   build PACKAGES_DIR CPACK CPACK_CONFIG       make the packages afresh with cpack
#   lintian PACKAGES_DIR                       lintian finds no error in any of them
#   contents PACKAGES_DIR VERSION SOURCE_DIR   each holds exactly its files, as root, with the
#                                              right modes and control fields
#   build-paths PACKAGES_DIR SOURCE_DIR BUILD_DIR
#                                              no installed file names this machine's folders
#   metadata PACKAGES_DIR                      the installed desktop entry and AppStream
#                                              metadata pass their validators
#   manual VARIMO_CLI SOURCE_DIR               the manual page and the README agree with --help;
#                                              the example that they and docs/usage.md show
#                                              gives what they show
#   install PACKAGES_DIR                       apt-get installs them, they work, apt-get removes
#                                              them without a trace (changes the machine: runs
#                                              only as root with VARIMO_INSTALL_TEST=1)
#
# PACKAGES_DIR holds varimo-cli_*.deb, and varimo_*.deb when the desktop program is built.

import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the install check

CLI_FILES = {
    "usr/bin/varimo-cli",
    "usr/share/man/man1/varimo-cli.1.gz",
    "usr/share/doc/varimo-cli/copyright",
    "usr/share/doc/varimo-cli/changelog.gz",
}
DESKTOP_FILES = {
    "usr/bin/varimo",
    "usr/share/man/man1/varimo.1.gz",
    "usr/share/doc/varimo/copyright",
    "usr/share/doc/varimo/changelog.gz",
    "usr/share/applications/varimo.desktop",
    "usr/share/icons/hicolor/scalable/apps/varimo.svg",
} | {f"usr/share/icons/hicolor/{n}x{n}/apps/varimo.png" for n in (16, 32, 48, 64, 128, 256)}
FILES_OF = {"varimo-cli": CLI_FILES, "varimo": DESKTOP_FILES}


def fail(message):
    sys.exit("FAIL: " + message)


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def packages_in(folder):
    """Package name -> .deb path, for the packages that the build makes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(r"(varimo(?:-cli)?)_[^_]+_[^_]+\.deb", name)
        if match:
            found[match.group(1)] = os.path.join(folder, name)
    if "varimo-cli" not in found:
        fail(f"no varimo-cli package in {folder}")
    return found


def listed_entries(deb):
    """(mode, owner, path) of every entry of `dpkg -c`, path without the leading './'."""
    entries = []
    for line in run("dpkg-deb", "-c", deb).splitlines():
        fields = line.split(maxsplit=5)
        entries.append((fields[0], fields[1], fields[5].split(" -> ")[0].removeprefix("./")))
    return entries


def unpacked(deb, into):
    run("dpkg-deb", "-x", deb, into)
    return into


def build(packages_dir, cpack, config):
    # Old packages of another version would pass for this build's.
    shutil.rmtree(packages_dir, ignore_errors=True)
    result = subprocess.run([cpack, "-G", "DEB", "--config", config, "-B", packages_dir],
                            capture_output=True, text=True)
    print(result.stdout + result.stderr)
    if result.returncode != 0:
        fail("cpack failed")
    print("made:", ", ".join(packages_in(packages_dir).values()))


def lintian(packages_dir):
    debs = list(packages_in(packages_dir).values())
    result = subprocess.run(["lintian", "--fail-on", "error", "--display-info", *debs],
                            capture_output=True, text=True)
    print(result.stdout + result.stderr)
    if result.returncode != 0:
        fail("lintian reports errors")


def control_field(deb, field):
    return run("dpkg-deb", "-f", deb, field).strip()


def appstream_id(source_dir):
    with open(os.path.join(source_dir, "resources/varimo.metainfo.xml")) as metainfo:
        return re.search(r"<id>([^<]*)</id>", metainfo.read()).group(1)


def contents(packages_dir, version, source_dir):
    debs = packages_in(packages_dir)
    files_of = dict(FILES_OF)
    files_of["varimo"] = DESKTOP_FILES | {
        f"usr/share/metainfo/{appstream_id(source_dir)}.metainfo.xml"}
    architecture = run("dpkg", "--print-architecture").strip()
    problems = []
    for package, deb in debs.items():
        entries = listed_entries(deb)
        files = {path for mode, _, path in entries if not mode.startswith("d")}
        for path in sorted(files_of[package] - files):
            problems.append(f"{package}: {path} is missing")
        for path in sorted(files - files_of[package]):
            problems.append(f"{package}: {path} is not expected")
        for mode, owner, path in entries:
            wanted = ("drwxr-xr-x" if mode.startswith("d") else
                      "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--")
            if (mode, owner) != (wanted, "root/root"):
                problems.append(f"{package}: {path} is {mode} {owner}, not {wanted} root/root")

        fields = {"Package": package, "Version": version, "Architecture": architecture,
                  "Section": "utils"}
        for field, wanted in fields.items():
            if control_field(deb, field) != wanted:
                problems.append(f"{package}: {field} is '{control_field(deb, field)}', "
                                f"not '{wanted}'")
        if "<" not in control_field(deb, "Maintainer"):
            problems.append(f"{package}: the maintainer has no address")
        summary, _, details = control_field(deb, "Description").partition("\n")
        if not summary or not re.search(rf"(?<![\w-]){package}(?![\w-])", details):
            problems.append(f"{package}: the description does not say what the package holds")

        with tempfile.TemporaryDirectory() as tree:
            changelog = os.path.join(unpacked(deb, tree), f"usr/share/doc/{package}/changelog.gz")
            with gzip.open(changelog, "rt") as text:
                newest = text.readline()
            if not newest.startswith(f"varimo ({version}) "):
                problems.append(f"{package}: the changelog's newest entry is '{newest.strip()}', "
                                f"not version {version}")

    depends = {package: control_field(deb, "Depends") for package, deb in debs.items()}
    if "libqt" in depends["varimo-cli"].lower():
        problems.append(f"varimo-cli depends on Qt: {depends['varimo-cli']}")
    if "varimo" in debs:
        if f"varimo-cli (= {version})" not in depends["varimo"]:
            problems.append(f"varimo does not depend on varimo-cli (= {version}): "
                            f"{depends['varimo']}")
        if "libqt6widgets6" not in depends["varimo"]:
            problems.append(f"varimo does not depend on Qt's widgets: {depends['varimo']}")
        with open(os.path.join(source_dir, "resources/varimo.metainfo.xml")) as metainfo:
            release = re.search(r'<release version="([^"]*)"', metainfo.read())
        if not release or release.group(1) != version:
            problems.append(f"the AppStream metadata's newest release is not {version}")

    if problems:
        fail("\n".join(problems))
    for package, deb in debs.items():
        print(f"{package}: {len(files_of[package])} files in place; Depends: {depends[package]}")


def build_paths(packages_dir, source_dir, build_dir):
    # Compressed files are searched in their text: that is where a path would be.
    needles = {os.fsencode(os.path.realpath(d)) for d in (source_dir, build_dir)}
    needles |= {os.fsencode(os.path.abspath(d)) for d in (source_dir, build_dir)}
    problems = []
    for package, deb in packages_in(packages_dir).items():
        with tempfile.TemporaryDirectory() as tree:
            unpacked(deb, tree)
            run("dpkg-deb", "-e", deb, os.path.join(tree, "DEBIAN"))
            for folder, _, names in os.walk(tree):
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        continue
                    opener = gzip.open if name.endswith(".gz") else open
                    with opener(path, "rb") as installed:
                        data = installed.read()
                    for needle in needles:
                        if needle in data:
                            problems.append(f"{package}: {os.path.relpath(path, tree)} holds "
                                            f"{os.fsdecode(needle)}")
    if problems:
        fail("\n".join(problems))
    print("no installed file holds", ", ".join(sorted(os.fsdecode(n) for n in needles)))


def metadata(packages_dir):
    debs = packages_in(packages_dir)
    if "varimo" not in debs:
        print("no desktop package")
        return
    with tempfile.TemporaryDirectory() as tree:
        unpacked(debs["varimo"], tree)
        for check in (["desktop-file-validate", tree + "/usr/share/applications/varimo.desktop"],
                      ["appstreamcli", "validate-tree", "--no-net", tree]):
            result = subprocess.run(check, capture_output=True, text=True)
            print(result.stdout + result.stderr)
            if result.returncode != 0:
                fail(" ".join(check[:2]) + " fails on the installed files")


def rendered_page(path):
    text = run("mandoc", "-T", "utf8", path)
    return re.sub(".\b", "", text)  # drop the overstrikes of bold and underline


def manual(cli, source_dir):
    help_text = run(cli, "--help")
    page = rendered_page(os.path.join(source_dir, "docs/man/varimo-cli.1"))
    with open(os.path.join(source_dir, "README.md")) as readme_file:
        readme = readme_file.read()
    problems = []

    usage = re.match(r"Usage: (.*)", help_text).group(1)
    if usage not in readme:
        problems.append(f"the README does not show the usage line '{usage}'")
    synopsis = page.split("SYNOPSIS", 1)[1].split("DESCRIPTION", 1)[0]
    if usage.replace(" ", "") not in synopsis.replace(" ", ""):
        problems.append(f"the manual's synopsis does not show '{usage}':\n{synopsis}")

    for option in sorted(set(re.findall(r"(?<![\w-])--?[\w-]+", help_text))):
        if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", page):
            problems.append(f"the manual does not name the option {option}")

    help_codes = set(re.findall(r"\b\d+\b", help_text.split("Exit status:", 1)[1]))
    exit_section = page.split("EXIT STATUS", 1)[1].split("EXAMPLES", 1)[0]
    page_codes = set(re.findall(r"^\s+(\d+)\s", exit_section, re.MULTILINE))
    readme_codes = set(re.findall(r"\b\d+\b", readme.split("Exit status:", 1)[1].split("\n\n")[0]))
    if not help_codes or help_codes != page_codes or help_codes != readme_codes:
        problems.append(f"exit codes differ: --help {sorted(help_codes)}, manual "
                        f"{sorted(page_codes)}, README {sorted(readme_codes)}")

    with open(os.path.join(source_dir, "docs/usage.md")) as usage_file:
        usage_page = usage_file.read()
    example_line = re.search(r"^\$ \./build/varimo-cli (.*)$", readme, re.MULTILINE)
    if not example_line:
        fail("the README shows no example of ./build/varimo-cli")
    example = example_line.group(1)
    run_example = subprocess.run([cli, *shlex.split(example)], cwd=source_dir, capture_output=True,
                                 text=True)
    # The rows, then the count; a tab shows as blanks in the manual page.
    output = run_example.stdout.splitlines() + run_example.stderr.splitlines()[-1:]
    for name, text in (("README.md", readme), ("docs/usage.md", usage_page),
                       ("docs/man/varimo-cli.1", page)):
        shown, shown_code = shown_example(text, example)
        if [" ".join(line.split()) for line in shown] != [" ".join(line.split()) for line in output]:
            problems.append(f"{name} shows the example's output as {shown}, it is {output}")
        if shown_code is not None and shown_code != str(run_example.returncode):
            problems.append(f"{name} shows the example's exit code as {shown_code}, "
                            f"it is {run_example.returncode}")

    if problems:
        fail("\n".join(problems))
    print(f"usage, options and exit codes {sorted(help_codes)} agree; the example gives what the "
          "pages show")


def shown_example(text, arguments):
    """What `text` shows after its command line `varimo-cli ARGUMENTS`: the output lines up to
    the next command or the end of the block, and the exit code that an `echo $?` after it
    shows (None when it shows none)."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines)
                  if line.strip().startswith("$ ") and line.rstrip().endswith("varimo-cli " +
                                                                               arguments)), None)
    if start is None:
        return [], None
    shown = []
    for line in lines[start + 1:]:
        if not line.strip() or line.strip().startswith(("$ ", "```")):
            break
        shown.append(line)
    after = lines[start + 1 + len(shown):start + 3 + len(shown)]
    code = after[1].strip() if len(after) == 2 and after[0].strip() == "$ echo $?" else None
    return shown, code


def installed_status(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", package],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else "not-installed"


def apt_get(*arguments):
    result = subprocess.run(["apt-get", "-q", "-y", "-o", "DPkg::Lock::Timeout=300", *arguments],
                            capture_output=True, text=True, env=dict(os.environ,
                                                                     DEBIAN_FRONTEND="noninteractive"))
    print(result.stdout + result.stderr)
    if result.returncode != 0:
        fail("apt-get " + " ".join(arguments) + " failed")


def check_installed(debs):
    problems = []
    with tempfile.TemporaryDirectory() as tree:
        for name, text in {"a.txt": "alpha\nthe Needle\n", "b.log": "needle\n",
                           "sub/c.txt": "NEEDLE\n", "sub/d.txt": "nothing\n"}.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as file:
                file.write(text)
        result = subprocess.run(["/usr/bin/varimo-cli", "needle", "txt", tree], capture_output=True)
        rows = set(result.stdout.decode().splitlines())
        wanted = {f"{tree}/a.txt\t2", f"{tree}/sub/c.txt\t1"}
        if result.returncode != 0 or rows != wanted:
            problems.append(f"/usr/bin/varimo-cli gave exit code {result.returncode} and rows "
                            f"{sorted(rows)}, not 0 and {sorted(wanted)}")

    for package in debs:
        page = "/usr/share/man/man1/" + package + ".1.gz"
        found = subprocess.run(["man", "-w", package], capture_output=True, text=True)
        if found.stdout.strip() != page:
            excluded = subprocess.run("grep -rh path-exclude /etc/dpkg/dpkg.cfg.d", shell=True,
                                      capture_output=True, text=True).stdout
            problems.append(f"man -w {package} gives '{found.stdout.strip()}{found.stderr.strip()}'"
                            f", not {page}" + (f" (dpkg excludes: {excluded.strip()})"
                                               if excluded else ""))
    if "varimo" in debs:
        entry = subprocess.run(["desktop-file-validate", "/usr/share/applications/varimo.desktop"],
                               capture_output=True, text=True)
        if entry.returncode != 0 or not os.access("/usr/bin/varimo", os.X_OK):
            problems.append("the desktop entry or /usr/bin/varimo is not in place: " + entry.stdout)
    return problems


def install(packages_dir):
    if os.geteuid() != 0 or os.environ.get("VARIMO_INSTALL_TEST") != "1":
        print("installs packages on this machine: runs only as root with VARIMO_INSTALL_TEST=1")
        sys.exit(SKIPPED)
    debs = packages_in(packages_dir)
    # A machine that uses the packages is not ours to change: installing over
    # them and removing them after would take away what its owner installed.
    present = [package for package in debs if installed_status(package) != "not-installed"]
    if present:
        print(f"{', '.join(present)} already installed on this machine; the install test "
              "would replace and then remove them, so it is skipped")
        sys.exit(SKIPPED)

    # What was there before: whatever the packages add must go with them.
    paths = {path for deb in debs.values() for _, _, path in listed_entries(deb)}
    existed = {path for path in paths if os.path.lexists("/" + path)}
    try:
        apt_get("install", *[os.path.abspath(deb) for deb in debs.values()])
        problems = check_installed(debs)
    finally:  # also after a failed install, which can leave them half set up
        apt_get("remove", *debs)
    for package in debs:
        if installed_status(package) != "not-installed":
            problems.append(f"{package} is still {installed_status(package)} after apt-get remove")
    for path in sorted(paths - existed):
        if os.path.lexists("/" + path):
            problems.append(f"/{path} is left behind")
    if problems:
        fail("\n".join(problems))
    print("installed, searched, found the manual pages, removed without a trace:",
          ", ".join(debs))


COMMANDS = {"build": build, "lintian": lintian, "contents": contents,
            "build-paths": build_paths, "metadata": metadata, "manual": manual,
            "install": install}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit("usage: packages_test.py " + "|".join(COMMANDS) + " ARGUMENTS...")
    COMMANDS[sys.argv[1]](*sys.argv[2:])
