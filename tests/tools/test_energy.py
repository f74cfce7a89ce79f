#!/usr/bin/env python3
"""The energy curve of a k4 render: one value a bar, its bar lines placed
through the song's metre and tempo maps, louder and busier bars higher."""

import unittest

import toolrig
from toolrig import FolderCase, run_tool, prefixed_json


def hats(start, count, step, vel):
    return [{"start": start + i * step, "len": 0.1, "pitch": 42, "vel": vel} for i in range(count)]


class EnergyCurve(FolderCase):
    def curve(self, song):
        code, out, err = run_tool("energy_curve.py", self.write_song("s.json", song))
        self.assertEqual(code, 0, err)
        return prefixed_json(out, "ENERGY_JSON ")["curve"]

    def test_busy_bars_stand_out_where_the_maps_put_them(self):
        # 3/4 from bar 0 and 6/8 from bar 4 (three quarter notes a bar
        # throughout), 90 bpm and 150 bpm from bar 3: the hits fill bars 1
        # and 5 only; bar 6 holds fewer, softer hits.
        notes = hats(3.0, 12, 0.25, 1.0) + hats(15.0, 12, 0.25, 1.0) + hats(18.0, 3, 1.0, 0.5)
        song = {"bpm": 90, "lengthBars": 8,
                "meterMap": [{"bar": 0, "num": 3, "den": 4}, {"bar": 4, "num": 6, "den": 8}],
                "tempoMap": [{"bar": 3, "bpm": 150}],
                "tracks": [{"name": "Hats", "source": {"kind": "faust", "id": "hat"}, "notes": notes}]}
        curve = self.curve(song)
        self.assertEqual(len(curve), 8)
        for bar in (0, 2, 3, 4, 7):
            self.assertLess(curve[bar], 0.15, (bar, curve))
        for bar in (1, 5):
            self.assertGreater(curve[bar], 0.4, (bar, curve))
        self.assertGreater(curve[5], curve[6] + 0.1, curve)
        self.assertGreater(curve[6], curve[7], curve)
        self.assertTrue(all(0.0 <= v <= 1.0 for v in curve))

    def test_a_louder_song_reads_higher_and_the_demo_builds(self):
        quiet = self.curve(toolrig.sine_song(-30.0, bars=2))
        loud = self.curve(toolrig.sine_song(0.0, bars=2))
        self.assertEqual(len(quiet), 2)
        self.assertGreater(min(loud), max(quiet) + 0.3)
        import json, os
        demo = toolrig.load_json(os.path.join(toolrig.SOURCE, "songs", "demo_track.json"))
        curve = self.curve(demo)
        self.assertEqual(len(curve), 16)
        # The intro (bars 1-4) is the calmest section.
        self.assertLess(sum(curve[:4]) / 4, sum(curve[4:]) / 12)

    def test_a_given_render_reads_as_its_own_and_a_missing_one_is_an_error(self):
        song = self.write_song("s.json", toolrig.sine_song(-6.0, bars=2))
        wav = self.path("given.wav")
        toolrig.k4_render(song, wav)
        code, out, err = run_tool("energy_curve.py", song, "--wav", wav)
        self.assertEqual(code, 0, err)
        self.assertEqual(prefixed_json(out, "ENERGY_JSON ")["curve"], self.curve(toolrig.sine_song(-6.0, bars=2)))
        code, out, err = run_tool("energy_curve.py", song, "--wav", self.path("none.wav"))
        self.assertEqual(code, 1)
        self.assertIn("no such render", err)

    def test_a_bad_song_is_an_error_line(self):
        with open(self.path("bad.json"), "w") as f:
            f.write("{")
        code, out, err = run_tool("energy_curve.py", self.path("bad.json"))
        self.assertEqual(code, 1)
        self.assertNotIn("ENERGY_JSON", out)
        self.assertEqual(len(err.strip().splitlines()), 1)


if __name__ == "__main__":
    toolrig.main()
