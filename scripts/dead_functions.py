#!/usr/bin/env python3
"""Lists the member functions defined in app/ that nothing in app/ names
(see scripts/check-dead-functions.sh); the file names come on standard
input, NUL-separated, the allow-list's path as the argument."""
import re
import sys

files = [f for f in sys.stdin.read().split("\0") if f]
allowed = set()
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(line)
except FileNotFoundError:
    pass

ident = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# An out-of-line member definition: at the start of a line, "Class::name (".
definition = re.compile(r"^[A-Za-z_][^=;()]*?\b([A-Z][A-Za-z0-9_]*)::([a-z_][A-Za-z0-9_]*) ?\(")
# A declaration in a header: a type, the name, a parameter list, ";".
declaration = re.compile(
    r"^\s*(?:(?:static|virtual|inline|explicit|constexpr|friend)\s+)*"
    r"(?!return\b|else\b|case\b|delete\b|new\b|throw\b|co_return\b)"
    r"[A-Za-z_][A-Za-z0-9_:<>,\s\*&]*[\s\*&]([a-z_][A-Za-z0-9_]*) ?\([^;{}]*\)"
    r"\s*(?:const)?\s*(?:noexcept)?\s*(?:override)?\s*;\s*(?://.*)?$")

# Comments are not calls: they become blanks (keeping the lines); string
# literals stay, a name in one counts as a use.
lexical = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def blank(m):
    text = m.group(0)
    if text.startswith("//") or text.startswith("/*"):
        return re.sub(r"[^\n]", " ", text)
    return text


defined = {}   # name -> first definition "file:line"
uses = {}      # name -> count of other mentions
external = set()
texts = {}
for path in files:
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[path] = lexical.sub(blank, f.read()).split("\n")
    except OSError:
        continue

for path, lines in texts.items():
    for number, line in enumerate(lines, 1):
        m = definition.match(line)
        if m and path.endswith(".cpp"):
            defined.setdefault(m.group(2), "%s:%d" % (path, number))

for path, lines in texts.items():
    header = path.endswith(".h")
    for line in lines:
        skip = None
        m = definition.match(line)
        if m:
            skip = m.group(2)
        elif header:
            d = declaration.match(line)
            if d:
                skip = d.group(1)
        if ("override" in line or "virtual" in line):
            for word in ident.findall(line):
                if word in defined:
                    external.add(word)
        for word in ident.findall(line):
            if word in defined:
                if word == skip:
                    skip = None  # the defined or declared name itself, once
                    continue
                uses[word] = uses.get(word, 0) + 1

dead = sorted(n for n in defined if uses.get(n, 0) == 0 and n not in external and n not in allowed)
for name in dead:
    print("check-dead-functions: %s (%s) is called nowhere in app/" % (name, defined[name]), file=sys.stderr)
if dead:
    print("check-dead-functions: FAILED: %d function(s) nothing in app/ calls - delete them, or list a documented "
          "entry point in scripts/dead-functions-allowed.txt" % len(dead), file=sys.stderr)
    sys.exit(1)
print("check-dead-functions: every function defined in app/ is called there (%d names)" % len(defined))
