#!/usr/bin/env bash
# Fails when README.md or a page under docs/ links to a file that is not in
# the repository, or names a scripts/, tools/ or app/ path that does not
# exist, so the guides cannot point at something that moved or went away.
# Build outputs (app/build*) are left out: they exist only after a build.
# A name with a placeholder (<song>, {a,b}, "...") is left out; one with
# "*" must match at least one file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

failed=0
checked=0
miss() {
    echo "check-links: $1: $2 does not exist" >&2
    failed=1
}

exists() {
    # Globs are expanded; a plain path is tested as it is.
    local path="$1"
    if [[ "$path" == *'*'* ]]; then
        compgen -G "$path" >/dev/null
    else
        [ -e "$path" ]
    fi
}

for page in README.md docs/*.md; do
    [ -f "$page" ] || continue
    dir="$(dirname "$page")"

    # Markdown links and images: [text](target) with a relative target.
    while IFS= read -r target; do
        target="${target%%#*}"
        target="${target%% *}"
        [ -n "$target" ] || continue
        case "$target" in
            http:* | https:* | mailto:* | /*) continue ;;
        esac
        checked=$((checked + 1))
        exists "$dir/$target" || miss "$page" "link $target"
    done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')

    # Repository paths named in the text: scripts/..., tools/..., app/...
    # standing at the start of a word (not inside a longer path).
    while IFS= read -r path; do
        path="${path#"${path%%[!\`( ]*}"}"
        path="${path%%[.,:;]}"
        path="${path%%[.,:;]}"
        case "$path" in
            app/build | app/build/* | app/build-*) continue ;;
            *'<'* | *'{'* | *'...'* | *'…'*) continue ;;
        esac
        checked=$((checked + 1))
        exists "$path" || miss "$page" "path $path"
    done < <(grep -oE '(^|[^A-Za-z0-9_./~-])(scripts|tools|app)/[A-Za-z0-9_./*<>{},…-]*' "$page" |
        sed -E 's/^[^a-z]*//' | sed -E 's/^[a-z]+\(//' | sort -u)
done

if [ "$failed" -ne 0 ]; then
    echo "check-links: FAILED: fix the links or paths above in README.md or docs/" >&2
    exit 1
fi
echo "check-links: $checked links and paths in README.md and docs/ exist"
