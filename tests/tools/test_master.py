#!/usr/bin/env python3
"""The master check, the auto-master and the master export, run as the
window runs them on fixture songs and tones; their figures are checked
against the loudness standard's own (a stereo 1 kHz sine reads its peak
level in LUFS) and against ffmpeg's summary read here."""

import hashlib
import json
import math
import os
import shutil
import tempfile
import unittest

import toolrig
from toolrig import FolderCase, run_tool, last_json


def db(x):
    return 20.0 * math.log10(x)


class MasterCheck(FolderCase):
    def check(self, *args):
        code, out, err = run_tool("master_report.py", *args)
        report = last_json(out)
        return code, report

    def test_a_known_tone_reads_its_standard_figures(self):
        # (peak amplitude, sample rate): a stereo 1 kHz sine reads its peak
        # level in dBFS as its loudness in LUFS, and as its true peak.
        song = self.write_song("s.json", {"tracks": []})
        for amplitude, rate in ((0.1, 48000), (10 ** (-9 / 20.0), 44100), (0.5, 48000)):
            with self.subTest(amplitude=amplitude, rate=rate):
                wav = toolrig.write_sine_wav(self.path("tone.wav"), 8.0, amplitude, rate=rate)
                code, report = self.check(song, "--wav", wav)
                self.assertEqual(code, 0, report)
                m = report["metrics"]
                self.assertAlmostEqual(m["lufs"], db(amplitude), delta=0.5)
                self.assertAlmostEqual(m["true_peak"], db(amplitude), delta=0.3)
                self.assertAlmostEqual(m["sample_peak"], db(amplitude), delta=0.3)
                self.assertLess(m["lra"], 1.0)
                self.assertEqual(m["clipped"], 0)
                self.assertAlmostEqual(m["seconds"], 8.0, delta=0.01)

    def test_the_verdict_names_what_to_fix_first(self):
        cases = [
            # (amplitude, genre, song extras, pass, fix_first)
            (0.1, "house", {}, False, "lufs"),           # -20 LUFS against -9
            (10 ** (-9 / 20.0), "house", {}, True, ""),
            (10 ** (-9 / 20.0), "jazz", {}, False, "lufs"),  # -9 against -16
            (1.0, "house", {}, False, "clipped"),        # full scale
            (10 ** (-9 / 20.0), "house", {"masterGainDb": 3.0}, False, "masterGainDb_zero"),
        ]
        for amplitude, genre, extra, passes, fix_first in cases:
            with self.subTest(amplitude=amplitude, genre=genre, extra=extra):
                song = dict({"tracks": []}, **extra)
                wav = toolrig.write_sine_wav(self.path("tone.wav"), 6.0, amplitude)
                code, report = self.check(self.write_song("s.json", song), "--wav", wav, "--genre", genre)
                self.assertEqual(code, 0, report)
                self.assertEqual(report["pass"], passes, report)
                self.assertEqual(report["fix_first"], fix_first)
                names = [c["name"] for c in report["checks"]]
                self.assertEqual(names, ["clipped", "true_peak", "masterGainDb_zero", "lufs", "lra"])
                failing = [c for c in report["checks"] if not c["ok"]]
                self.assertTrue(all(c["hint"] for c in failing))
                self.assertEqual(report["score"] == 1.0, passes)
                self.assertTrue(0.0 <= report["score"] <= 1.0)

    def test_genres_name_their_targets(self):
        song = self.write_song("s.json", {"tracks": []})
        wav = toolrig.write_sine_wav(self.path("tone.wav"), 3.0, 0.1)
        for genre, target in (("house", "house: -9 LUFS"), ("Drum and Bass", "dnb: -8 LUFS"),
                              ("lo-fi", "lofi: -14 LUFS"), ("polka", "generic: -14 LUFS")):
            with self.subTest(genre=genre):
                _, report = self.check(song, "--wav", wav, "--genre", genre)
                self.assertTrue(report["target"].startswith(target), report["target"])
        _, report = self.check(song, "--wav", wav, "--genre", "polka")
        self.assertIn("no targets for 'polka'", report["target"])
        # Without --genre the song's "_loop" genre counts.
        looped = self.write_song("l.json", {"tracks": [], "_loop": {"genre": "techno"}})
        _, report = self.check(looped, "--wav", wav)
        self.assertTrue(report["target"].startswith("techno"))

    def test_a_render_reads_the_level_the_song_sets(self):
        loud = self.write_song("loud.json", toolrig.sine_song(0.0))
        quiet = self.write_song("quiet.json", toolrig.sine_song(-6.0))
        code, a = self.check(loud)
        self.assertEqual(code, 0, a)
        _, b = self.check(quiet)
        self.assertAlmostEqual(a["metrics"]["lufs"] - b["metrics"]["lufs"], 6.0, delta=0.3)
        self.assertAlmostEqual(a["metrics"]["true_peak"] - b["metrics"]["true_peak"], 6.0, delta=0.3)
        # The same render measured here.
        wav = toolrig.k4_render(loud, self.path("loud.wav"))
        here = toolrig.ffmpeg_r128(wav)
        self.assertAlmostEqual(a["metrics"]["lufs"], here["lufs"], delta=0.1)
        self.assertAlmostEqual(a["metrics"]["true_peak"], here["true_peak"], delta=0.1)

    def test_bad_input_is_one_line_of_error(self):
        os.mkfifo(self.path("fifo.json"))
        with open(self.path("junk.json"), "w") as f:
            f.write("{not json")
        for song in (self.path("missing.json"), self.path("fifo.json"), self.path("junk.json"), "../x",
                     "no such song"):
            with self.subTest(song=song):
                code, report = self.check(song)
                self.assertEqual(code, 1)
                self.assertEqual(list(report), ["error"])
                self.assertNotIn("\n", report["error"])
        silent = self.write_song("silent.json", toolrig.sine_song(-150.0))
        code, report = self.check(silent)
        self.assertEqual(code, 0, report)
        lufs = [c for c in report["checks"] if c["name"] == "lufs"][0]
        self.assertFalse(lufs["ok"])
        self.assertIn("silent", lufs["hint"])


class AutoMaster(FolderCase):
    def master(self, song, *args):
        work = os.path.join(tempfile.mkdtemp(dir=self.folder), "vexadaw_am_s.json")
        with open(work, "w") as f:
            json.dump(song, f)
        code, out, err = run_tool("auto_master.py", work, *args)
        answer = last_json(out)
        leftovers = sorted(set(os.listdir(os.path.dirname(work))) - {"vexadaw_am_s.json"})
        return code, answer, leftovers

    def applied(self, song, answer):
        """The song with the answer applied as the window applies it,
        rendered by k4 and measured by ffmpeg here."""
        mastered = dict(song, master=answer["master"], masterGainDb=answer.get("masterGainDb", 0.0))
        path = self.write_song("mastered.json", mastered)
        return toolrig.ffmpeg_r128(toolrig.k4_render(path, self.path("mastered.wav")))

    def test_songs_come_out_at_their_genre_target_under_the_ceiling(self):
        demo = toolrig.load_json(os.path.join(toolrig.SOURCE, "songs", "demo_track.json"))
        cases = [
            # (song, genre, target LUFS)
            (toolrig.sine_song(-24.0), "house", -9.0),        # very quiet: two trims
            (toolrig.sine_song(-10.0, masterGainDb=-3.0), "jazz", -16.0),
            (demo, "house", -9.0),                              # music with peaks to limit
            (demo, "ambient", -18.0),                           # quieter than it is
        ]
        for song, genre, target in cases:
            with self.subTest(genre=genre, tracks=len(song["tracks"])):
                code, answer, leftovers = self.master(song, "--genre", genre)
                self.assertEqual(code, 0, answer)
                self.assertEqual(leftovers, [], "trial songs and renders are cleared away")
                self.assertLessEqual(abs(answer["after"]["lufs"] - target), 1.0, answer)
                self.assertLessEqual(answer["iterations"], 8)
                self.assertEqual(answer["masterGainDb"], 0.0)
                self.assertEqual(answer["master"][-1]["id"], "fx_truepeak", "the limiter is last")
                self.assertTrue(answer["pass"], answer["report"])
                self.assertTrue(answer["moves"])
                self.assertIn(genre, answer["target"])
                measured = self.applied(song, answer)
                self.assertLessEqual(abs(measured["lufs"] - target), 1.0, measured)
                self.assertLessEqual(measured["true_peak"], -1.0, measured)

    def test_the_glue_narrows_the_loudness_range_to_the_genres(self):
        """Quiet verses around a loud middle (13 LU apart) for a genre that
        wants at most 12 LU: the glue compressor takes the range under 12,
        and no further than the genre needs (not under 9: squashed flat, the
        quiet parts would be as loud as the loud ones). Measured by ffmpeg
        on the song with the chain applied."""
        song = toolrig.sections_song()
        before = toolrig.ffmpeg_r128(toolrig.k4_render(self.write_song("b.json", song), self.path("b.wav")))
        self.assertGreater(before["lra"], 12.5, "the fixture is wider than the genre allows")
        code, answer, _ = self.master(song, "--genre", "lofi")
        self.assertEqual(code, 0, answer)
        self.assertIn("fx_comp", [s["id"] for s in answer["master"]], answer["moves"])
        measured = self.applied(song, answer)
        self.assertLessEqual(measured["lra"], 12.0, answer["moves"])
        self.assertGreaterEqual(measured["lra"], 9.0, answer["moves"])
        self.assertLessEqual(abs(measured["lufs"] + 14.0), 1.0, measured)
        self.assertLessEqual(measured["true_peak"], -1.0, measured)
        self.assertAlmostEqual(answer["after"]["lra"], measured["lra"], delta=0.2)
        self.assertTrue(answer["pass"], answer["report"])

    def test_the_songs_own_effects_stay_before_the_chain(self):
        song = toolrig.sine_song(-12.0, master=[{"type": "faustfx", "id": "fx_widen", "params": {}},
                                                {"type": "limiter", "params": {"ceiling": -3}}])
        code, answer, _ = self.master(song, "--genre", "techno")
        self.assertEqual(code, 0, answer)
        ids = [s["id"] for s in answer["master"]]
        self.assertEqual(ids[0], "fx_widen")
        self.assertNotIn("master_limiter", ids, "the old limiter is replaced")

    def test_a_silent_song_is_an_error(self):
        code, answer, leftovers = self.master(toolrig.sine_song(-150.0))
        self.assertEqual(code, 1)
        self.assertIn("silent", answer["error"])
        self.assertEqual(leftovers, [])


class MasterExport(FolderCase):
    def test_the_export_is_normalised_and_carries_its_figures(self):
        song = self.write_song("s.json", toolrig.sine_song(-20.0))
        out = self.path("s_master.wav")
        code, stdout, err = run_tool("export_master.py", song, out)
        self.assertEqual(code, 0, err)
        self.assertIn("unsigned", stdout)
        figures = toolrig.load_json(out + ".json")
        self.assertEqual(figures["sha256"], hashlib.sha256(toolrig.read_bytes(out)).hexdigest())
        self.assertFalse(figures["signed"])
        self.assertIn("unsigned", figures["signature"])
        measured = toolrig.ffmpeg_r128(out)
        self.assertAlmostEqual(measured["lufs"], -14.0, delta=0.5, msg="generic target without a genre")
        self.assertAlmostEqual(figures["lufs"], measured["lufs"], delta=0.15)
        self.assertEqual(sorted(os.listdir(self.folder)), ["s.json", "s_master.wav", "s_master.wav.json"])

    def test_the_true_peak_ceiling_holds_the_gain_back(self):
        # The demo song peaks 14 dB over its loudness: asked for -8 LUFS the
        # gain stops at the ceiling instead of clipping.
        demo = toolrig.load_json(os.path.join(toolrig.SOURCE, "songs", "demo_track.json"))
        before = toolrig.ffmpeg_r128(toolrig.k4_render(self.write_song("d.json", demo), self.path("d.wav")))
        song = self.write_song("s.json", dict(demo, _loop={"genre": "trap"}))
        out = self.path("m.wav")
        code, _, err = run_tool("export_master.py", song, out)
        self.assertEqual(code, 0, err)
        measured = toolrig.ffmpeg_r128(out)
        self.assertLessEqual(measured["true_peak"], -1.0)
        self.assertGreaterEqual(measured["true_peak"], -1.5, "raised as far as the ceiling allows")
        self.assertLess(measured["lufs"], -9.0)
        self.assertGreater(measured["lufs"], before["lufs"])

    def test_a_bad_target_writes_nothing(self):
        song = self.write_song("s.json", toolrig.sine_song())
        os.mkfifo(self.path("fifo.wav"))
        for out in (self.path("missing/m.wav"), self.path("fifo.wav")):
            with self.subTest(out=out):
                code, _, err = run_tool("export_master.py", song, out)
                self.assertEqual(code, 1)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertEqual(sorted(os.listdir(self.folder)), ["fifo.wav", "s.json"])


if __name__ == "__main__":
    toolrig.main()
