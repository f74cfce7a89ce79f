"""Stand-in preset tool (surgefx); see presets_standin.py."""

import sys

from presets_standin import main

if __name__ == "__main__":
    sys.exit(main(lambda p: "Effects" in p and "TAL" not in p and "Odin" not in p, effects=True))
