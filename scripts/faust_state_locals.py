#!/usr/bin/env python3
"""Rewrites a generated Faust class (read from stdin, written to stdout) so
that compute() keeps the class's small state arrays and its delay-line write
positions in local variables: copied in when compute() starts and written
back when it returns.

As members, every recursion's state makes a round trip through memory each
sample: the compiler must assume a call inside the loop (powf, expf, tanf)
may read or write the object, so it stores and reloads it, and the
store-to-load latency sits on each feedback path. As locals they stay in
registers. The arithmetic is untouched, so the output is bit for bit the
same.

Only arrays of at most MAX_LOCAL values move (a recursion keeps 2 or 3); the
delay lines stay members.
"""
import re
import sys

MAX_LOCAL = 4

lines = sys.stdin.read().split("\n")

arrays = {}  # name -> (type, length)
positions = []  # IOTA counters
for line in lines:
    m = re.match(r"^\t(float|double|int) ([fi][A-Za-z]+[0-9]+)\[([0-9]+)\];$", line)
    if m and int(m.group(3)) <= MAX_LOCAL:
        arrays[m.group(2)] = (m.group(1), int(m.group(3)))
    m = re.match(r"^\tint (IOTA[0-9]+);$", line)
    if m:
        positions.append(m.group(1))

starts = [i for i, line in enumerate(lines) if line.startswith("\tvirtual void compute(int count")]
if len(starts) != 1:
    sys.exit("faust_state_locals: expected one compute() in the class, found %d" % len(starts))
start = starts[0]
ends = [i for i in range(start + 1, len(lines)) if lines[i] == "\t}"]
if not ends:
    sys.exit("faust_state_locals: compute() has no end")
end = ends[0]

body = "\n".join(lines[start + 1 : end])
moved = [n for n in arrays if re.search(r"\b%s\[" % n, body)]
moved_positions = [n for n in positions if re.search(r"\b%s\b" % n, body)]

for n in moved:
    body = re.sub(r"\b%s\[" % n, n + "_l[", body)
for n in moved_positions:
    body = re.sub(r"\b%s\b" % n, n + "_l", body)

copy_in, copy_out = [], []
for n in moved:
    kind, length = arrays[n]
    copy_in.append("\t\t%s %s_l[%d] = {%s};" % (kind, n, length, ", ".join("%s[%d]" % (n, j) for j in range(length))))
    copy_out.append("\t\t" + " ".join("%s[%d] = %s_l[%d];" % (n, j, n, j) for j in range(length)))
for n in moved_positions:
    copy_in.append("\t\tint %s_l = %s;" % (n, n))
    copy_out.append("\t\t%s = %s_l;" % (n, n))

# compute() has no early return: the state goes back on its one way out.
if re.search(r"\breturn\b", body):
    sys.exit("faust_state_locals: compute() returns early")

sys.stdout.write("\n".join(lines[: start + 1] + copy_in + body.split("\n") + copy_out + lines[end:]))
