"""Stand-in preset tool (surge); see presets_standin.py."""

import sys

from presets_standin import main

if __name__ == "__main__":
    sys.exit(main(lambda p: "TAL" not in p and "Odin" not in p and "Effects" not in p, effects=False))
