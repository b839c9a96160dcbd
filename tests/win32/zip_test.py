#!/usr/bin/python3
# The Windows zip as cpack makes it, and the two programs in it:
#
#   zip_test.py BUILD_DIR VERSION SOURCE_DIR CPACK OBJDUMP WINDRES ARCH
#
# ARCH is win32 or win64. The zip, varimo-VERSION-ARCH.zip, holds exactly
# varimo.exe, varimo-cli.exe, README.md and LICENSE at its top level. Both
# programs are PE files of that architecture (32-bit PE for x86, PE32+ for
# x86-64), for the GUI and the console subsystem, carry no
# debug information, import only DLLs that Windows ships, and carry their
# manifest and version information; varimo.exe its icon too. Their sizes are
# those that docs/windows.md gives for the architecture, to within a tenth.

import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

# What Windows itself ships; the runtime of the compiler is linked in.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "shell32.dll",
                "ole32.dll", "advapi32.dll", "msvcrt.dll"}
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3
# The machine and optional header magic of each architecture's programs.
PE_KINDS = {"win32": (0x14C, 0x10B), "win64": (0x8664, 0x20B)}
# How far a program's size may be from the documented figure.
SIZE_TOLERANCE = 0.1
ARCH_LABELS = {"win32": "32-bit", "win64": "64-bit"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def pe_header(data):
    """(machine, optional header magic, subsystem) of a PE file's bytes."""
    if data[:2] != b"MZ":
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    machine = struct.unpack_from("<H", data, offset + 4)[0]
    optional = offset + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    return machine, magic, subsystem


def documented_sizes(source, arch):
    """The sizes in KiB that docs/windows.md gives for this architecture's
    varimo.exe and varimo-cli.exe, from its table of sizes; None without one."""
    with open(os.path.join(source, "docs", "windows.md"), encoding="utf-8") as file:
        text = file.read()
    match = re.search(rf"^\| {ARCH_LABELS[arch]} \| (\d+) KiB \| (\d+) KiB \|$", text, re.M)
    return {"varimo.exe": int(match[1]), "varimo-cli.exe": int(match[2])} if match else None


def check_documented_size(name, size, documented):
    kib = size / 1024
    check(abs(kib - documented) <= documented * SIZE_TOLERANCE,
          f"{name} is {kib:.0f} KiB, docs/windows.md gives {documented} KiB: update the figure")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def check_program(name, data, subsystem, objdump, windres, version, folder, arch):
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(data)
    machine, magic = PE_KINDS[arch]
    check(pe_header(data) == (machine, magic, subsystem),
          f"{name}: not a {arch} PE for subsystem {subsystem}: {pe_header(data)}")

    headers = run(objdump, "-h", path)
    check(".debug_" not in headers, f"{name}: carries debug information")
    imports = {dll.lower() for dll in re.findall(r"DLL Name: (\S+)", run(objdump, "-p", path))}
    check(imports and imports <= WINDOWS_DLLS, f"{name}: imports {sorted(imports - WINDOWS_DLLS)}")

    resources = run(windres, "-i", path, "-O", "rc")
    check(re.search(r"^1 24 /\* RT_MANIFEST \*/", resources, re.M), f"{name}: no manifest")
    check("asInvoker" in resources, f"{name}: manifest without asInvoker")
    check(f'VALUE "ProductVersion", "{version}"' in resources,
          f"{name}: no version information for {version}")
    check(f'VALUE "OriginalFilename", "{name}"' in resources, f"{name}: version info of another")
    check('VALUE "ProductName", "Varimo"' in resources, f"{name}: no product name")
    return resources


def main():
    build, version, source, cpack, objdump, windres, arch = sys.argv[1:8]
    with tempfile.TemporaryDirectory(dir=build) as output:
        subprocess.run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "ZIP",
                        "-B", output], check=True, capture_output=True)
        zip_path = os.path.join(output, f"varimo-{version}-{arch}.zip")
        if not os.path.exists(zip_path):
            sys.exit(f"FAIL: cpack made {sorted(os.listdir(output))}, no {zip_path}")
        with zipfile.ZipFile(zip_path) as archive:
            names = sorted(archive.namelist())
            check(names == ["LICENSE", "README.md", "varimo-cli.exe", "varimo.exe"],
                  f"zip holds {names}")
            contents = {name: archive.read(name) for name in names}

        for text in ("README.md", "LICENSE"):
            with open(os.path.join(source, text), "rb") as file:
                check(contents.get(text) == file.read(), f"{text} differs from the source's")

        if "varimo.exe" in contents:
            desktop = check_program("varimo.exe", contents["varimo.exe"], SUBSYSTEM_GUI, objdump,
                                    windres, version, output, arch)
            check("Microsoft.Windows.Common-Controls" in desktop and 'version=""6.0.0.0""' in desktop,
                  "varimo.exe: manifest without common controls 6.0.0.0")
            check("PerMonitorV2" in desktop, "varimo.exe: manifest without per-monitor DPI v2")
            check(re.search(r"^1 14 /\* RT_GROUP_ICON \*/", desktop, re.M),
                  "varimo.exe: no icon resource 1")
            check("Has 6 elements" in desktop, "varimo.exe: icon without its six sizes")
            print(f"varimo.exe in the zip: {len(contents['varimo.exe'])} bytes")
        if "varimo-cli.exe" in contents:
            check_program("varimo-cli.exe", contents["varimo-cli.exe"], SUBSYSTEM_CONSOLE, objdump,
                          windres, version, output, arch)
            print(f"varimo-cli.exe in the zip: {len(contents['varimo-cli.exe'])} bytes")

    documented = documented_sizes(source, arch)
    check(documented, f"docs/windows.md has no row of sizes for the {ARCH_LABELS[arch]} programs")
    for name in documented or {}:
        if name in contents:
            check_documented_size(name, len(contents[name]), documented[name])

    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
