#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
for check in "$root"/scripts/check-*.sh; do
    [ -e "$check" ] && "$check"
done
cd "$root/app/build"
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
cmake --build "$tsan" -j "${VEXADAW_BUILD_JOBS:-$(nproc)}" --target engine_tests engine_render_tests engine_transport_tests
cd "$tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -L tsan -j "${VEXADAW_TEST_JOBS:-$(nproc)}"
