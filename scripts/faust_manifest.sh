#!/usr/bin/env bash
# Prints the manifest of a generated Faust folder: the SHA-256 of everything
# scripts/gen_faust.sh reads (the compiler's version, its standard
# libraries, the script itself, every .dsp and .lib in the folder) and of
# everything it writes (each class's .cpp, the registry, the source list).
# gen_faust.sh stores it as generated.sha256 beside what it wrote, and
# scripts/check-faust.sh compares it with the folder as it is now: the same
# manifest means the same inputs and the same outputs as at the last
# generation, so the compilers need not run again to show that the
# committed C++ is what the sources give.
#
#   scripts/faust_manifest.sh [GENERATED_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gen="$(cd "${1:-$root/app/faust_generated}" && pwd)"
export LC_ALL=C

libdir="$(faust --dspdir 2>/dev/null || true)"
echo "$(faust --version 2>/dev/null | head -n 1 | sha256sum | cut -d' ' -f1)  <faust --version>"
if [ -n "$libdir" ] && [ -d "$libdir" ]; then
    (cd "$libdir" && find . -maxdepth 1 -name '*.lib' -type f -print0 | sort -z |
        xargs -0 -r sha256sum | sed 's|  \./|  <faust libraries>/|')
fi
echo "$(sha256sum <"$root/scripts/gen_faust.sh" | cut -d' ' -f1)  <scripts/gen_faust.sh>"
(cd "$gen" && find . -type f \( -name '*.dsp' -o -name '*.lib' -o -name '*.cpp' \
    -o -name sources.cmake \) -print0 | sort -z | xargs -0 -r sha256sum | sed 's|  \./|  |')
