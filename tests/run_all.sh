#!/usr/bin/env bash
# Builds every configuration and runs all of its tests: what the README's test
# command does once the packages are installed. Each configuration is a build
# folder (build, build-i686, build-win32, build-win64, build-tsan, build-asan),
# compiled one after the other with every processor, and each one's tests
# start as soon as it is compiled, while the next one compiles: most of a
# Windows test's time is spent waiting on Wine, the emulator or a window. Each
# stage's output goes to a log in its build folder and is printed whole when it
# ends, with a line that says how long it took and how busy the machine was.
# Any failure fails the whole, after the stages already running have ended.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
start=$(date +%s)

# A compiler cache that outlives the build folders: a later run, or another
# clone on the same machine (CI clones afresh), compiles only what changed.
# Paths below the clone are hashed relative to it, and the folder a compile
# runs in not at all, so that a clone elsewhere hits the same entries.
common=(-G Ninja -DBUILD_TESTING=ON -DVARIMO_WERROR=ON)
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Nothing reads the debug information of the programs under test, and it is
# much of the compilers' and the linker's work; the sanitizers keep the line
# tables that their reports show.
no_debug_info=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

log_dir=$root/build-logs
mkdir -p "$log_dir"
rm -f "$log_dir"/*.log "$log_dir"/failed
: >"$log_dir/times"

load() {
  cut -d' ' -f1 /proc/loadavg
}

minutes() {
  printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

# stage NAME COMMAND...: runs the command with its output in NAME's log, then
# prints the log and the stage's line, one stage at a time.
stage() {
  local name=$1 began load_before status took
  shift
  began=$(date +%s)
  load_before=$(load)
  "$@" >"$log_dir/$name.log" 2>&1
  status=$?
  took=$(($(date +%s) - began))
  local verdict=passed
  if [ $status -ne 0 ]; then
    verdict="FAILED (exit $status)"
    echo "$name" >>"$log_dir/failed"
  fi
  (
    flock 9
    echo "==== $name"
    cat "$log_dir/$name.log"
    line="==== $name: $verdict in $(minutes "$took") (load $load_before at its start, $(load) at its end)"
    echo "$line"
    echo "$line" >>"$log_dir/times"
  ) 9>"$log_dir/.print"
  return $status
}

declare -A running
# in_background NAME COMMAND...: a stage beside the ones that follow.
in_background() {
  local name=$1
  stage "$@" &
  running[$name]=$!
}

# in_lane LANE NAME COMMAND...: a stage beside the ones that follow, after
# the stages of the same lane before it. Two lanes of tests (the Linux builds',
# the Windows builds') and the compiles are as much as two processors carry:
# with every build's tests at once beside a compile, an emulated window test
# on a machine already busy waited past its bounds.
in_lane() {
  local lane=$1 name=$2
  shift 2
  (
    exec 8>"$log_dir/.lane-$lane"
    flock 8
    stage "$name" "$@"
  ) &
  running[$name]=$!
}

# after NAME...: waits for those stages; fails if one of them failed.
after() {
  local name status=0
  for name in "$@"; do
    wait "${running[$name]}" || status=1
  done
  return $status
}

# A folder that an earlier build made with another generator (the README's
# first set-up command uses make) is configured afresh.
configure() {
  local dir=$1
  shift
  if [ -e "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" "${common[@]}" "$@" && cmake --build "$dir" -j"$jobs"
}

tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

wine_tests() {
  local dir=$1 status
  tests "$dir"
  status=$?
  tests/win32/wine_session.sh report "$dir"
  return $status
}

i686_tests() {
  cat build-i686/how-tests-run && tests build-i686
}

finish() {
  wait
  echo "==== stages"
  cat "$log_dir/times"
  echo "==== all: $(minutes $(($(date +%s) - start)))"
  if [ -s "$log_dir/failed" ]; then
    echo "failed: $(tr '\n' ' ' <"$log_dir/failed")"
    exit 1
  fi
}

# The emulator that runs the 32-bit Wine loader where the kernel cannot, and
# the test of that route everywhere.
in_background qemu-user tests/win32/fetch_qemu_user.sh build-win32/qemu-user

stage build configure build "${no_debug_info[@]}" || finish
in_lane linux build-tests env VARIMO_INSTALL_TEST=1 ctest --test-dir build --output-on-failure -j"$jobs"

stage build-win32 configure build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DVARIMO_LINUX_CLI="$root/build/varimo-cli" "${no_debug_info[@]}" || finish
after qemu-user || finish
in_lane windows build-win32-tests wine_tests build-win32

stage build-win64 configure build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVARIMO_LINUX_CLI="$root/build/varimo-cli" -DVARIMO_OTHER_WINDOWS_BUILD="$root/build-win32" \
  "${no_debug_info[@]}" || finish
in_lane windows build-win64-tests wine_tests build-win64

stage build-i686 configure build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake \
  -DVARIMO_DESKTOP=OFF "${no_debug_info[@]}" || finish
in_lane linux build-i686-tests i686_tests

stage build-tsan configure build-tsan -DVARIMO_SANITIZE=thread -DVARIMO_DESKTOP=OFF \
  "${line_tables[@]}" || finish
in_lane linux build-tsan-tests tests build-tsan

stage build-asan configure build-asan -DVARIMO_SANITIZE=address "${line_tables[@]}" || finish
in_lane linux build-asan-tests tests build-asan

finish
