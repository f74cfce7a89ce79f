#!/usr/bin/env bash
# Fails when regenerating the Faust classes (scripts/gen_faust.sh) would
# change any file under app/faust_generated: the committed C++, registry and
# source list must match their .dsp sources.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gen="$root/app/faust_generated"

# The manifest gen_faust.sh wrote matches the folder as it is: the compiler,
# its libraries, the script, the sources and the generated files are all as
# they were when it last ran, so regenerating would give the same bytes.
if [ -f "$gen/generated.sha256" ] &&
    [ "$("$root/scripts/faust_manifest.sh" "$gen")" = "$(cat "$gen/generated.sha256")" ]; then
    echo "check-faust: generated Faust classes are up to date (their manifest matches)"
    exit 0
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/copy"
(cd "$gen" && tar --exclude=.gen_faust.lock -cf - .) | (cd "$tmp/copy" && tar -xf -)

if ! "$root/scripts/gen_faust.sh" "$tmp/copy" >"$tmp/log" 2>&1; then
    cat "$tmp/log" >&2
    echo "check-faust: FAILED: scripts/gen_faust.sh does not run cleanly" >&2
    exit 1
fi

if ! diff -r -q -x .gen_faust.lock -x generated.sha256 "$gen" "$tmp/copy" >"$tmp/diff"; then
    echo "check-faust: FAILED: regenerating would change these generated files:" >&2
    sed -e "s|$tmp/copy|<regenerated>|g" -e "s|$gen/||g" "$tmp/diff" >&2
    echo "check-faust: run scripts/gen_faust.sh and commit the result" >&2
    exit 1
fi
if ! cmp -s "$gen/generated.sha256" "$tmp/copy/generated.sha256"; then
    echo "check-faust: generated Faust classes are up to date, but their manifest is not:" \
        "run scripts/gen_faust.sh and commit app/faust_generated/generated.sha256"
else
    echo "check-faust: generated Faust classes are up to date"
fi
