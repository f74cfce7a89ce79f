#!/usr/bin/env python3
"""Renders a song file to a WAV file with k4, for the hearing strip.

    render_cache.py render SONG OUT

k4 is the one named by VEXADAW_K4, else app/build/k4_artefacts/Release/k4
under the project root (the folder above this tools folder), else "k4" on
the PATH. k4 writes OUT under a temporary name and moves it into place, so
OUT is either complete or absent. Exit status: 0 rendered, 1 the render
failed, 2 bad arguments. Python standard library only.
"""

import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find_k4():
    named = os.environ.get("VEXADAW_K4")
    if named:
        return named
    built = os.path.join(ROOT, "app", "build", "k4_artefacts", "Release", "k4")
    if os.path.isfile(built) and os.access(built, os.X_OK):
        return built
    return shutil.which("k4")


def main(argv):
    if len(argv) != 4 or argv[1] != "render":
        print("usage: render_cache.py render SONG OUT", file=sys.stderr)
        return 2
    song, out = argv[2], argv[3]
    if not os.path.isfile(song):
        print("[render_cache] no such song: " + song, file=sys.stderr)
        return 1
    k4 = find_k4()
    if not k4:
        print("[render_cache] k4 not found (build it or set VEXADAW_K4)", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env.setdefault("VEXADAW_ROOT", ROOT)
    try:
        done = subprocess.run([k4, "render", song, out], stdout=subprocess.DEVNULL, env=env)
    except OSError as error:
        print("[render_cache] cannot start k4: " + str(error), file=sys.stderr)
        return 1
    if done.returncode != 0 or not os.path.isfile(out):
        print("[render_cache] k4 failed with status %d" % done.returncode, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
