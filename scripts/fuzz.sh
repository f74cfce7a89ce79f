#!/usr/bin/env bash
# Builds the song fuzzer (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into app/build-fuzz and runs it.
#
#   scripts/fuzz.sh                 a short fixed run (what the tests run)
#   scripts/fuzz.sh 600             ten minutes
#   scripts/fuzz.sh 600 CORPUS_DIR  ten minutes, keeping what it finds
#
# A finding (crash, sanitizer report, unstable round trip) leaves the input
# as crash-* or leak-* in the current folder and exits non-zero.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/app/build-fuzz"
seconds="${1:-}"
corpus="${2:-}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXADAW_FUZZ_PROJECT=ON >/dev/null
fi
cmake --build "$build" -j "${VEXADAW_BUILD_JOBS:-$(nproc)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$corpus" ]; then
    corpus="$work/corpus"
fi
mkdir -p "$corpus"

# Allocation stacks are not kept per input: without this ASan's memory grows
# by a few kilobytes with every input.
export ASAN_OPTIONS="malloc_context_size=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ -z "$seconds" ]; then
    budget=(-runs=60000 -seed=1)
else
    budget=(-max_total_time="$seconds")
fi
"$build/song_fuzzer" "${budget[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/tests/fuzz/song.dict" -print_final_stats=1 \
    "$corpus" "$root/tests/data/songs"
