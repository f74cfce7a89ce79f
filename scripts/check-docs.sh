#!/usr/bin/env bash
# Fails when docs/voice-parameters.md differs from what the built classes
# give (scripts/gen_docs.sh), so the parameter reference cannot go stale.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$root/scripts/gen_docs.sh" "$tmp/voice-parameters.md"

if ! diff -u "$root/docs/voice-parameters.md" "$tmp/voice-parameters.md" >"$tmp/diff"; then
    head -40 "$tmp/diff" >&2
    echo "check-docs: FAILED: docs/voice-parameters.md is stale; run scripts/gen_docs.sh and commit it" >&2
    exit 1
fi
echo "check-docs: the parameter reference matches the built classes"
