#!/usr/bin/env bash
# Unpacks Debian's qemu-user 10 into DEST (DEST/usr/bin/qemu-i386), for the
# 32-bit Wine tests on machines that run no 32-bit program themselves, and for
# the test that keeps that route alive everywhere. bookworm's own qemu-user 7.2
# loops for ever in Wine's reservation of its address space; the backports
# suite has 10. Nothing on the machine changes: the package list of that one
# suite is fetched into DEST's side folder, from the mirror that the machine's
# own apt sources name, and the package is unpacked, not installed. The .deb is
# kept in /var/cache/varimo-tests, so that a later run, or another clone, on
# the same machine fetches only the list.
#   fetch_qemu_user.sh DEST
set -euo pipefail

dest=$(realpath -m "$1")
qemu=$dest/usr/bin/qemu-i386
cache=${VARIMO_DOWNLOAD_CACHE:-/var/cache/varimo-tests}

major_version() {
  "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p'
}

if [ -x "$qemu" ] && [ "$(major_version "$qemu")" -ge 10 ] 2>/dev/null; then
  exit 0
fi

# The Debian mirror of the machine's sources: the first one that serves a
# release suite rather than the security updates, from either format.
mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/) { suites = $i }
        }
        if (uris != "" && suites !~ /-security/) { split(uris, u, /[ \t]+/); print u[1]; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    awk '$1 == "deb" && $0 !~ /-security/ {
        for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit }
      }' "$file"
  done
}
uri=$(mirror | head -n 1)
if [ -z "$uri" ]; then
  echo "fetch_qemu_user.sh: no Debian mirror in /etc/apt/sources.list or sources.list.d" >&2
  exit 1
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# bookworm has 10 in its backports; a later release has it in its own suite.
suite=$codename
if [ "$codename" = bookworm ]; then
  suite=bookworm-backports
fi

work=$dest.apt
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/sources.list.d" "$cache"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" \
  >"$work/sources.list"
arch=$(dpkg --print-architecture)
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State::Lists=$work/lists" -o "APT::Architecture=$arch"
  -o "APT::Architectures=$arch" -o Debug::NoLocking=1)
apt-get "${apt_options[@]}" -q update >"$work/update.log" 2>&1 || {
  cat "$work/update.log" >&2
  exit 1
}
# 'URI' FILE SIZE SHA256:HASH, for the candidate of that suite.
read -r _ file _ hash < <(apt-get "${apt_options[@]}" download --print-uris "qemu-user/$suite")
if ! { [ -e "$cache/$file" ] && echo "${hash#SHA256:}  $cache/$file" | sha256sum -c --quiet - 2>/dev/null; }; then
  (cd "$cache" && apt-get "${apt_options[@]}" -q download "qemu-user/$suite") >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    exit 1
  }
fi
rm -rf "$dest"
mkdir -p "$dest"
# Only the one program: the package holds the emulators of every processor.
dpkg-deb --fsys-tarfile "$cache/$file" | tar -x -C "$dest" ./usr/bin/qemu-i386
rm -rf "$work"
version=$(major_version "$qemu")
if ! [ "$version" -ge 10 ] 2>/dev/null; then
  echo "fetch_qemu_user.sh: $qemu from $file is not qemu 10 or later" >&2
  exit 1
fi
echo "qemu-i386 $("$qemu" --version | head -n 1 | sed 's/^qemu-i386 version //') in $dest, from $file"
