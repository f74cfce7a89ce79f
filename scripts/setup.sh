#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds
# into app/build. Safe to run again: installed packages are skipped and the
# build is incremental.
#
#   scripts/setup.sh            install + configure + build
#   scripts/setup.sh --no-build install only
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    # toolchain
    build-essential cmake ninja-build ccache lld pkg-config git python3 clang-format
    # the song fuzzer: clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
    # JUCE and the system libraries Debian's JUCE links
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libpng-dev
    libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    # SHA-256 of rendered files (libcrypto)
    libssl-dev
    # Faust compiler, headers and the interpreter back end
    faust faust-common libfaust2
    # time-stretching, Link, JACK, SoundFont rendering
    librubberband-dev libsoundtouch-dev libsamplerate0-dev ableton-link-dev jackd2 libjack-jackd2-dev
    libfluidsynth-dev timgm6mb-soundfont
    # the tune lab's tools/retune.py shifts pitch with the rubberband command
    rubberband-cli
    # fonts
    fonts-inter fonts-jetbrains-mono
    # the mastering, analysis and exchange tools in tools/ (arrays, MIDI files)
    python3-numpy python3-mido
    # the DAWproject converters' tests check every export against the schema
    libxml2-utils
    # window tests (pointer and keys, clipboard, screen grabs) and the outside
    # tools the window drives: media decoding, PDF checks and text
    xdotool xclip x11-apps imagemagick ffmpeg qpdf poppler-utils libxtst-dev
    # the journeys on the built program run it under a small window manager
    openbox
    # npm fetches the Bravura music font (below)
    npm
)

missing=()
for p in "${packages[@]}"; do
    # A Node.js distribution that ships its own npm serves as well as Debian's.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then
        continue
    fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "[setup] installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "[setup] packages are missing and this is not root; run as root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 asks about real-time priority; answer no without a prompt.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "[setup] all packages present"
fi

# The Bravura music font (SIL Open Font License) of the score page and the
# chat: fetched once with npm into the user's cache folder, outside the
# repository, and kept only when its SHA-256 matches. CMake embeds it; without
# it the build still succeeds and the score draws its fallback shapes.
bravura_version="@vexflow-fonts/bravura@1.0.2"
bravura_sha256="dca2d90c88437a701b1c2e71fa54e76f9fa41d7deee935d74dc871ea66ecfdd2"
bravura_dir="${XDG_CACHE_HOME:-$HOME/.cache}/vexadaw/fonts"
bravura_file="$bravura_dir/bravura.otf"
bravura_fetched=0
bravura_ok() {
    [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$bravura_sha256" ]
}
if bravura_ok "$bravura_file"; then
    echo "[setup] Bravura font present"
else
    echo "[setup] fetching the Bravura font ($bravura_version)"
    work="$(mktemp -d)"
    if (cd "$work" && npm pack --silent "$bravura_version" >/dev/null 2>"$work/npm.log") &&
        tar -xzf "$work"/vexflow-fonts-bravura-*.tgz -C "$work" package/bravura.otf package/LICENSE.txt &&
        bravura_ok "$work/package/bravura.otf"; then
        mkdir -p "$bravura_dir"
        cp "$work/package/LICENSE.txt" "$bravura_dir/bravura-LICENSE.txt"
        cp "$work/package/bravura.otf" "$bravura_file.tmp"
        mv -f "$bravura_file.tmp" "$bravura_file"
        bravura_fetched=1
        echo "[setup] Bravura font stored in $bravura_file"
    elif [ -f "$work/package/bravura.otf" ]; then
        echo "[setup] WARNING: the fetched Bravura font does not match SHA-256 $bravura_sha256; refused" >&2
    else
        echo "[setup] WARNING: could not fetch the Bravura font (no network?); the score draws fallback shapes" >&2
    fi
    rm -rf "$work"
fi

if [ "${1:-}" = "--no-build" ]; then
    exit 0
fi

build="$root/app/build"
jobs="${VEXADAW_BUILD_JOBS:-$(nproc)}"
# A build configured before the font arrived is configured again to embed it.
if [ ! -f "$build/build.ninja" ] || [ "$bravura_fetched" = 1 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$jobs"
