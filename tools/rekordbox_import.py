#!/usr/bin/env python3
"""Reads a Rekordbox collection: not in this build.

    rekordbox_import.py COLLECTION.xml

The window offers this conversion, so the tool is here to say at once, in
one line, why it does not run (the line below). DAWproject files
(dawproject_import.py, dawproject_export.py) and REAPER projects
(reaper_bridge.py) do convert. Exit status 69 (EX_UNAVAILABLE, which the
window shows the line for), always; nothing is read or written.
"""

import sys

REASON = ("Rekordbox collections can't be imported in this build: "
          "no reference or sample collection to check a reader against")

print(REASON)
sys.exit(69)
