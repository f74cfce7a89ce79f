#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs and says what
# was built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
echo "[run] built in $root/app/build:"
find "$root/app/build" -maxdepth 4 -type f -perm -u+x \( -path '*_artefacts/*' -o -name 'k4' -o -name 'vexadaw' -o -name 'notegrab' \) \
    -printf '  %P\n' | sort
echo "[run] libraries:"
find "$root/app/build/app" -name 'lib*.a' -printf '  %P\n' | sort
