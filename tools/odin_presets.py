"""Stand-in preset tool (odin); see presets_standin.py."""

import sys

from presets_standin import main

if __name__ == "__main__":
    sys.exit(main(lambda p: "Odin" in p and "TAL" not in p, effects=False))
