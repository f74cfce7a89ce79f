#!/usr/bin/env python3
"""Turns a recording into a session of stems: not in this build.

    stems_import.py AUDIO SONG_NAME [--instruments ear]

The window offers this conversion, so the tool is here to say at once, in
one line, why it does not run (the line below). DAWproject files
(dawproject_import.py, dawproject_export.py) and REAPER projects
(reaper_bridge.py) do convert. Exit status 69 (EX_UNAVAILABLE, which the
window shows the line for), always; nothing is read or written.
"""

import sys

REASON = ("stem separation is not available in this build: "
          "it needs a trained separation model, which is not installed")

print(REASON)
sys.exit(69)
