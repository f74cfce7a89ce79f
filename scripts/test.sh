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
