#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
for check in "$root"/scripts/check-*.sh; do
    [ -e "$check" ] && "$check"
done
cd "$root/app/build"
# The tests' stand-in tools run under Debian's python3 (scripts/setup.sh
# installs it). A version manager's shim earlier on PATH runs a chain of
# shell scripts for every start, which on a loaded machine takes longer than
# the tests wait for their tools.
if [ -x /usr/bin/python3 ] && [ "$(command -v python3)" != /usr/bin/python3 ]; then
    mkdir -p "$root/app/build/debian-python"
    ln -sf /usr/bin/python3 "$root/app/build/debian-python/python3"
    export PATH="$root/app/build/debian-python:$PATH"
fi
ctest --output-on-failure -j "${VEXADAW_TEST_JOBS:-$(nproc)}" "$@"

# A Debug build with ThreadSanitizer, so that thread assertions and data races
# are caught: only the engine library and the test executables
# marked TSAN (their tests are labelled "tsan" there).
tsan="$root/app/build-tsan"
if [ ! -f "$tsan/build.ninja" ]; then
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXADAW_BUILD_BENCH=OFF -DVEXADAW_TSAN=ON \
        -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
fi
cmake --build "$tsan" -j "${VEXADAW_BUILD_JOBS:-$(nproc)}" --target vexa_tsan_tests
cd "$tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -L tsan -j "${VEXADAW_TEST_JOBS:-$(nproc)}"
