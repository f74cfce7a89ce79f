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

# Callback slots: a std::function member of a class (declared in a header,
# alone or in a list, "std::function<...> a, b;") that nothing in app/
# assigns ("a = ...", or "a (std::move (...))" in a constructor's list) is a
# control whose action only a test could set. Matched by name like the
# functions: a name assigned anywhere counts for every slot of that name.
slot_declaration = re.compile(r"(?:^[ \t]*|(?<=[;{}])\s*)std::function\s*<(?:[^<>]|<(?:[^<>]|<[^<>]*>)*>)*>"
                              r"\s+([A-Za-z_]\w*(?:\s*,\s*[A-Za-z_]\w*)*)\s*;", re.M)
slots = {}
for path, lines in texts.items():
    if path.endswith(".h"):
        text = "\n".join(lines)
        for m in slot_declaration.finditer(text):
            for name in m.group(1).split(","):
                slots.setdefault(name.strip(), "%s:%d" % (path, text.count("\n", 0, m.start(1)) + 1))
everything = "\n".join("\n".join(lines) for lines in texts.values())
unassigned = sorted(n for n in slots if n not in allowed and
                    not re.search(r"\b" + n + r"\s*=(?!=)", everything) and
                    not re.search(r"[:,]\s*" + n + r"\s*[({]\s*std::move", everything))
for name in unassigned:
    print("check-dead-functions: the callback slot %s (%s) is assigned nowhere in app/" % (name, slots[name]),
          file=sys.stderr)

if dead or unassigned:
    print("check-dead-functions: FAILED: %d function(s) nothing in app/ calls and %d slot(s) nothing assigns - "
          "delete them or wire them, or list a documented entry point in scripts/dead-functions-allowed.txt"
          % (len(dead), len(unassigned)), file=sys.stderr)
    sys.exit(1)
print("check-dead-functions: every function defined in app/ is called there (%d names) and every callback slot "
      "is assigned (%d names)" % (len(defined), len(slots)))
