#!/usr/bin/env bash
# The song fuzzer's short fixed run (scripts/fuzz.sh without arguments):
# fails when it finds a crash, a sanitizer report or an unstable round trip.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
cd "$(mktemp -d)" # crash-* files land here, never in the checkout
if "$root/scripts/fuzz.sh" >"$log" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "check-fuzz: song reader and writer: $runs inputs, no finding"
else
    tail -n 80 "$log" >&2
    echo "check-fuzz: the song fuzzer found a fault (input kept in $PWD)" >&2
    exit 1
fi
