#!/usr/bin/env bash
# Fails when a member function defined in app/ is named nowhere else in app/:
# nothing in the program calls it, so a button and a test could be using two
# different functions for one action. A function counts as called when its
# name appears anywhere in app/ other than its own definitions (a line that
# starts with "... Class::name (") and its declarations in headers (a type
# followed by the name and a parameter list ending in ";"). Overrides and
# virtual functions are called from outside (JUCE, a base class) and are left
# out, as are the names in scripts/dead-functions-allowed.txt (entry points a
# comment there explains). The match is by name, so a name shared by a used
# function keeps every function of that name: the check may miss a dead
# function, but never fails on a live one.
# It also fails on a callback slot (a std::function member declared in a
# header) that nothing in app/ assigns: a control whose action only a test
# could set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

git ls-files -z -- 'app/*.cpp' 'app/*.h' ':!app/faust_generated/*' |
    "$python" scripts/dead_functions.py scripts/dead-functions-allowed.txt
