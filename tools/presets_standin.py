"""Stand-in for the outside preset tools of the preset rail.

The real tools drive the Surge XT, TAL and Odin plug-ins, which Debian does
not package. These stand-ins keep the command lines and answers the window
relies on and nothing more:

    <tool>.py get PRESET_NAME
        prints one JSON object: {"preset": REF, "params": {NAME: NUMBER}}
        ({"use_as_fx": {"preset": REF}} for the effects tool), or exits 1
        with a message on standard error when the index has no such preset.

REF is a preset file under presets/<plug-in>/ in the project root when one
is there (relative to the root), else empty. The parameters are derived
from the preset name, so every preset answers differently but the same
preset always answers the same; their names ("gain", "mix") are those of
the test tree's VST3 plug-in. Python standard library only.
"""

import hashlib
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def index_entries():
    try:
        with open(os.path.join(ROOT, "library.json"), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return []
    items = data.get("vst_presets") if isinstance(data, dict) else None
    return [i for i in items if isinstance(i, dict)] if isinstance(items, list) else []


def unit(name, salt):
    digest = hashlib.sha256((salt + "|" + name).encode("utf-8")).digest()
    return round(int.from_bytes(digest[:4], "big") / 0xFFFFFFFF, 4)


def preset_file(plugin, name):
    folder = os.path.join(ROOT, "presets", plugin)
    if not os.path.isdir(folder):
        return ""
    for entry in sorted(os.listdir(folder)):
        stem, _ = os.path.splitext(entry)
        path = os.path.join(folder, entry)
        if stem == name and os.path.isfile(path):
            return os.path.relpath(path, ROOT)
    return ""


def main(brand_test, effects=False):
    args = sys.argv[1:]
    if len(args) != 2 or args[0] != "get":
        print("usage: %s get PRESET_NAME" % os.path.basename(sys.argv[0]), file=sys.stderr)
        return 2
    name = args[1]
    for entry in index_entries():
        plugin = str(entry.get("plugin", ""))
        if str(entry.get("name", "")) == name and brand_test(plugin):
            ref = preset_file(plugin, name)
            if effects:
                answer = {"use_as_fx": {"preset": ref}}
            else:
                answer = {"preset": ref, "params": {"gain": unit(name, "gain"), "mix": unit(name, "mix")}}
            print(json.dumps(answer))
            return 0
    print("no such preset: %s" % name, file=sys.stderr)
    return 1
