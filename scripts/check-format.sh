#!/usr/bin/env bash
# Fails when a hand-written C++ file differs from the project's .clang-format
# layout (the generated Faust classes are left as the compiler writes them).
# clang-format takes the files in batches, on every core.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }

status=0
report="$(git ls-files -z -- 'app/*.cpp' 'app/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'notegrab/*.cpp' \
              'notegrab/*.h' ':!app/faust_generated/*' |
          xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null)" || status=$?

bad="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)"
if [ -n "$bad" ]; then
    echo "check-format: FAILED: these files need clang-format -i:" >&2
    printf '  %s\n' $bad >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$report" | tail -n 20 >&2
    echo "check-format: FAILED: clang-format did not run cleanly" >&2
    exit 1
fi
echo "check-format: hand-written C++ follows .clang-format"
