#!/usr/bin/env python3
"""Writes a song as an Ableton Live set: not in this build.

    als_export.py SONG.json OUT.als

The window offers this conversion, so the tool is here to say at once, in
one line, why it does not run (the line below). DAWproject files
(dawproject_import.py, dawproject_export.py) and REAPER projects
(reaper_bridge.py) do convert. Exit status 69 (EX_UNAVAILABLE, which the
window shows the line for), always; nothing is read or written.
"""

import sys

REASON = ("Ableton Live sets (.als) can't be exported in this build: "
          "the format has no published reference to write it by")

print(REASON)
sys.exit(69)
