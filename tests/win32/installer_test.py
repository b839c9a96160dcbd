#!/usr/bin/python3
"""The Windows installer as cpack makes it.

  installer_test.py static BUILD_DIR VERSION ARCH CPACK
      Its type, architecture, product name, version, codes and files, read with
      msitools (no Wine).
  installer_test.py wine BUILD_DIR VERSION ARCH CPACK SOURCE_DIR [OTHER_BUILD_DIR]
      In the build's Wine session, as an administrator would: a silent install,
      the programs, the Start-menu shortcut and the uninstall entry in place,
      the installed varimo-cli.exe searching a small tree, the same installer
      again, a newer one over it (in place), and a silent uninstall after which
      nothing of it is left. With the build folder of the other architecture:
      its installer over this one's, and this one's over its, each leaving one
      install, of the programs installed last, that a silent uninstall removes
      whole. (Installing needs no program of the other build to run: a 64-bit
      msiexec installs a 32-bit package where 32-bit programs cannot run.)
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from wine_cli import SESSION, exit_skipped_unless_session_runs, windows_path

HERE = os.path.dirname(os.path.abspath(__file__))
MODE = BUILD_DIR = VERSION = ARCH = CPACK = SOURCE_DIR = OTHER_BUILD_DIR = PREFIX = None
TEMPLATES = {"win32": "Intel;1033", "win64": "x64;1033"}
FILES = ["varimo.exe", "varimo-cli.exe", "README.md", "LICENSE"]
# Wine's msiexec files a per-user package's entry under HKLM, a 32-bit one's in
# the 32-bit view.
UNINSTALL_KEYS = [r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"]


# The machine field of each architecture's PE programs.
PE_MACHINES = {"win32": 0x14C, "win64": 0x8664}


def make_installer(folder, build_dir=None):
    """Runs cpack's installer generator of a build folder (this test's unless
    told) into `folder`; answers the .msi's path."""
    build_dir = build_dir or BUILD_DIR
    subprocess.run([CPACK, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-G",
                    "External", "-B", folder], check=True, capture_output=True)
    return os.path.join(folder, f"varimo-{VERSION}-{build_arch(build_dir)}.msi")


def build_arch(build_dir):
    with open(os.path.join(build_dir, "windows-arch"), encoding="utf-8") as file:
        return file.read().strip()


def pe_machine(path):
    """The machine field of a PE file's header."""
    with open(path, "rb") as file:
        data = file.read(4096)
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, offset + 4)[0]


def msi_table(msi, table):
    """The rows of one table of an installer database, as lists of fields."""
    text = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True,
                          text=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


class StaticTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=BUILD_DIR)
        cls.msi = make_installer(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_an_installer_for_the_build_architecture(self):
        summary = subprocess.run(["msiinfo", "suminfo", self.msi], check=True,
                                 capture_output=True, text=True).stdout
        self.assertIn(f"Template: {TEMPLATES[ARCH]}\n", summary)
        self.assertIn(f"Subject: Varimo {VERSION}\n", summary)

    def test_product_name_version_and_codes(self):
        properties = dict(row[:2] for row in msi_table(self.msi, "Property"))
        self.assertEqual(properties["ProductName"], "Varimo")
        self.assertEqual(properties["ProductVersion"], VERSION)
        self.assertEqual(properties["Manufacturer"], "The Varimo developers")
        self.assertRegex(properties["ProductCode"], r"^\{[0-9A-F-]{36}\}$")
        self.assertRegex(properties["UpgradeCode"], r"^\{[0-9A-F-]{36}\}$")
        # Per user: no ALLUSERS, so no administrator rights are asked for.
        self.assertNotIn("ALLUSERS", properties)
        # The same version always gives the same product code.
        again = make_installer(tempfile.mkdtemp(dir=self.folder))
        self.assertEqual(dict(row[:2] for row in msi_table(again, "Property"))["ProductCode"],
                         properties["ProductCode"])

    def test_the_zips_files_and_a_shortcut(self):
        self.assertEqual(sorted(row[2] for row in msi_table(self.msi, "File")), sorted(FILES))
        shortcuts = msi_table(self.msi, "Shortcut")
        self.assertEqual([(row[2], row[4]) for row in shortcuts],
                         [("Varimo", "[INSTALLDIR]varimo.exe")])


def session(*arguments):
    """Runs a program in the build's Wine session: (exit code, stdout text)."""
    done = subprocess.run([SESSION, "run", BUILD_DIR, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def registry_keys(root):
    """Every key below `root` with its values: {key: {name: data}}."""
    # On a 64-bit Windows a 32-bit reg.exe finds the 32-bit view's keys under
    # both Software and Software\Wow6432Node; the 64-bit view shows each once.
    view = ["/reg:64"] if os.path.isdir(os.path.join(PREFIX, "drive_c", "windows", "syswow64")) else []
    _, text = session("reg", "query", root, "/s", *view)
    keys, key = {}, None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            key = keys.setdefault(line.strip(), {})
        elif key is not None and line.startswith("    "):
            parts = re.split(r"\s{4}", line.strip(), maxsplit=2)
            key[parts[0]] = parts[2] if len(parts) > 2 else ""
    return keys


def varimo_uninstall_entries():
    return {key: values for root in UNINSTALL_KEYS for key, values in registry_keys(root).items()
            if values.get("DisplayName") == "Varimo"}


class WineTest(unittest.TestCase):
    """One install's life, step by step, in the session's prefix."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=BUILD_DIR)
        self.users = os.path.join(PREFIX, "drive_c", "users")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def user_paths(self, *parts):
        return glob.glob(os.path.join(self.users, "*", *parts))

    def installed_folder(self):
        folders = self.user_paths("AppData", "Local", "Programs", "Varimo")
        return folders[0] if folders else None

    def what_is_left(self):
        """Whatever of an install can be seen: files, shortcut, registry."""
        left = self.user_paths("AppData", "Local", "Programs", "Varimo")
        left += self.user_paths("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                "Programs", "Varimo.lnk")
        left += list(varimo_uninstall_entries())
        left += list(registry_keys(r"HKCU\Software\Varimo"))
        left += [key for key, values in registry_keys(r"HKCU\Software\Microsoft\Installer\Products")
                 .items() if values.get("ProductName") == "Varimo"]
        return left

    def newer_installer(self):
        """The same files as an installer of the next patch version."""
        major, minor, patch = VERSION.split(".")
        newer = f"{major}.{minor}.{int(patch) + 1}"
        staging = os.path.join(self.folder, "staging")
        subprocess.run([CPACK, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G",
                        "ZIP", "-B", self.folder], check=True, capture_output=True)
        with zipfile.ZipFile(os.path.join(self.folder, f"varimo-{VERSION}-{ARCH}.zip")) as archive:
            archive.extractall(staging)
        msi = os.path.join(self.folder, f"varimo-{newer}-{ARCH}.msi")
        subprocess.run(["cmake", f"-DMSI_STAGING={staging}", f"-DMSI_VERSION={newer}",
                        f"-DMSI_ARCH={ARCH}", f"-DMSI_SOURCE_DIR={SOURCE_DIR}", f"-DMSI_OUTPUT={msi}",
                        "-P", os.path.join(SOURCE_DIR, "packaging", "windows", "make_msi.cmake")],
                       check=True, capture_output=True)
        return newer, msi

    def test_install_use_reinstall_upgrade_and_uninstall(self):
        self.assertEqual(self.what_is_left(), [], "the prefix holds an earlier install")
        msi = make_installer(self.folder)

        # A silent install.
        self.assertEqual(session("msiexec", "/i", windows_path(msi), "/qn")[0], 0)
        folder = self.installed_folder()
        self.assertIsNotNone(folder, "no Varimo folder under the user's programs")
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        self.assertEqual(len(self.user_paths("AppData", "Roaming", "Microsoft", "Windows",
                                             "Start Menu", "Programs", "Varimo.lnk")), 1)
        entries = varimo_uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (key, entry), = entries.items()
        product_code = key.rsplit("\\", 1)[1]
        self.assertEqual(entry["DisplayVersion"], VERSION)
        self.assertEqual(entry["Publisher"], "The Varimo developers")
        self.assertIn(product_code, entry["UninstallString"])
        self.assertGreater(int(entry["Size"]), 100, "the size in KiB")
        icons = [values["ProductIcon"] for values in registry_keys(
            r"HKCU\Software\Microsoft\Installer\Products").values()
            if values.get("ProductName") == "Varimo"]
        self.assertEqual(len(icons), 1)
        self.assertTrue(icons[0].lower().endswith("varimo.ico"), icons)

        # The installed program searches.
        tree = os.path.join(self.folder, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "notes.txt"), "wb") as file:
            file.write(b"first\nsecond Fehler\n")
        code, out = session(windows_path(os.path.join(folder, "varimo-cli.exe")), "fehler", "",
                            windows_path(tree))
        self.assertEqual((code, out), (0, windows_path(tree) + "\\notes.txt\t2\n"))

        # The same installer again changes nothing.
        self.assertEqual(session("msiexec", "/i", windows_path(msi), "/qn")[0], 0)
        self.assertEqual(list(varimo_uninstall_entries()), [key])
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))

        # A newer one replaces it in place.
        newer, newer_msi = self.newer_installer()
        self.assertEqual(session("msiexec", "/i", windows_path(newer_msi), "/qn")[0], 0)
        entries = varimo_uninstall_entries()
        self.assertEqual([values["DisplayVersion"] for values in entries.values()], [newer])
        self.assertNotIn(key, entries)
        self.assertEqual(self.installed_folder(), folder)
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))

        # A silent uninstall leaves nothing.
        newer_code = next(iter(entries)).rsplit("\\", 1)[1]
        self.assertEqual(session("msiexec", "/x", newer_code, "/qn")[0], 0)
        self.assertEqual(self.what_is_left(), [])

    def test_either_architecture_replaces_the_other(self):
        if not OTHER_BUILD_DIR:
            self.skipTest("no build folder of the other architecture given "
                          "(-DVARIMO_OTHER_WINDOWS_BUILD)")
        if not os.path.exists(os.path.join(OTHER_BUILD_DIR, "CPackConfig.cmake")):
            self.skipTest(f"{OTHER_BUILD_DIR} holds no configured build")
        other_arch = build_arch(OTHER_BUILD_DIR)
        self.assertNotEqual(other_arch, ARCH)
        self.assertEqual(self.what_is_left(), [], "the prefix holds an earlier install")
        installers = {ARCH: make_installer(os.path.join(self.folder, ARCH)),
                      other_arch: make_installer(os.path.join(self.folder, other_arch),
                                                 OTHER_BUILD_DIR)}
        product_codes = {arch: dict(row[:2] for row in msi_table(msi, "Property"))["ProductCode"]
                         for arch, msi in installers.items()}
        for first, last in ((ARCH, other_arch), (other_arch, ARCH)):
            order = f"{first}, then {last}"
            for arch in (first, last):
                self.assertEqual(session("msiexec", "/i", windows_path(installers[arch]),
                                         "/qn")[0], 0, f"{order}: installing {arch}")
            entries = varimo_uninstall_entries()
            self.assertEqual([key.rsplit("\\", 1)[1] for key in entries],
                             [product_codes[last]], f"{order}: one install, the last")
            folder = self.installed_folder()
            self.assertIsNotNone(folder, order)
            self.assertEqual(sorted(os.listdir(folder)), sorted(FILES), order)
            for program in ("varimo.exe", "varimo-cli.exe"):
                self.assertEqual(pe_machine(os.path.join(folder, program)), PE_MACHINES[last],
                                 f"{order}: {program} is of {last}")
            self.assertEqual(len(self.user_paths("AppData", "Roaming", "Microsoft", "Windows",
                                                 "Start Menu", "Programs", "Varimo.lnk")), 1,
                             order)
            self.assertEqual(session("msiexec", "/x", product_codes[last], "/qn")[0], 0, order)
            self.assertEqual(self.what_is_left(), [], f"{order}: left after the uninstall")


if __name__ == "__main__":
    MODE = sys.argv.pop(1)
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    VERSION, ARCH, CPACK = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    if MODE == "wine":
        SOURCE_DIR = sys.argv.pop(1)
        if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
            OTHER_BUILD_DIR = os.path.abspath(sys.argv.pop(1))
        exit_skipped_unless_session_runs(BUILD_DIR)
        PREFIX = dict(line.split("=", 1) for line in subprocess.run(
            [SESSION, "env", BUILD_DIR], check=True, capture_output=True,
            text=True).stdout.splitlines())["WINEPREFIX"]
        test = WineTest
    else:
        test = StaticTest
    unittest.main(defaultTest=test.__name__, verbosity=2)
