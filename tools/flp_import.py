#!/usr/bin/env python3
"""Reads an FL Studio project into a song: not in this build.

    flp_import.py IN.flp OUT.json

The window offers this conversion, so the tool is here to say at once, in
one line, why it does not run (the line below). DAWproject files
(dawproject_import.py, dawproject_export.py) and REAPER projects
(reaper_bridge.py) do convert. Exit status 69 (EX_UNAVAILABLE, which the
window shows the line for), always; nothing is read or written.
"""

import sys

REASON = ("FL Studio projects (.flp) can't be imported in this build: "
          "the format has no published reference to read it by")

print(REASON)
sys.exit(69)
