"""Stand-in preset tool (tal); see presets_standin.py."""

import sys

from presets_standin import main

if __name__ == "__main__":
    sys.exit(main(lambda p: "TAL" in p, effects=False))
