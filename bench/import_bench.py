#!/usr/bin/env python3
"""What big files cost the project importers, as the window runs them:

  python3 bench/import_bench.py [RUNS]

writes, in a temporary folder, the largest MIDI file, REAPER project and
DAWproject file the importers accept (100,000 notes each, the importers'
limit) and files far past it (a 16 MB MIDI file of 1.95 million notes, a
60 MB .rpp of 1.3 million), runs each importer on each RUNS times (default 3) as a child
process of its own and prints the median wall time and the child's peak
resident memory beside the goals (at most 5 s and 500 MB; a file past the
limit is refused with its one line). Python standard library and Debian's
python3 only. The figures mean something only on an otherwise idle machine.
"""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, "tools")
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_file(path, notes):
    """One track of `notes` sixteenth notes at 480 ticks a quarter note."""
    body = bytearray()
    for i in range(notes):
        key = 36 + i % 48
        body += varlen(0 if i == 0 else 60) + bytes((0x90, key, 90)) + varlen(60) + bytes((0x80, key, 0))
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)


def rpp_file(path, notes, padding=0):
    """One track with one MIDI item of `notes` notes (and, when asked,
    `padding` more note lines past the limit in a second item)."""
    lines = ['<REAPER_PROJECT 0.1 "7.0" 0', "  TEMPO 120 4 4", "  <TRACK", "    NAME Big"]
    for count in (notes, padding):
        if not count:
            continue
        lines += ["    <ITEM", "      POSITION 0", "      LENGTH %d" % (count // 4 + 1), "      <SOURCE MIDI",
                  "        HASDATA 1 960 QN"]
        for i in range(count):
            key = 36 + i % 48
            lines.append("        E %d 90 %02x 5a" % (0 if i == 0 else 120, key))
            lines.append("        E 120 80 %02x 00" % key)
        lines += ["      >", "    >"]
    lines += ["  >", ">"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def dawproject_file(path, notes):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>', '<Project version="1.0"><Application name="bench" version="1"/>',
             '<Transport><Tempo id="t" unit="bpm" value="120"/>'
             '<TimeSignature id="s" numerator="4" denominator="4"/></Transport>',
             '<Structure><Track id="tr" contentType="notes" name="Big"><Channel id="c" role="regular"/></Track>'
             '</Structure><Arrangement id="a"><Lanes id="l" timeUnit="beats"><Lanes id="l2" track="tr">'
             '<Clips id="cs"><Clip time="0" duration="%g" playStart="0"><Notes id="n">' % (notes / 4 + 1)]
    for i in range(notes):
        parts.append('<Note time="%g" duration="0.25" channel="0" key="%d" vel="0.7"/>' % (i / 4, 36 + i % 48))
    parts.append("</Notes></Clip></Clips></Lanes></Lanes></Arrangement></Project>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("project.xml", "".join(parts))


def run(command):
    """(seconds, peak resident MB, exit status, last output line) of one
    child process."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    lines = out.decode("utf-8", "replace").strip().splitlines()
    return time.monotonic() - start, usage.ru_maxrss / 1024.0, child.returncode, lines[-1] if lines else ""


MAKERS = {"largest.mid": lambda p: midi_file(p, 100000), "huge.mid": lambda p: midi_file(p, 1950000),
          "largest.rpp": lambda p: rpp_file(p, 100000), "huge.rpp": lambda p: rpp_file(p, 100000, 1200000),
          "largest.dawproject": lambda p: dawproject_file(p, 100000)}


def main(argv):
    if len(argv) == 3 and argv[1] in MAKERS:
        # Files are written by a child of their own, so that the memory it
        # takes is not counted in the importers' (a forked child starts
        # with its parent's pages).
        MAKERS[argv[1]](argv[2])
        return 0
    runs = int(argv[1]) if len(argv) > 1 else 3
    folder = tempfile.mkdtemp(prefix="vexa_import_bench_")
    try:
        files = [("MIDI, 100,000 notes", "largest.mid", ("midi_bridge.py", "import")),
                 ("MIDI, 1.95 M notes", "huge.mid", ("midi_bridge.py", "import")),
                 (".rpp, 100,000 notes", "largest.rpp", ("reaper_bridge.py", "import")),
                 (".rpp, 1.3 M notes", "huge.rpp", ("reaper_bridge.py", "import")),
                 ("DAWproject, 100,000 notes", "largest.dawproject", ("dawproject_import.py",))]
        print("| file | size | median time | peak memory | result |")
        print("|---|---|---|---|---|")
        for label, name, tool in files:
            path = os.path.join(folder, name)
            subprocess.run([PYTHON, os.path.abspath(__file__), name, path], check=True)
            size = os.path.getsize(path) / 1e6
            times, peaks, result = [], [], ""
            for k in range(runs):
                out = os.path.join(folder, "out_%d.json" % k)
                seconds, peak, code, last = run([PYTHON, os.path.join(TOOLS, tool[0])] + list(tool[1:]) + [path, out])
                times.append(seconds)
                peaks.append(peak)
                result = "imported" if code == 0 else "refused: " + last.replace(folder + os.sep, "")
                if os.path.exists(out):
                    os.remove(out)
                shutil.rmtree(os.path.join(folder, "media"), True)
            print("| %s | %.1f MB | %.2f s | %.0f MB | %s |" % (label, size, statistics.median(times), max(peaks),
                                                              result[:90]))
        print("goal: at most 5 s and 500 MB for each")
    finally:
        shutil.rmtree(folder, True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
