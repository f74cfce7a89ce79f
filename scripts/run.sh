#!/usr/bin/env bash
# The main job: installs what is missing, builds everything and says what was
# built. The programs k4, vexadaw and notegrab do not exist yet: this builds
# the libraries they will link, the tests and the benchmarks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/app/build"
"$root/scripts/setup.sh"

echo "[run] built in $build:"
programs="$(find "$build" -path '*_artefacts/*' -type f -perm -u+x 2>/dev/null | sort)"
if [ -n "$programs" ]; then
    echo "  programs:"
    printf '    %s\n' ${programs#"$build/"}
else
    echo "  programs: none yet (k4, vexadaw and notegrab come later)"
fi
echo "  libraries:"
find "$build/app" -name 'lib*.a' -printf '    %P\n' | sort
echo "  test executables (run them all with scripts/test.sh):"
find "$build/tests" -type f -perm -u+x -name '*_tests' -printf '    %P\n' | sort
echo "  benchmarks (not tests):"
find "$build/bench" -type f -perm -u+x -printf '    bench/%P\n' 2>/dev/null | sort
