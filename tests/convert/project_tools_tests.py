"""The project converters run as the window runs them (a child process with
the command line it gives), on the demo song, on hand-written projects and on
hostile files; every written DAWproject file is checked against the format's
schema with xmllint. Each TestCase is one CTest test (tests/convert)."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(SOURCE, "tools")
FIXTURES = os.path.join(HERE, "fixtures")
SCHEMA = os.path.join(FIXTURES, "dawproject_schema")
DEMO = os.path.join(SOURCE, "songs", "demo_track.json")

sys.path.insert(0, TOOLS)
import project_files  # noqa: E402  (the program's time rule, to compare tempo maps by what they play)


def run_tool(script, *args, env=None):
    done = subprocess.run([sys.executable, os.path.join(TOOLS, script)] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=300,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout.decode("utf-8", "replace")


def render(song_path, wav):
    """k4's SHA-256 of its render of a song (the k4 named by VEXADAW_K4, else
    the one built in app/build)."""
    k4 = os.environ.get("VEXADAW_K4") or os.path.join(SOURCE, "app", "build", "k4_artefacts", "Release", "k4")
    if not os.access(k4, os.X_OK):
        raise unittest.SkipTest("k4 is not built")
    done = subprocess.run([k4, "render", song_path, wav], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300, env=dict(os.environ, VEXADAW_ROOT=SOURCE))
    text = done.stdout.decode("utf-8", "replace")
    for line in text.splitlines():
        if "render_sha256=" in line:
            return line.split("render_sha256=")[1].split()[0]
    raise AssertionError("k4 rendered nothing: " + text)


def plain_demo(dry=False):
    """The demo song without what neither format carries (swing, key), and
    when `dry` also without effects, buses and sections (which .rpp leaves
    out)."""
    with open(DEMO) as f:
        song = json.load(f)
    for key in ("swing", "key") + (("buses", "master", "sections") if dry else ()):
        song.pop(key, None)
    if dry:
        for t in song["tracks"]:
            t.pop("fx", None)
            t.pop("sends", None)
    return song


def write_wav(path, seconds, rate=8000, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x00\x00" * channels * int(seconds * rate))


def notes_key(notes, midi_velocity=False):
    """Notes as a sorted list of (start, len, pitch, velocity), rounded."""
    out = []
    for n in notes:
        vel = n.get("vel", 0.8)
        vel = max(1, min(127, round(vel * 127))) if midi_velocity else round(vel, 6)
        out.append((round(n.get("start", 0.0), 6), round(n.get("len", 0.25), 6), n.get("pitch", 60), vel))
    return sorted(out)


def effective_tempo(song):
    return [(p["bar"], p["bpm"], p.get("curve", 1)) for p in song.get("tempoMap", []) if p["bar"] > 0]


def bar_seconds(song, bars):
    """When each bar up to `bars` starts, in seconds, as the engine plays
    the song: two tempo maps that agree here play the same."""
    clock = project_files.SongClock(song)
    return [round(clock.quarters_to_seconds(clock.bars_to_quarters(b)), 6) for b in range(bars + 1)]


def effective_metre(song):
    points = [(p["bar"], p["num"], p["den"]) for p in song.get("meterMap", [])]
    return points if points and points[0][0] == 0 else [(0.0, 4, 4)] + points


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexa_convert_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_json(self, name, value):
        with open(self.path(name), "w") as f:
            json.dump(value, f)
        return self.path(name)

    def read_json(self, name):
        with open(self.path(name)) as f:
            return json.load(f)

    def assert_valid(self, dawproject):
        """Both documents of the container validate against the schema."""
        unpacked = self.path("unpacked")
        shutil.rmtree(unpacked, True)
        os.makedirs(unpacked)
        with zipfile.ZipFile(dawproject) as z:
            z.extractall(unpacked)
        for document, schema in (("project.xml", "Project.xsd"), ("metadata.xml", "MetaData.xsd")):
            done = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(SCHEMA, schema),
                                   os.path.join(unpacked, document)], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
        return ET.parse(os.path.join(unpacked, "project.xml")).getroot()


def rich_demo(folder):
    """The demo song with what it lacks added: a metre change with a new
    denominator, a tempo ramp, a muted track, an audio clip that follows the
    tempo and one that does not, volume, pan and device automation, master
    automation and launcher slots in three scenes (one audio slot)."""
    with open(DEMO) as f:
        song = json.load(f)
    os.makedirs(os.path.join(folder, "songs", "media"))
    write_wav(os.path.join(folder, "songs", "media", "loop.wav"), 6.0, 22050, 2)
    song["meterMap"] = [{"bar": 0.0, "num": 4, "den": 4}, {"bar": 12.0, "num": 6, "den": 8},
                        {"bar": 14.0, "num": 3, "den": 4}]
    song["tempoMap"] = [{"bar": 0.0, "bpm": 100.0}, {"bar": 8.0, "bpm": 104.0, "curve": 0},
                        {"bar": 10.0, "bpm": 90.0}]
    song["scenes"] = ["Intro", "Drop", "Break"]
    song["automation"] = [{"target": "masterGainDb", "points": [[0, 0.0], [32, -3.0]]}]
    tracks = song["tracks"]
    tracks[2]["muted"] = True
    tracks[0]["color"] = "#123456"
    tracks[4]["automation"] = [{"target": "gainDb", "points": [[0, -6.0], [16, -2.5]]},
                               {"target": "pan", "points": [[0, -0.5], [8, 0.5]]},
                               {"target": "fx[0].threshold", "points": [[4, -20.0], [12, -10.0]]}]
    tracks[4]["fx"][0]["params"] = {"threshold": -18.0, "ratio": 4.0}
    tracks[6]["source"]["params"] = {"cutoff": 2400.0}
    tracks[0]["slots"] = [{"name": "four", "lengthBeats": 4, "notes": [{"start": 0, "len": 0.5, "pitch": 36,
                                                                        "vel": 0.9}]},
                          None,
                          {"name": "half", "lengthBeats": 2, "notes": [{"start": 1, "len": 0.25, "pitch": 36,
                                                                        "vel": 0.6}]}]
    tracks[4]["slots"] = [None, {"name": "bassline", "lengthBeats": 8,
                                 "notes": [{"start": 0, "len": 1, "pitch": 33, "vel": 0.8},
                                           {"start": 4, "len": 2, "pitch": 36, "vel": 0.7}]}]
    tracks.append({"name": "Loop", "source": {"kind": "audio"}, "gainDb": -4.0, "pan": 0.1,
                   "audioClips": [{"file": "songs/media/loop.wav", "startBeat": 8, "lengthBeats": 8,
                                   "offsetSec": 0.5, "sourceBpm": 120},
                                  {"file": "songs/media/loop.wav", "startBeat": 20, "lengthBeats": 4,
                                   "offsetSec": 1.0}],
                   "slots": [None, None, {"name": "loop", "lengthBeats": 4, "audioFile": "songs/media/loop.wav",
                                          "offsetSec": 0.25, "sourceBpm": 120}]})
    return song


class DawprojectExport(Scratch):
    def test_the_demo_song_exports_valid_documents_with_its_values(self):
        out = self.path("demo.dawproject")
        status, output = run_tool("dawproject_export.py", DEMO, out)
        self.assertEqual(status, 0, output)
        self.assertIn("dawproject_export: 8 tracks, 520 notes", output.splitlines()[-1])
        with zipfile.ZipFile(out) as z:
            self.assertEqual(sorted(z.namelist()), ["metadata.xml", "project.xml"])
        project = self.assert_valid(out)

        # Values read back from the XML by hand, not through the importer.
        self.assertEqual(project.find("Transport/Tempo").get("value"), "100")
        tempo = project.find("Arrangement/TempoAutomation")
        self.assertEqual([(p.get("time"), p.get("value"), p.get("interpolation")) for p in tempo.iter("RealPoint")],
                         [("0", "100", "hold"), ("32", "104", "hold")])
        kick = project.find("Structure/Track")
        self.assertEqual((kick.get("name"), kick.get("color")), ("Kick", "#7aa2f7"))
        volume = float(kick.find("Channel/Volume").get("value"))
        self.assertAlmostEqual(volume, 10 ** (-2 / 20), places=12)
        device = kick.find("Channel/Devices/Device")
        self.assertEqual((device.get("deviceVendor"), device.get("deviceID")), ("vexadaw", "vexadaw:source:faust:kick_808"))
        markers = [(m.get("time"), m.get("name")) for m in project.iter("Marker")]
        self.assertEqual(markers, [("0", "Intro"), ("16", "Groove"), ("32", "Lead")])
        first_clip = project.find("Arrangement/Lanes/Lanes/Clips/Clip")
        self.assertEqual((first_clip.get("time"), first_clip.get("duration")), ("0", "64"))
        self.assertEqual(len(first_clip.findall("Notes/Note")), 48)

    def test_a_richer_song_exports_valid_documents_and_its_audio(self):
        song = rich_demo(self.dir)
        src = self.write_json("songs/rich.json", song)
        out = self.path("rich.dawproject")
        status, output = run_tool("dawproject_export.py", src, out, env={"VEXADAW_ROOT": self.dir})
        self.assertEqual(status, 0, output)
        self.assertIn("not carried by DAWproject:", output)
        with zipfile.ZipFile(out) as z:
            self.assertIn("audio/loop.wav", z.namelist())
        project = self.assert_valid(out)
        # 4/4 -> 6/8 at bar 12 (beat 48) -> 3/4 at bar 14 (beat 54).
        signatures = [(p.get("time"), p.get("numerator"), p.get("denominator"))
                      for p in project.iter("TimeSignaturePoint")]
        self.assertEqual(signatures, [("0", "4", "4"), ("48", "6", "8"), ("54", "3", "4")])
        # The song counts eighths per minute under 6/8: 90 of them are 45 quarters.
        tempo = {p.get("time"): (float(p.get("value")), p.get("interpolation"))
                 for p in project.find("Arrangement/TempoAutomation").iter("RealPoint")}
        self.assertEqual(tempo["32"], (104.0, "linear"))
        self.assertEqual(tempo["48"], (45.0, "hold"))
        self.assertEqual(tempo["54"], (90.0, "hold"))
        self.assertEqual(len(project.findall("Scenes/Scene")), 3)

    def test_a_song_that_cannot_be_read_writes_nothing(self):
        cases = [("missing.json", None, "cannot read song"),
                 ("broken.json", "{\"tracks\": [", "cannot parse song"),
                 ("empty.json", "{\"tracks\": []}", "not a song with tracks")]
        for name, body, why in cases:
            with self.subTest(name):
                if body is not None:
                    with open(self.path(name), "w") as f:
                        f.write(body)
                out = self.path(name + ".dawproject")
                status, output = run_tool("dawproject_export.py", self.path(name), out)
                self.assertEqual(status, 1)
                self.assertIn(why, output)
                self.assertEqual(len(output.strip().splitlines()), 1)
                self.assertFalse(os.path.exists(out))
                self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".part")], [])


class DawprojectRoundTrip(Scratch):
    def round_trip(self, song):
        src = self.write_json("songs/song.json", song)
        packed, back = self.path("song.dawproject"), self.path("songs", "back.json")
        env = {"VEXADAW_ROOT": self.dir}
        status, output = run_tool("dawproject_export.py", src, packed, env=env)
        self.assertEqual(status, 0, output)
        self.assert_valid(packed)
        status, output = run_tool("dawproject_import.py", packed, back, env=env)
        self.assertEqual(status, 0, output)
        return self.read_json("songs/back.json"), output

    def test_the_demo_song_comes_back_with_its_notes_tempo_mix_and_sections(self):
        os.makedirs(self.path("songs"))
        with open(DEMO) as f:
            song = json.load(f)
        back, output = self.round_trip(song)
        self.assertNotIn("skipped:", output)
        self.assertEqual(back["bpm"], song["bpm"])
        self.assertEqual(back["lengthBars"], song["lengthBars"])
        self.assertEqual(effective_tempo(back), effective_tempo(song))
        self.assertEqual(effective_metre(back), effective_metre(song))
        self.assertEqual(back["sections"], song["sections"])
        self.assertEqual(back["buses"], song["buses"])
        self.assertEqual(back["master"], song["master"])
        self.assertEqual(len(back["tracks"]), len(song["tracks"]))
        for a, b in zip(song["tracks"], back["tracks"]):
            with self.subTest(a["name"]):
                self.assertEqual(b["name"], a["name"])
                self.assertEqual(b["source"], a["source"])
                self.assertEqual(b.get("fx", []), a.get("fx", []))
                self.assertAlmostEqual(b["gainDb"], a["gainDb"], places=9)
                self.assertAlmostEqual(b["pan"], a["pan"], places=9)
                self.assertEqual(b["muted"], a.get("muted", False))
                self.assertEqual(b.get("sends", []), a.get("sends", []))
                self.assertEqual(notes_key(b["notes"]), notes_key(a["notes"]))

    def test_the_demo_song_renders_the_same_after_the_round_trip(self):
        os.makedirs(self.path("songs"))
        song = plain_demo()
        self.round_trip(song)
        self.assertEqual(render(self.path("songs", "back.json"), self.path("back.wav")),
                         render(self.path("songs", "song.json"), self.path("song.wav")))

    def test_a_richer_song_keeps_metre_ramps_automation_audio_and_slots(self):
        song = rich_demo(self.dir)
        back, output = self.round_trip(song)
        self.assertEqual(effective_metre(back), effective_metre(song))
        # The ramp comes back as a ramp; the tempo under 6/8 in eighths per
        # minute, as the song counts, so every bar starts when it did.
        self.assertEqual(effective_tempo(back)[:2], [(8.0, 104.0, 0), (10.0, 90.0, 1)])
        self.assertEqual(bar_seconds(back, 16), bar_seconds(song, 16))
        self.assertEqual(back["scenes"], song["scenes"])
        self.assertEqual(back["automation"], [{"target": "masterGainDb", "points": [[0.0, 0.0], [32.0, -3.0]]}])
        by_name = {t["name"]: t for t in back["tracks"]}
        self.assertTrue(by_name["Hats"]["muted"])
        self.assertEqual(by_name["Kick"]["color"], "#123456")
        self.assertEqual(by_name["Lead"]["source"]["params"], {"cutoff": 2400.0})
        bass = by_name["Bass"]
        self.assertEqual(bass["fx"][0]["params"], {"threshold": -18.0, "ratio": 4.0})
        lanes = {a["target"]: a["points"] for a in bass["automation"]}
        self.assertEqual(lanes["gainDb"], [[0.0, -6.0], [16.0, -2.5]])
        self.assertEqual(lanes["pan"], [[0.0, -0.5], [8.0, 0.5]])
        self.assertEqual(lanes["fx[0].threshold"], [[4.0, -20.0], [12.0, -10.0]])
        for name in ("Kick", "Bass"):
            original = next(t for t in song["tracks"] if t["name"] == name)
            with self.subTest(name):
                self.assertEqual(notes_key(by_name[name]["notes"]), notes_key(original["notes"]))
                self.assertEqual(len(by_name[name]["slots"]), len(original["slots"]))
                for a, b in zip(original["slots"], by_name[name]["slots"]):
                    if a is None:
                        self.assertIsNone(b)
                        continue
                    self.assertEqual((b["name"], b["lengthBeats"]), (a["name"], a["lengthBeats"]))
                    self.assertEqual(notes_key(b["notes"]), notes_key(a["notes"]))
        loop = by_name["Loop"]
        self.assertEqual(loop["source"], {"kind": "audio"})
        warped, plain = loop["audioClips"]
        self.assertEqual((warped["startBeat"], warped["lengthBeats"], warped["offsetSec"], warped["sourceBpm"]),
                         (8.0, 8.0, 0.5, 120.0))
        self.assertEqual((plain["startBeat"], plain["lengthBeats"], plain["offsetSec"]), (20.0, 4.0, 1.0))
        self.assertNotIn("sourceBpm", plain)
        self.assertTrue(os.path.isfile(os.path.join(self.dir, warped["file"])))
        self.assertTrue(warped["file"].startswith("songs/media/back/"), warped["file"])
        slot = loop["slots"][2]
        self.assertEqual((slot["audioFile"], slot["offsetSec"], slot["sourceBpm"], slot["lengthBeats"]),
                         (warped["file"], 0.25, 120.0, 4.0))


    def test_a_song_without_notes_keeps_its_length(self):
        """The format has no song length; a song whose clips do not reach
        its end (no notes at all) still comes back as long as it went."""
        os.makedirs(self.path("songs", "media"))
        write_wav(self.path("songs", "media", "hit.wav"), 1.0)
        empty = {"name": "Keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": []}
        audio = {"name": "Hit", "source": {"kind": "audio"},
                 "audioClips": [{"file": "songs/media/hit.wav", "startBeat": 4, "lengthBeats": 2}]}
        sections = [{"name": "Intro", "startBar": 0}, {"name": "Drop", "startBar": 4}]
        cases = [
            # (what the song holds, song)
            ("empty tracks", {"bpm": 100, "lengthBars": 12, "tracks": [empty, dict(empty, name="Bass")]}),
            ("audio that stops early", {"bpm": 120, "lengthBars": 9, "tracks": [audio]}),
            ("sections over an empty track, in 3/4", {"bpm": 90, "lengthBars": 7, "sections": sections,
                                                      "meterMap": [{"bar": 0, "num": 3, "den": 4}],
                                                      "tracks": [empty]}),
        ]
        for what, song in cases:
            with self.subTest(what):
                back, output = self.round_trip(song)
                self.assertNotIn("skipped:", output)
                self.assertEqual(back["lengthBars"], song["lengthBars"])
                self.assertEqual([t["name"] for t in back["tracks"]], [t["name"] for t in song["tracks"]])
                self.assertEqual(sum(len(t.get("notes", [])) for t in back["tracks"]), 0)
                self.assertEqual(back.get("sections", []), song.get("sections", []))
                self.assertEqual([len(t.get("audioClips", [])) for t in back["tracks"]],
                                 [len(t.get("audioClips", [])) for t in song["tracks"]])


class DawprojectHandWritten(Scratch):
    def pack(self, extra=None):
        write_wav(self.path("loop.wav"), 2.0)
        packed = self.path("hand.dawproject")
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(os.path.join(FIXTURES, "hand_written", "project.xml"), "project.xml")
            z.write(self.path("loop.wav"), "audio/loop.wav")
            for name, data in (extra or {}).items():
                z.writestr(name, data)
        return packed

    def test_external_audio_is_read_only_from_beside_the_project(self):
        """An external file beside the project file comes in; one named by
        an absolute path elsewhere, or by a path that climbs out of the
        project's folder, is named as skipped and left out."""
        elsewhere = tempfile.mkdtemp(prefix="vexa_elsewhere_")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        write_wav(os.path.join(elsewhere, "private.wav"), 1.0)
        os.makedirs(self.path("project"))
        write_wav(self.path("project", "beside.wav"), 1.0)
        with open(os.path.join(FIXTURES, "hand_written", "project.xml")) as f:
            text = f.read()
        climbing = os.path.relpath(os.path.join(elsewhere, "private.wav"), self.path("project"))
        for name, path, kept in (("beside", "beside.wav", True),
                                 ("absolute", os.path.join(elsewhere, "private.wav"), False),
                                 ("climbing", climbing, False)):
            with self.subTest(name):
                packed = self.path("project", name + ".dawproject")
                with zipfile.ZipFile(packed, "w") as z:
                    z.writestr("project.xml", text.replace('<File path="audio/loop.wav"/>',
                                                           '<File path="%s" external="true"/>' % path))
                out = self.path(name + ".json")
                status, output = run_tool("dawproject_import.py", packed, out, env={"VEXADAW_ROOT": self.dir})
                self.assertEqual(status, 0, output)
                loop = next(t for t in self.read_json(name + ".json")["tracks"] if t["name"] == "Loop")
                files = {c["file"] for c in loop.get("audioClips", [])}
                if kept:
                    self.assertEqual(files, {"project/beside.wav"}, output)
                else:
                    self.assertEqual(files, set(), output)
                    self.assertIn("skipped: audio file %s lies outside the project's folder" % path, output)

    def test_nested_lanes_a_metre_change_and_an_audio_clip_import(self):
        status, output = run_tool("dawproject_import.py", self.pack(), self.path("hand.json"))
        self.assertEqual(status, 0, output)
        song = self.read_json("hand.json")
        self.assertEqual(song["bpm"], 120.0)
        self.assertEqual(song["tempoMap"], [{"bar": 4.0, "bpm": 90.0}])
        self.assertEqual(song["meterMap"], [{"bar": 0.0, "num": 4, "den": 4}, {"bar": 4.0, "num": 3, "den": 4}])
        self.assertEqual(song["sections"], [{"name": "Intro", "startBar": 0.0}, {"name": "Verse", "startBar": 4.0}])
        self.assertEqual(song["masterGainDb"], -1.5)
        self.assertEqual(song["buses"], [{"id": "Verb"}])
        self.assertEqual(song["lengthBars"], 4)
        keys, loop = song["tracks"]
        self.assertEqual((keys["name"], keys["color"], keys["pan"], keys["muted"]), ("Keys", "#336699", -0.5, False))
        self.assertAlmostEqual(keys["gainDb"], -6.0206, places=4)
        self.assertEqual(keys["sends"][0]["bus"], "Verb")
        self.assertEqual(keys["source"], {"kind": "faust", "id": "pluck2"})
        # The looped clip plays its four beats twice (the note crossing the
        # loop's end is cut there); the second clip starts a beat into its
        # content and ends at beat 14.
        self.assertEqual(notes_key(keys["notes"]), [(4.0, 1.0, 60, 0.5), (7.5, 0.5, 62, 0.75), (8.0, 1.0, 60, 0.5),
                                                    (11.5, 0.5, 62, 0.75), (12.5, 1.5, 67, 1.0)])
        self.assertEqual(keys["automation"][0]["target"], "gainDb")
        self.assertEqual([p[0] for p in keys["automation"][0]["points"]], [0.0, 8.0])
        self.assertEqual(keys["slots"], [{"lengthBeats": 4.0, "name": "riff",
                                          "notes": [{"start": 0.0, "len": 0.5, "pitch": 64, "vel": 1.0}]}])
        self.assertEqual(song["scenes"], ["A"])
        self.assertEqual((loop["name"], loop["muted"], loop["gainDb"], loop["source"]),
                         ("Loop", True, -3.0, {"kind": "audio"}))
        # Half a second into a two-second file at 120 bpm: 1.5 s is 3 beats.
        clip = loop["audioClips"][0]
        self.assertEqual((clip["startBeat"], clip["lengthBeats"], clip["offsetSec"]), (8.0, 3.0, 0.5))
        with open(clip["file"], "rb") as f, open(self.path("loop.wav"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(os.path.dirname(clip["file"]), self.path("media", "hand"))
        for line in ("skipped: VST3 plug-in 'Grand Piano X' on 'Keys'", "skipped: solo of 'Keys'",
                     "skipped: folder 'Band'", "skipped: no vexadaw voice on 'Keys': it plays pluck2"):
            self.assertIn(line, output)
        self.assertTrue(output.splitlines()[-1].startswith("dawproject_import: 2 tracks, 5 notes, 1 audio clips"))

    def test_an_import_refused_halfway_takes_back_the_audio_it_unpacked(self):
        with open(os.path.join(FIXTURES, "hand_written", "project.xml")) as f:
            text = f.read()
        # The audio lane first, then a clip that loops a hundred thousand times.
        start = text.index('      <Lanes id="loop-lanes"')
        end = text.index("    </Lanes>\n    <Markers")
        loop_lane = text[start:end]
        text = text[:start] + text[end:]
        text = text.replace('      <Lanes id="band-lanes"', loop_lane + '      <Lanes id="band-lanes"')
        text = text.replace('duration="8" playStart="0" loopStart="0" loopEnd="4"',
                            'duration="8" playStart="0" loopStart="0" loopEnd="0.00001"')
        write_wav(self.path("loop.wav"), 2.0)
        packed = self.path("refused.dawproject")
        with zipfile.ZipFile(packed, "w") as z:
            z.writestr("project.xml", text)
            z.write(self.path("loop.wav"), "audio/loop.wav")
        status, output = run_tool("dawproject_import.py", packed, self.path("refused.json"))
        self.assertEqual(status, 1, output)
        self.assertIn("loops more than", output)
        self.assertFalse(os.path.exists(self.path("refused.json")))
        self.assertFalse(os.path.exists(self.path("media", "refused")), "the unpacked audio went again")

    def test_unknown_devices_are_named_and_skipped(self):
        with open(os.path.join(FIXTURES, "hand_written", "project.xml")) as f:
            text = f.read()
        text = text.replace('<Mute id="loop-mute" value="true"/>',
                            '<Devices><Compressor id="c" deviceName="Squash" deviceRole="audioFX"/>'
                            '<Device id="d" deviceName="Odd" deviceRole="audioFX" deviceVendor="vexadaw" '
                            'deviceID="vexadaw:nothing:x:y"/><ClapPlugin id="e" deviceName="Surge" '
                            'deviceRole="audioFX"/></Devices><Mute id="loop-mute" value="true"/>')
        packed = self.path("odd.dawproject")
        with zipfile.ZipFile(packed, "w") as z:
            z.writestr("project.xml", text)
        status, output = run_tool("dawproject_import.py", packed, self.path("odd.json"))
        self.assertEqual(status, 0, output)
        for line in ("skipped: device 'Squash' on 'Loop' (not one of vexadaw's)",
                     "skipped: device 'Odd' on 'Loop' (not one of vexadaw's)",
                     "skipped: CLAP plug-in 'Surge' on 'Loop'",
                     "skipped: audio file audio/loop.wav (not in the project file)"):
            self.assertIn(line, output)
        self.assertNotIn("fx", self.read_json("odd.json")["tracks"][1])


def patched_central_sizes(data, sizes):
    """A ZIP whose central directory claims other (packed, unpacked) sizes
    for its entries, in order: what a crafted bomb declares."""
    data = bytearray(data)
    at = 0
    for packed, unpacked in sizes:
        at = data.index(b"PK\x01\x02", at)
        struct.pack_into("<II", data, at + 20, packed, unpacked)
        at += 4
    return bytes(data)


class HostileContainers(Scratch):
    PROJECT = b'<?xml version="1.0"?><Project version="1.0"><Application name="x" version="1"/></Project>'

    def container(self, name, fill):
        path = self.path(name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            fill(z)
        return path

    def test_hostile_files_are_refused_with_their_reason_and_write_nothing(self):
        def escaping(z):
            z.writestr("project.xml", self.PROJECT)
            z.writestr("../../escaped.txt", "x")

        def absolute(z):
            z.writestr("project.xml", self.PROJECT)
            z.writestr("/tmp/absolute.txt", "x")

        def link(z):
            z.writestr("project.xml", self.PROJECT)
            info = zipfile.ZipInfo("audio/link.wav")
            info.external_attr = (0o120777 << 16)
            z.writestr(info, "/etc/passwd")

        def ratio_bomb(z):
            z.writestr("project.xml", self.PROJECT)
            z.writestr("audio/zeros.wav", b"\x00" * (64 << 20))

        def external_entity(z):
            z.writestr("project.xml", b'<?xml version="1.0"?><!DOCTYPE Project [<!ENTITY x SYSTEM '
                                      b'"file:///etc/passwd">]><Project version="1.0">&x;</Project>')

        def laughs(z):
            z.writestr("project.xml", b'<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaa">'
                                      b'<!ENTITY b "&a;&a;&a;&a;&a;&a;">]><Project version="1.0">&b;</Project>')

        def not_project(z):
            z.writestr("metadata.xml", b"<MetaData/>")

        sized = self.container("sized.zip", lambda z: (z.writestr("project.xml", self.PROJECT),
                                                         z.writestr("a.wav", b"1" * 1000),
                                                         z.writestr("b.wav", b"2" * 1000)))
        with open(sized, "rb") as f:
            claimed = patched_central_sizes(f.read(), [(len(self.PROJECT), len(self.PROJECT)),
                                                       (0x10000000, 0xF0000000), (0x10000000, 0xF0000000)])
        total_bomb = self.path("total.dawproject")
        with open(total_bomb, "wb") as f:
            f.write(claimed)
        with open(self.path("plain.dawproject"), "w") as f:
            f.write("not a zip at all")

        cases = [
            (self.container("escape.dawproject", escaping), "leaves the folder it is unpacked into"),
            (self.container("absolute.dawproject", absolute), "has an absolute path"),
            (self.container("link.dawproject", link), "is a symbolic link"),
            (self.container("ratio.dawproject", ratio_bomb), "times its packed size (a ZIP bomb?)"),
            (total_bomb, "unpacks to more than"),
            (self.container("entity.dawproject", external_entity), "declares a DTD or entities"),
            (self.container("laughs.dawproject", laughs), "declares a DTD or entities"),
            (self.container("nothing.dawproject", not_project), "holds no project.xml"),
            (self.path("plain.dawproject"), "is not a DAWproject file"),
        ]
        for source, why in cases:
            with self.subTest(os.path.basename(source)):
                out = self.path("songs", "out.json")
                os.makedirs(self.path("songs"), exist_ok=True)
                status, output = run_tool("dawproject_import.py", source, out)
                self.assertEqual(status, 1, output)
                self.assertIn(why, output)
                self.assertEqual(len(output.strip().splitlines()), 1, output)
                self.assertEqual(os.listdir(self.path("songs")), [], "nothing written, nothing unpacked")
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.dir), "escaped.txt")))
        self.assertFalse(os.path.exists("/tmp/absolute.txt"))

    def test_a_device_or_a_fifo_is_not_read(self):
        fifo = self.path("fifo.dawproject")
        os.mkfifo(fifo)
        for source in (fifo, "/dev/zero", self.dir):
            with self.subTest(source):
                status, output = run_tool("dawproject_import.py", source, self.path("out.json"))
                self.assertEqual(status, 1)
                self.assertIn("not a regular file", output)


class Reaper(Scratch):
    def test_the_demo_song_round_trips_at_midi_resolution(self):
        with open(DEMO) as f:
            song = json.load(f)
        song["tracks"][3]["muted"] = True
        song["meterMap"] = [{"bar": 0.0, "num": 4, "den": 4}, {"bar": 12.0, "num": 7, "den": 8}]
        song["lengthBars"] = 17.0  # the last notes end in bar 17 under 7/8
        song["tempoMap"].append({"bar": 10.0, "bpm": 96.0, "curve": 0})
        src = self.write_json("demo.json", song)
        rpp, back = self.path("demo.rpp"), self.path("back.json")
        status, output = run_tool("reaper_bridge.py", "export", src, rpp)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.splitlines()[-1].startswith("reaper_bridge: 8 tracks, 520 notes"))
        with open(rpp) as f:
            text = f.read()
        # 32 beats at 100 bpm: the change to 104 comes at 19.2 s.
        self.assertIn("    PT 19.2 104 1\n", text)
        self.assertIn("    NAME Kick\n", text)
        self.assertIn("    PEAKCOL %d\n" % (0x1000000 | 0xF7 << 16 | 0xA2 << 8 | 0x7A), text)
        status, output = run_tool("reaper_bridge.py", "import", rpp, back)
        self.assertEqual(status, 0, output)
        back = self.read_json("back.json")
        self.assertEqual(back["bpm"], 100.0)
        self.assertEqual(effective_metre(back), effective_metre(song))
        self.assertEqual(effective_tempo(back)[:2], [(8.0, 104.0, 1), (10.0, 96.0, 1)])
        self.assertEqual(bar_seconds(back, 16), bar_seconds(song, 16))
        self.assertEqual(back["lengthBars"], song["lengthBars"])
        for a, b in zip(song["tracks"], back["tracks"]):
            with self.subTest(a["name"]):
                self.assertEqual((b["name"], b["source"]), (a["name"], a["source"]))
                self.assertAlmostEqual(b["gainDb"], a["gainDb"], places=9)
                self.assertAlmostEqual(b["pan"], a["pan"], places=9)
                self.assertEqual(b["muted"], a.get("muted", False))
                self.assertEqual(notes_key(b["notes"], True), notes_key(a["notes"], True))

    def test_the_demo_song_renders_the_same_after_the_round_trip(self):
        src = self.write_json("dry.json", plain_demo(dry=True))
        status, output = run_tool("reaper_bridge.py", "export", src, self.path("dry.rpp"))
        self.assertEqual(status, 0, output)
        status, output = run_tool("reaper_bridge.py", "import", self.path("dry.rpp"), self.path("back.json"))
        self.assertEqual(status, 0, output)
        self.assertEqual(render(self.path("back.json"), self.path("back.wav")),
                         render(src, self.path("dry.wav")))

    def test_a_hand_written_project_imports(self):
        status, output = run_tool("reaper_bridge.py", "import", os.path.join(FIXTURES, "hand_written.rpp"),
                                  self.path("hand.json"))
        self.assertEqual(status, 0, output)
        song = self.read_json("hand.json")
        # 120 bpm for 4 s (8 beats, two bars of 4/4), then 90 bpm in 3/4.
        self.assertEqual((song["bpm"], song["tempoMap"]), (120.0, [{"bar": 2.0, "bpm": 90.0}]))
        self.assertEqual(song["meterMap"], [{"bar": 0.0, "num": 4, "den": 4}, {"bar": 2.0, "num": 3, "den": 4}])
        lead, drums = song["tracks"]
        self.assertEqual((lead["name"], lead["pan"], lead["muted"]), ("Lead Synth", -0.25, False))
        self.assertNotIn("color", lead)
        self.assertAlmostEqual(lead["gainDb"], -6.0206, places=4)
        # A two-beat source looped over beats 2..8 plays three times.
        self.assertEqual(notes_key(lead["notes"], True),
                         [(2.0, 0.5, 60, 96), (3.0, 1.0, 64, 127), (4.0, 0.5, 60, 96), (5.0, 1.0, 64, 127),
                          (6.0, 0.5, 60, 96), (7.0, 1.0, 64, 127)])
        self.assertEqual((drums["name"], drums["color"], drums["muted"], drums["gainDb"]), ("Drums", "#ff0000", True, 0.0))
        # 5 s is beat 8 plus one second at 90 bpm; the note sits half a beat in.
        self.assertEqual(notes_key(drums["notes"], True), [(10.0, 0.5, 36, 64)])
        self.assertEqual(song["lengthBars"], 4)
        for line in ("skipped: solo of 'Lead Synth'", "skipped: plug-ins on 'Lead Synth': VST3: Serum (Xfer Records)",
                     "skipped: wave item on 'Drums' (only MIDI items come in)", "skipped: markers and regions"):
            self.assertIn(line, output)

    def test_broken_projects_are_refused_in_one_line(self):
        with open(os.path.join(FIXTURES, "hand_written.rpp")) as f:
            whole = f.read()
        # A copy that stops inside a track's MIDI item (a download or a
        # save that was cut off).
        cut = whole[:whole.index("\n", whole.index("<SOURCE MIDI")) + 1]
        cases = [("empty.rpp", "", "not a REAPER project"),
                 ("truncated.rpp", cut, "cut short: 4 chunks never closed (SOURCE)"),
                 ("other.rpp", "<OTHER\n>\n", "not a REAPER project"),
                 ("unclosed.rpp", ">\n<REAPER_PROJECT\n>\n", "closes a chunk it never opened"),
                 ("notracks.rpp", "<REAPER_PROJECT 0.1\n  TEMPO 120 4 4\n>\n", "holds no tracks"),
                 ("deep.rpp", "<REAPER_PROJECT\n" + "<A\n" * 300 + ">\n" * 301, "nests deeper than"),
                 ("binary.rpp", "<REAPER_PROJECT\x00\n>", "not a text file")]
        for name, body, why in cases:
            with self.subTest(name):
                with open(self.path(name), "w") as f:
                    f.write(body)
                status, output = run_tool("reaper_bridge.py", "import", self.path(name), self.path("out.json"))
                self.assertEqual(status, 1, output)
                self.assertIn(why, output)
                self.assertFalse(os.path.exists(self.path("out.json")))
        status, output = run_tool("reaper_bridge.py", "sideways", "a", "b")
        self.assertEqual(status, 2)
        self.assertIn("usage:", output)


class UnavailableTools(Scratch):
    def test_each_says_at_once_why_it_does_not_run(self):
        cases = [("als_import.py", ["set.als", "out.json"], "Ableton Live sets (.als) can't be imported"),
                 ("als_export.py", ["song.json", "out.als"], "Ableton Live sets (.als) can't be exported"),
                 ("flp_import.py", ["beat.flp", "out.json"], "FL Studio projects (.flp) can't be imported"),
                 ("rekordbox_import.py", ["collection.xml"], "Rekordbox collections can't be imported"),
                 ("stems_import.py", ["song.mp3", "song", "--instruments", "ear"],
                  "stem separation is not available in this build")]
        for script, args, line in cases:
            with self.subTest(script):
                status, output = run_tool(script, *[self.path(a) for a in args])
                self.assertEqual(status, 69)
                self.assertEqual(len(output.splitlines()), 1)
                self.assertTrue(output.startswith(line), output)
                self.assertIn("in this build", output)
                # The window shows at most 140 characters of the line.
                self.assertLessEqual(len(output.strip()), 140)
                self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
