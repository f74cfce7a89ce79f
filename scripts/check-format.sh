#!/usr/bin/env bash
# Fails when a hand-written C++ file differs from the project's .clang-format
# layout (the generated Faust classes are left as the compiler writes them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }

bad=()
while IFS= read -r -d '' f; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z -- 'app/*.cpp' 'app/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'notegrab/*.cpp' 'notegrab/*.h' \
             ':!app/faust_generated/*')

if [ "${#bad[@]}" -gt 0 ]; then
    echo "check-format: FAILED: these files need clang-format -i:" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: hand-written C++ follows .clang-format"
