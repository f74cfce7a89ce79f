"""Stand-in for the preset audition probe of the preset rail.

    preset_probe.py PLUGIN PRESET_NAME

renders a short preview of the preset to a WAV file and prints its path on
the last line of its output. The real probe plays the preset through its
plug-in, which Debian does not package; this stand-in renders a plucked
tone whose pitch and brightness follow the preset name (the plug-in
"__faust__" names a built-in voice), so each preset sounds different and the
same preset always sounds the same. The file goes to previews/ in
$XDG_CACHE_HOME/vexadaw (else ~/.cache/vexadaw), written to a temporary
file and renamed. Python standard library only.
"""

import hashlib
import math
import os
import struct
import sys
import tempfile
import wave

RATE = 44100
SECONDS = 1.2


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(base, "vexadaw", "previews")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def render(plugin, name, path):
    digest = hashlib.sha256((plugin + "|" + name).encode("utf-8")).digest()
    pitch = 48 + digest[0] % 24
    freq = 440.0 * 2 ** ((pitch - 69) / 12.0)
    bright = 1 + digest[1] % 5
    frames = bytearray()
    for i in range(int(RATE * SECONDS)):
        t = i / RATE
        env = math.exp(-3.0 * t) * min(1.0, t * 200.0)
        v = sum(math.sin(2 * math.pi * freq * k * t) / k for k in range(1, bright + 1))
        frames += struct.pack("<h", int(max(-1.0, min(1.0, 0.35 * env * v)) * 32767))
    fd, temporary = tempfile.mkstemp(prefix=".preview_", suffix=".wav", dir=os.path.dirname(path))
    os.close(fd)
    try:
        with wave.open(temporary, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(bytes(frames))
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    if len(sys.argv) != 3:
        print("usage: preset_probe.py PLUGIN PRESET_NAME", file=sys.stderr)
        return 2
    plugin, name = sys.argv[1], sys.argv[2]
    key = hashlib.sha256((plugin + "|" + name).encode("utf-8")).hexdigest()[:16]
    path = os.path.join(cache_folder(), key + ".wav")
    print("rendering '%s' (%s)" % (name, plugin))
    if not os.path.isfile(path):
        render(plugin, name, path)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
