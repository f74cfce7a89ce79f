#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, says what was
# built and renders a piano note with notegrab. Then, where a display is
# present ($DISPLAY set), opens the windowed vexadaw on the demo song; where
# none is (CI, a server), renders the demo song with k4
# (app/build/demo/demo_track.wav).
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

vexadaw="$build/vexadaw_artefacts/Release/vexadaw"
if [ -n "${DISPLAY:-}" ]; then
    echo "[run] vexadaw: opening the window on songs/demo_track.json (close the window to end)"
    cd "$root"
    VEXADAW_ROOT="$root" VEXADAW_SONG=demo_track exec "$vexadaw"
fi

k4="$build/k4_artefacts/Release/k4"
echo "[run] no display (\$DISPLAY is not set): rendering with k4 instead of opening the window"
echo "[run] k4: rendering songs/demo_track.json (16 bars, 8 tracks of built-in voices)"
"$k4" render "$root/songs/demo_track.json" "$build/demo/demo_track.wav"
echo "[run] wrote $build/demo/demo_track.wav"
