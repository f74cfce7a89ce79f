#!/usr/bin/env python3
"""Writes a song as a DAWproject file, the open interchange format for songs
between DAWs.

    dawproject_export.py SONG.json OUT.dawproject

OUT is a ZIP container holding project.xml and metadata.xml (valid against
the format's published schema) and the audio files the song's clips play,
under audio/. What it carries:

- tempo and time signature, with their changes as the arrangement's tempo
  and time-signature automation (tempo in quarter notes per minute, as other
  programs count it; the song counts denominator notes);
- one track and mixer channel per song track: name, colour (the lane's own
  colour when the song gives none), volume, pan, mute, solo (always off: a
  song keeps no solo) and post-fader sends to the return channels made of
  the song's buses, and a master channel with the master volume;
- notes in one clip per track on the arrangement, beats as the time unit;
  audio clips with their files (warped when the clip follows the song's
  tempo); volume, pan and device-parameter automation;
- the sections as markers; the launcher's slots as clip slots of scenes;
- the song's own voices and effects as devices with their names and
  parameters (deviceVendor "vexadaw", deviceID "vexadaw:source:KIND:ID" or
  "vexadaw:fx:TYPE:ID"). No other program can load these devices; they are
  there so that a round trip through this program keeps them, and so that
  the names and settings stay visible elsewhere. VST3 and CLAP plug-ins are
  written as such, by name only (no state).

What the format cannot hold is named on one output line ("not carried:
..."); the last line sums up what was written. Exit status: 0 written, 1 the
song could not be read or the file not written (one line says why), 2 bad
arguments. Python standard library only.
"""

import os
import sys
import zipfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import project_files as pf  # noqa: E402

FORMAT_VERSION = "1.0"
PALETTE = ("#7aa2f7", "#81c995", "#f8b48a", "#e8837b", "#c792ea",
           "#6cd9d3", "#f2d97f", "#8bd45f", "#ef8fb7", "#9aa7ff")
OWN_DEVICE_NOTE = "vexadaw's own device: only vexadaw can load it"


def track_colour(value, index):
    value = value.strip() if isinstance(value, str) else ""
    if len(value) == 7 and value[0] == "#" and all(c in "0123456789abcdefABCDEF" for c in value[1:]):
        return value.lower()
    return PALETTE[index % len(PALETTE)]


class Writer:
    def __init__(self, song, song_name):
        self.song = song
        self.song_name = song_name
        self.clock = pf.SongClock(song)
        self.next_id = 0
        self.not_carried = []
        self.audio = {}        # source path -> (entry name, channels, rate, seconds)
        self.counts = {"tracks": 0, "notes": 0, "clips": 0, "markers": 0, "scenes": 0, "devices": 0}

    # -- helpers
    def new_id(self):
        self.next_id += 1
        return "id%d" % self.next_id

    def lost(self, what):
        if what not in self.not_carried:
            self.not_carried.append(what)

    def real(self, parent, tag, name, value, unit, lo=None, hi=None):
        e = ET.SubElement(parent, tag, id=self.new_id())
        if name:
            e.set("name", name)
        if lo is not None:
            e.set("min", pf.number_text(lo))
        if hi is not None:
            e.set("max", pf.number_text(hi))
        e.set("unit", unit)
        if value is not None:
            e.set("value", pf.number_text(value))
        return e

    @staticmethod
    def boolean(parent, tag, name, value, ident):
        e = ET.SubElement(parent, tag, id=ident)
        if name:
            e.set("name", name)
        e.set("value", "true" if value else "false")
        return e

    # -- the document
    def project(self):
        song = self.song
        root = ET.Element("Project", version=FORMAT_VERSION)
        ET.SubElement(root, "Application", name="vexadaw", version="1")

        transport = ET.SubElement(root, "Transport")
        self.tempo_id = self.real(transport, "Tempo", "Tempo", self.clock.quarter_bpm_at(0.0), "bpm", 20, 999).get("id")
        first = self.clock.metre.changes()[0]
        self.signature_id = self.new_id()
        ET.SubElement(transport, "TimeSignature", id=self.signature_id, name="Time Signature",
                      denominator=str(first[2]), numerator=str(first[1]))

        structure = ET.SubElement(root, "Structure")
        tracks = pf.objects(song.get("tracks"))
        self.master_channel = self.new_id()
        self.bus_channels = {}
        bus_elements = []
        for bus in pf.objects(song.get("buses")):
            ident = pf.text(bus.get("id"))
            if ident and ident not in self.bus_channels:
                self.bus_channels[ident] = self.new_id()
                bus_elements.append(bus)

        self.track_ids = []
        self.param_ids = []   # per track: {automation target: (parameter id, unit)}
        for index, track in enumerate(tracks):
            self.track_ids.append(self.new_id())
            self.param_ids.append(self.track_element(structure, track, index))
        for bus in bus_elements:
            self.bus_element(structure, bus)
        self.master_params = self.master_element(structure)

        self.arrangement(root, tracks)
        self.scenes(root, tracks)
        return root

    def track_element(self, structure, track, index):
        self.counts["tracks"] += 1
        kind, ident, params = pf.source_of(track)
        notes = pf.notes_of(track.get("notes"))
        has_audio = bool(pf.objects(track.get("audioClips")))
        content = "audio" if kind == "audio" else ("audio notes" if has_audio else "notes")
        e = ET.SubElement(structure, "Track", id=self.track_ids[index], contentType=content, loaded="true",
                          name=pf.text(track.get("name"), ident), color=track_colour(track.get("color"), index))
        channel = ET.SubElement(e, "Channel", id=self.new_id(), role="regular", audioChannels="2",
                                destination=self.master_channel, solo="false")
        ids = {}
        devices = ET.SubElement(channel, "Devices")
        if kind != "audio":
            source = track.get("source") if isinstance(track.get("source"), dict) else {}
            ids.update(self.source_device(devices, kind, ident, params, pf.text(source.get("preset"))))
        for n, slot in enumerate(pf.objects(track.get("fx"))):
            ids.update({"fx[%d].%s" % (n, k): v for k, v in self.fx_device(devices, slot).items()})
        if len(devices) == 0:
            channel.remove(devices)
        self.boolean(channel, "Mute", "Mute", pf.flag(track.get("muted")), self.new_id())
        ids["pan"] = (self.real(channel, "Pan", "Pan", (max(-1.0, min(1.0, pf.num(track.get("pan"), 0.0))) + 1) / 2,
                                "normalized", 0, 1).get("id"), "pan")
        sends = [s for s in pf.objects(track.get("sends")) if pf.text(s.get("bus"))]
        if sends:
            holder = ET.SubElement(channel, "Sends")
            for s in sends:
                bus = pf.text(s.get("bus"))
                if bus not in self.bus_channels:
                    self.lost("sends to a bus the song does not have")
                    continue
                send = ET.SubElement(holder, "Send", id=self.new_id(), name=bus,
                                     destination=self.bus_channels[bus], type="post")
                self.real(send, "Volume", "Send", pf.db_to_gain(pf.num(s.get("gainDb"), -6.0)), "linear", 0, None)
            if len(holder) == 0:
                channel.remove(holder)
        ids["gainDb"] = (self.volume(channel, pf.num(track.get("gainDb"), 0.0)), "volume")
        if pf.flag(track.get("locked")):
            self.lost("locked tracks")
        if isinstance(track.get("groove"), dict):
            self.lost("grooves")
        if any(n["chance"] < 1 for n in notes):
            self.lost("note chances")
        return ids

    def volume(self, channel, db):
        gain = pf.db_to_gain(db)
        return self.real(channel, "Volume", "Volume", gain, "linear", 0, max(2.0, gain)).get("id")

    def bus_element(self, structure, bus):
        ident = pf.text(bus.get("id"))
        e = ET.SubElement(structure, "Track", id=self.new_id(), contentType="audio", loaded="true", name=ident)
        channel = ET.SubElement(e, "Channel", id=self.bus_channels[ident], role="effect", audioChannels="2",
                                destination=self.master_channel, name=ident)
        devices = ET.SubElement(channel, "Devices")
        for slot in pf.objects(bus.get("fx")):
            self.fx_device(devices, slot)
        if len(devices) == 0:
            channel.remove(devices)
        self.volume(channel, pf.num(bus.get("gainDb"), 0.0))

    def master_element(self, structure):
        song = self.song
        self.master_track = self.new_id()
        e = ET.SubElement(structure, "Track", id=self.master_track, contentType="audio", loaded="true", name="Master")
        channel = ET.SubElement(e, "Channel", id=self.master_channel, role="master", audioChannels="2", name="Master")
        ids = {}
        devices = ET.SubElement(channel, "Devices")
        for n, slot in enumerate(pf.objects(song.get("master"))):
            ids.update({"master[%d].%s" % (n, k): v for k, v in self.fx_device(devices, slot, master=True).items()})
        if len(devices) == 0:
            channel.remove(devices)
        ids["masterGainDb"] = (self.volume(channel, pf.num(song.get("masterGainDb"), 0.0)), "volume")
        return ids

    def parameters(self, device, params):
        ids = {}
        if params:
            holder = ET.SubElement(device, "Parameters")
            for name in sorted(params):
                ids[name] = (self.real(holder, "RealParameter", name, params[name], "linear").get("id"), "linear")
        return ids

    def source_device(self, devices, kind, ident, params, preset):
        self.counts["devices"] += 1
        if preset:
            self.lost("plug-in presets")
        if kind == "vst3":
            e = ET.SubElement(devices, "Vst3Plugin", id=self.new_id(), name=ident, deviceName=ident,
                              deviceRole="instrument", loaded="true")
        else:
            e = ET.SubElement(devices, "Device", id=self.new_id(), name=ident, comment=OWN_DEVICE_NOTE,
                              deviceID="vexadaw:source:%s:%s" % (kind, ident), deviceName=ident or kind,
                              deviceRole="instrument", deviceVendor="vexadaw", loaded="true")
        ids = {"source." + k: v for k, v in self.parameters(e, params).items()}
        self.boolean(e, "Enabled", "On/Off", True, self.new_id())
        return ids

    def fx_device(self, devices, slot, master=False):
        self.counts["devices"] += 1
        ident = pf.text(slot.get("id"))
        kind = pf.text(slot.get("type"))
        if master and kind == "limiter" and not ident:
            ident = "master_limiter"
        params = pf.params_of(slot.get("params"))
        if pf.text(slot.get("preset")):
            self.lost("plug-in presets")
        shown = ident or kind
        if ident.startswith("vst3:"):
            e = ET.SubElement(devices, "Vst3Plugin", id=self.new_id(), name=ident[5:], deviceName=ident[5:],
                              deviceRole="audioFX", loaded="true")
        elif ident.startswith("clap:"):
            e = ET.SubElement(devices, "ClapPlugin", id=self.new_id(), name=ident[5:], deviceName=ident[5:],
                              deviceRole="audioFX", loaded="true")
        else:
            e = ET.SubElement(devices, "Device", id=self.new_id(), name=shown, comment=OWN_DEVICE_NOTE,
                              deviceID="vexadaw:fx:%s:%s" % (kind, ident), deviceName=shown or "effect",
                              deviceRole="audioFX", deviceVendor="vexadaw", loaded="true")
        ids = self.parameters(e, params)
        self.boolean(e, "Enabled", "On/Off", not pf.flag(slot.get("bypass")), self.new_id())
        return ids

    # -- the arrangement
    def arrangement(self, root, tracks):
        song = self.song
        e = ET.SubElement(root, "Arrangement", id=self.new_id())
        lanes = ET.SubElement(e, "Lanes", id=self.new_id(), timeUnit="beats")
        end = self.clock.bars_to_quarters(max(0.0, pf.num(song.get("lengthBars"), 4.0)))
        for index, track in enumerate(tracks):
            lane = ET.SubElement(lanes, "Lanes", id=self.new_id(), track=self.track_ids[index])
            self.timeline_clips(lane, track, end)
            self.automation(lane, pf.objects(track.get("automation")), self.param_ids[index])
            if len(lane) == 0:
                lanes.remove(lane)
        master_lanes = ET.SubElement(lanes, "Lanes", id=self.new_id(), track=self.master_track)
        self.automation(master_lanes, pf.objects(song.get("automation")), self.master_params)
        if len(master_lanes) == 0:
            lanes.remove(master_lanes)
        self.song_extent(lanes, tracks, end)

        sections = pf.objects(song.get("sections"))
        if sections:
            markers = ET.SubElement(e, "Markers", id=self.new_id())
            for s in sections:
                ET.SubElement(markers, "Marker", time=pf.number_text(
                    self.clock.bars_to_quarters(pf.num(s.get("startBar"), 0.0))), name=pf.text(s.get("name")))
                self.counts["markers"] += 1

        points = self.tempo_points()
        if len(points) > 1:
            tempo = ET.SubElement(e, "TempoAutomation", id=self.new_id(), unit="bpm")
            ET.SubElement(tempo, "Target", parameter=self.tempo_id)
            for q, bpm, ramp in points:
                ET.SubElement(tempo, "RealPoint", time=pf.number_text(q), value=pf.number_text(bpm),
                              interpolation="linear" if ramp else "hold")
        changes = self.clock.metre.changes()
        if len(changes) > 1:
            sig = ET.SubElement(e, "TimeSignatureAutomation", id=self.new_id())
            ET.SubElement(sig, "Target", parameter=self.signature_id)
            for q, n, d in changes:
                ET.SubElement(sig, "TimeSignaturePoint", time=pf.number_text(q), numerator=str(n),
                              denominator=str(d))
        for key in ("swing", "key", "chords", "modulators", "midiMap"):
            if song.get(key) not in (None, "", [], {}):
                self.lost({"midiMap": "MIDI controller maps"}.get(key, key))

    def tempo_points(self):
        """(quarter note, quarter notes per minute, ramps to the next) where
        the tempo or its unit changes, the first at 0; a ramp that ends where
        the tempo steps has its own end point first."""
        for bar, _, curve in pf.tempo_points(self.song):
            if curve not in (1.0, 0.0, -1.0):
                self.lost("curved tempo changes (sent as straight ramps)")
        return self.clock.foreign_points()

    def timeline_clips(self, lane, track, end):
        notes = pf.notes_of(track.get("notes"))
        audio = pf.objects(track.get("audioClips"))
        if not notes and not audio:
            return
        clips = ET.SubElement(lane, "Clips", id=self.new_id())
        if notes:
            start = min(0.0, min(n["start"] for n in notes))
            stop = max([end] + [n["start"] + n["len"] for n in notes])
            clip = ET.SubElement(clips, "Clip", time=pf.number_text(start), duration=pf.number_text(stop - start),
                                 contentTimeUnit="beats", playStart="0", playStop=pf.number_text(stop - start),
                                 name=pf.text(track.get("name")))
            self.notes(clip, notes, start)
            self.counts["clips"] += 1
        for c in audio:
            self.audio_clip(clips, c)
        if len(clips) == 0:
            lane.remove(clips)

    def song_extent(self, lanes, tracks, end):
        """The format keeps no song length: programs end the arrangement
        where its last clip ends. A track's note clip already runs to the
        song's end; when no clip does (no notes, audio that stops early, only
        sections), an empty clip from the start to the end keeps the empty
        bars, on the first track's lane (a song always has one)."""
        if end <= 0:
            return
        for track in tracks:
            if pf.notes_of(track.get("notes")):
                return
            for c in pf.objects(track.get("audioClips")):
                if pf.num(c.get("startBeat"), 0.0) + pf.num(c.get("lengthBeats"), 0.0) >= end - 1e-9:
                    return
        owner = self.track_ids[0]
        lane = next((l for l in lanes.findall("Lanes") if l.get("track") == owner), None)
        if lane is None:
            lane = ET.SubElement(lanes, "Lanes", id=self.new_id(), track=owner)
        clips = lane.find("Clips")
        if clips is None:
            clips = ET.SubElement(lane, "Clips", id=self.new_id())
        ET.SubElement(clips, "Clip", time="0", duration=pf.number_text(end), name="song length")

    def notes(self, parent, notes, offset):
        holder = ET.SubElement(parent, "Notes", id=self.new_id())
        for n in notes:
            ET.SubElement(holder, "Note", time=pf.number_text(n["start"] - offset), duration=pf.number_text(n["len"]),
                          channel="0", key=str(n["pitch"]), vel=pf.number_text(max(0.0, min(1.0, n["vel"]))))
            self.counts["notes"] += 1

    def audio_entry(self, name):
        """(entry path in the container, channels, rate, seconds) of an audio
        file the song names, or None when it cannot be read."""
        path = pf.resolve_song_file(name)
        if path in self.audio:
            return self.audio[path]
        try:
            channels, rate, seconds = pf.wav_info(path)
        except pf.Refused as why:
            print("not carried: audio file %s (%s)" % (name, why))
            self.audio[path] = None
            return None
        used = {v[0] for v in self.audio.values() if v}
        base, ext = os.path.splitext(pf.safe_file_name(name))
        entry, n = "audio/" + base + ext, 2
        while entry in used:
            entry, n = "audio/%s_%d%s" % (base, n, ext), n + 1
        self.audio[path] = (entry, channels, rate, seconds)
        return self.audio[path]

    def audio_element(self, parent, entry):
        path, channels, rate, seconds = entry
        a = ET.SubElement(parent, "Audio", id=self.new_id(), timeUnit="seconds", channels=str(channels),
                          sampleRate=str(rate), duration=pf.number_text(seconds))
        ET.SubElement(a, "File", path=path)
        return a

    def audio_clip(self, clips, c):
        entry = self.audio_entry(pf.text(c.get("file")))
        if entry is None:
            return
        clock = self.clock
        start = pf.num(c.get("startBeat"), 0.0)
        offset = max(0.0, pf.num(c.get("offsetSec"), 0.0))
        source_bpm = pf.num(c.get("sourceBpm"), 0.0)
        length = pf.num(c.get("lengthBeats"), 0.0)
        seconds_left = max(0.0, entry[3] - offset)
        if length <= 0:
            if source_bpm > 0:
                length = seconds_left * source_bpm / 60.0
            else:
                length = clock.seconds_to_quarters(clock.quarters_to_seconds(start) + seconds_left) - start
        clip = ET.SubElement(clips, "Clip", time=pf.number_text(start), duration=pf.number_text(length))
        if pf.num(c.get("gainDb"), 0.0) != 0:
            self.lost("clip gains")
        if pf.text(c.get("fadeCurve")) or pf.text(c.get("stretch")) or c.get("tuning") is not None:
            self.lost("clip fade curves, stretch modes and tuning")
        if source_bpm > 0:
            clip.set("contentTimeUnit", "beats")
            clip.set("playStart", "0")
            clip.set("playStop", pf.number_text(length))
            self.fades(clip, c)
            warps = ET.SubElement(clip, "Warps", id=self.new_id(), contentTimeUnit="seconds", timeUnit="beats")
            self.audio_element(warps, entry)
            ET.SubElement(warps, "Warp", time="0", contentTime=pf.number_text(offset))
            ET.SubElement(warps, "Warp", time=pf.number_text(length),
                          contentTime=pf.number_text(offset + length * 60.0 / source_bpm))
        else:
            span = clock.quarters_to_seconds(start + length) - clock.quarters_to_seconds(start)
            clip.set("contentTimeUnit", "seconds")
            clip.set("playStart", pf.number_text(offset))
            clip.set("playStop", pf.number_text(offset + span))
            self.fades(clip, c)
            self.audio_element(clip, entry)
        self.counts["clips"] += 1

    @staticmethod
    def fades(clip, c):
        fade_in, fade_out = pf.num(c.get("fadeInBeats"), 0.0), pf.num(c.get("fadeOutBeats"), 0.0)
        if fade_in > 0 or fade_out > 0:
            clip.set("fadeTimeUnit", "beats")
            clip.set("fadeInTime", pf.number_text(max(0.0, fade_in)))
            clip.set("fadeOutTime", pf.number_text(max(0.0, fade_out)))

    def automation(self, lane, lanes, ids):
        for a in lanes:
            target = pf.text(a.get("target"))
            if target not in ids:
                self.lost("automation of %s" % target if target else "automation without a target")
                continue
            ident, unit = ids[target]
            points = []
            for p in a.get("points") if isinstance(a.get("points"), list) else []:
                if isinstance(p, list) and len(p) >= 2:
                    points.append((pf.num(p[0], 0.0), pf.num(p[1], 0.0), pf.num(p[2], 0.0) if len(p) > 2 else 0.0))
                elif isinstance(p, dict):
                    points.append((pf.num(p.get("beat"), 0.0), pf.num(p.get("v"), 0.0), pf.num(p.get("curve"), 0.0)))
            if not points:
                continue
            points.sort(key=lambda p: p[0])
            holder = ET.SubElement(lane, "Points", id=self.new_id(),
                                   unit={"volume": "linear", "pan": "normalized"}.get(unit, "linear"))
            ET.SubElement(holder, "Target", parameter=ident)
            for beat, value, curve in points:
                if curve != 0:
                    self.lost("curved automation (sent as straight lines)")
                if unit == "volume":
                    value = pf.db_to_gain(value)
                elif unit == "pan":
                    value = (max(-1.0, min(1.0, value)) + 1) / 2
                ET.SubElement(holder, "RealPoint", time=pf.number_text(beat), value=pf.number_text(value),
                              interpolation="linear")

    # -- the launcher
    def scenes(self, root, tracks):
        names = self.song.get("scenes") if isinstance(self.song.get("scenes"), list) else []
        slots = [t.get("slots") if isinstance(t.get("slots"), list) else [] for t in tracks]
        count = max([len(names)] + [len(s) for s in slots])
        if count == 0:
            return
        holder = ET.SubElement(root, "Scenes")
        for i in range(count):
            scene = ET.SubElement(holder, "Scene", id=self.new_id())
            name = names[i] if i < len(names) else None
            if isinstance(name, dict):
                name = name.get("name")
            if name is not None:
                scene.set("name", pf.text(name))
            lanes = ET.SubElement(scene, "Lanes", id=self.new_id(), timeUnit="beats")
            for index, track_slots in enumerate(slots):
                if i < len(track_slots) and isinstance(track_slots[i], dict):
                    self.slot(lanes, track_slots[i], self.track_ids[index])
            self.counts["scenes"] += 1

    def slot(self, lanes, slot, track_id):
        length = pf.num(slot.get("lengthBeats"), 16.0)
        holder = ET.SubElement(lanes, "ClipSlot", id=self.new_id(), track=track_id, hasStop="true")
        clip = ET.SubElement(holder, "Clip", time="0", duration=pf.number_text(length))
        if pf.text(slot.get("name")):
            clip.set("name", pf.text(slot.get("name")))
        if pf.text(slot.get("follow")):
            self.lost("launcher follow actions")
        audio = pf.text(slot.get("audioFile"))
        entry = self.audio_entry(audio) if audio else None
        source_bpm = pf.num(slot.get("sourceBpm"), 0.0)
        offset = max(0.0, pf.num(slot.get("offsetSec"), 0.0))
        if entry is not None and source_bpm <= 0:
            seconds = length * 60.0 / self.clock.quarter_bpm_at(0.0)
            clip.set("contentTimeUnit", "seconds")
            for key, value in (("playStart", offset), ("playStop", offset + seconds),
                               ("loopStart", offset), ("loopEnd", offset + seconds)):
                clip.set(key, pf.number_text(value))
            self.audio_element(clip, entry)
            return
        clip.set("contentTimeUnit", "beats")
        for key, value in (("playStart", 0.0), ("playStop", length), ("loopStart", 0.0), ("loopEnd", length)):
            clip.set(key, pf.number_text(value))
        if entry is not None:
            warps = ET.SubElement(clip, "Warps", id=self.new_id(), contentTimeUnit="seconds", timeUnit="beats")
            self.audio_element(warps, entry)
            ET.SubElement(warps, "Warp", time="0", contentTime=pf.number_text(offset))
            ET.SubElement(warps, "Warp", time=pf.number_text(length),
                          contentTime=pf.number_text(offset + length * 60.0 / source_bpm))
        else:
            self.notes(clip, pf.notes_of(slot.get("notes"), with_chance=False), 0.0)


def metadata(song_name):
    root = ET.Element("MetaData")
    ET.SubElement(root, "Title").text = song_name
    ET.SubElement(root, "Comment").text = "Written by vexadaw. Devices from vendor 'vexadaw' load only in vexadaw."
    return root


def xml_bytes(root):
    ET.indent(root, space="  ")
    return ET.tostring(root, encoding="UTF-8", xml_declaration=True) + b"\n"


def export(song_path, out_path):
    song = pf.read_song(song_path)
    name = os.path.splitext(os.path.basename(song_path))[0]
    writer = Writer(song, name)
    project = xml_bytes(writer.project())
    meta = xml_bytes(metadata(name))

    def entry(name):
        info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        return info

    def fill(out):
        with zipfile.ZipFile(out, "w") as z:
            z.writestr(entry("project.xml"), project, zipfile.ZIP_DEFLATED)
            z.writestr(entry("metadata.xml"), meta, zipfile.ZIP_DEFLATED)
            for path, audio in writer.audio.items():
                if audio:
                    with pf.open_regular(path, pf.CONTAINER_BYTES, "audio file") as src, \
                            z.open(entry(audio[0]), "w", force_zip64=True) as dst:
                        while True:
                            chunk = src.read(1 << 20)
                            if not chunk:
                                break
                            dst.write(chunk)

    pf.write_atomically(out_path, fill)
    if writer.not_carried:
        print("not carried by DAWproject: " + ", ".join(writer.not_carried))
    c = writer.counts
    print("dawproject_export: %d tracks, %d notes, %d clips, %d markers, %d scenes, %d audio files -> %s"
          % (c["tracks"], c["notes"], c["clips"], c["markers"], c["scenes"], sum(1 for v in writer.audio.values() if v),
             out_path))


def main(argv):
    if len(argv) != 3:
        print("usage: dawproject_export.py SONG.json OUT.dawproject")
        return 2
    try:
        export(argv[1], argv[2])
    except pf.Refused as why:
        print(str(why))
        return 1
    except Exception as error:  # anything else still ends in one line, not a trace
        print("cannot export %s: %s" % (argv[1], error or type(error).__name__))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
