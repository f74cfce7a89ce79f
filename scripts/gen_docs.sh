#!/usr/bin/env bash
# Writes docs/voice-parameters.md, the parameter reference of every built-in
# voice and effect, from the built classes (app/build must be built), or to
# the file given as the first argument.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/app/build/app/plugins/faust/faust_param_reference"
out="${1:-$root/docs/voice-parameters.md}"

if [ ! -x "$program" ]; then
    echo "gen_docs: $program is not built (cmake --build app/build --target faust_param_reference)" >&2
    exit 1
fi
"$program" >"$out.tmp"
mv "$out.tmp" "$out"
