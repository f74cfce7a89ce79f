#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, says what was
# built and renders a piano note with notegrab. The programs k4 and vexadaw do
# not exist yet.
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
    echo "  programs: none yet"
fi
echo "  libraries:"
find "$build/app" -name 'lib*.a' -printf '    %P\n' | sort
echo "  test executables (run them all with scripts/test.sh):"
find "$build/tests" -type f -perm -u+x -name '*_tests' -printf '    %P\n' | sort
echo "  benchmarks (not tests):"
find "$build/bench" -type f -perm -u+x -printf '    bench/%P\n' 2>/dev/null | sort

notegrab="$build/notegrab_artefacts/Release/notegrab"
font=/usr/share/sounds/sf2/TimGM6mb.sf2
mkdir -p "$build/demo"
echo "[run] notegrab: middle C of the General MIDI piano, held half a second"
"$notegrab" "$font" 0 0 60 100 0.5 4 "$build/demo/piano-c4.wav"
echo "[run] wrote $build/demo/piano-c4.wav"
