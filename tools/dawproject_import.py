#!/usr/bin/env python3
"""Reads a DAWproject file into a song.

    dawproject_import.py IN.dawproject OUT.json

The container is checked whole before anything in it is read: an entry with
an absolute or ".." path or a link, an encrypted entry, or more unpacked
bytes than the limits allow (a ZIP bomb) refuses the file with its reason;
project.xml is refused when it declares a DTD or entities. Audio files the
project plays are unpacked into media/<OUT name>/ beside OUT; files the
project keeps outside the container are referenced where they are.

What the song can hold comes back: tempo, time signature and their
automation; one song track per track (flattened out of folders) with its
name, colour, volume, pan, mute and sends to the return channels (which
become the song's buses); the master channel's volume; notes and audio clips
of the arrangement, however deeply their lanes and clips nest (clip windows,
loops, warps and linked clips resolved into plain positions); volume, pan
and device-parameter automation; markers as sections; scenes and their clip
slots as the launcher. Devices written by vexadaw come back as the voices
and effects they were. Everything else is skipped and named on a line of
its own ("skipped: ..."): third-party plug-ins, devices of other programs,
solo, video, automation the song has no place for. The last line sums up
the song written.

Exit status: 0 written, 1 the file was refused or could not be read (one
line says why), 2 bad arguments. Python standard library only.
"""

import bisect
import math
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import project_files as pf  # noqa: E402

DEFAULT_VOICE = "pluck2"
REPORT_LINES = 60
EPSILON = 1e-9
PLUGIN_TAGS = {"Vst2Plugin": "VST2", "Vst3Plugin": "VST3", "ClapPlugin": "CLAP", "AuPlugin": "AU"}
DEVICE_TAGS = ("Device", "BuiltinDevice", "Equalizer", "Compressor", "NoiseGate", "Limiter") + tuple(PLUGIN_TAGS)
TIMELINE_TAGS = ("Timeline", "Lanes", "Notes", "Clips", "ClipSlot", "Markers", "markers", "Warps", "Audio",
                 "Video", "Points")


def attr_num(element, name, default=None, infinite=False):
    """A number attribute; the default when it is missing or not a finite
    number (an infinite one is kept where `infinite` allows it: a parameter
    value may be "inf" or "-inf")."""
    value = element.get(name)
    if value is None:
        return default
    try:
        result = float(value.strip())
    except ValueError:
        return default
    if math.isnan(result) or (math.isinf(result) and not infinite):
        return default
    return result


def attr_int(element, name, default):
    value = attr_num(element, name, None)
    return int(value) if value is not None and abs(value) < 1e9 else default


def attr_bool(element, name, default=False):
    value = element.get(name)
    if value is None:
        return default
    return value.strip().lower() in ("true", "1")


# ---- where content lands -------------------------------------------------------------

class RootFrame:
    """The arrangement's own time: beats are quarter notes, seconds go
    through the project's tempo."""

    def __init__(self, unit, tempo):
        self.unit, self.tempo = unit, tempo
        self.end = math.inf

    def to_q(self, t):
        return t if self.unit == "beats" else self.tempo.seconds_to_quarters(t)

    def place(self, t, d):
        return [(self.to_q(t), self.to_q(t + d), t)]

    def seconds_per_unit(self):
        return None


class ClipFrame:
    """The inside of one placed clip: content time runs from playStart, loops
    between loopStart and loopEnd, and is cut at the clip's end. Segments
    (c0, c1, shift) map content c in [c0, c1) to elapsed time c + shift."""

    def __init__(self, unit, tempo, start_q, end_q, segments):
        self.unit, self.tempo = unit, tempo
        self.start_q, self.end = start_q, end_q
        self.start_s = tempo.quarters_to_seconds(start_q)
        self.segments = segments

    def to_q(self, elapsed):
        if self.unit == "beats":
            return self.start_q + elapsed
        return self.tempo.seconds_to_quarters(self.start_s + elapsed)

    def place(self, t, d):
        """(start, end, content time) in quarter notes of every pass that plays
        content t..t+d, cut at the pass's end and the clip's end."""
        out = []
        for segment in self.segments:
            if segment[0] - EPSILON <= t < segment[1]:
                out.extend(self.place_in(segment, t, d))
        return out

    def place_in(self, segment, t, d):
        """The same for one pass."""
        c0, c1, shift = segment
        a = self.to_q(t + shift)
        b = min(self.to_q(min(t + d, c1) + shift), self.end)
        return [(a, max(a, b), t)] if a < self.end - EPSILON else []


class WarpFrame:
    """Warped content: inner time maps to the outer (the clip's content)
    time in straight lines between the warp events."""

    def __init__(self, parent, warps):
        self.parent = parent
        self.warps = warps  # [(outer, inner)] sorted by inner
        self.end = parent.end

    def outer(self, inner):
        w = self.warps
        i = max(1, min(len(w) - 1, bisect.bisect_right([x[1] for x in w], inner)))
        (o0, i0), (o1, i1) = w[i - 1], w[i]
        return o0 + (inner - i0) * (o1 - o0) / (i1 - i0) if i1 != i0 else o0

    def place(self, t, d):
        o0, o1 = self.outer(t), self.outer(t + d)
        return [(a, b, t) for a, b, _ in self.parent.place(o0, o1 - o0)]


class Sink:
    """What lands on one song track or one launcher slot."""

    def __init__(self):
        self.notes = []
        self.audio = []       # song audio clips
        self.automation = {}  # target -> [(beat, value, hold)]


# ---- the importer ----------------------------------------------------------------------

class Importer:
    def __init__(self, root, archive, entries, source_path, media_folder):
        self.root = root
        self.archive, self.entries = archive, entries
        self.source_path = source_path
        self.media_folder = media_folder
        self.ids = {}
        for element in root.iter():
            ident = element.get("id")
            if ident is not None and ident not in self.ids:
                self.ids[ident] = element
        self.skipped = []
        self.note_count = 0
        self.extracted = {}
        self.unpacked = []  # files this import wrote, removed again when it fails
        self.content_end = 0.0

    def skip(self, line):
        if line not in self.skipped:
            self.skipped.append(line)

    # -- tempo and metre
    def timing(self):
        transport = self.root.find("Transport")
        tempo_param = transport.find("Tempo") if transport is not None else None
        signature = transport.find("TimeSignature") if transport is not None else None
        bpm = attr_num(tempo_param, "value", 120.0) if tempo_param is not None else 120.0
        if not bpm > 0:
            bpm = 120.0
        first_sig = (attr_int(signature, "numerator", 4), attr_int(signature, "denominator", 4)) \
            if signature is not None else (4, 4)
        tempo_ids = {tempo_param.get("id")} if tempo_param is not None and tempo_param.get("id") else set()
        sig_ids = {signature.get("id")} if signature is not None and signature.get("id") else set()

        arrangement = self.root.find("Arrangement")
        arrangement_unit = self.unit_of(arrangement, "beats") if arrangement is not None else "beats"
        tempo_lanes, sig_lanes = [], []
        for points in self.root.iter():
            if points.tag not in ("Points", "TempoAutomation", "TimeSignatureAutomation"):
                continue
            target = points.find("Target")
            parameter = target.get("parameter") if target is not None else None
            if points.tag == "TempoAutomation" or (parameter and parameter in tempo_ids):
                tempo_lanes.append(points)
            elif points.tag == "TimeSignatureAutomation" or (parameter and parameter in sig_ids):
                sig_lanes.append(points)
        self.timing_lanes = set(map(id, tempo_lanes + sig_lanes))

        tempo_beats, tempo_seconds = [], []
        for lane in tempo_lanes:
            unit = self.unit_of(lane, arrangement_unit)
            for p in lane:
                if p.tag == "RealPoint" and attr_num(p, "time") is not None and attr_num(p, "value") is not None:
                    entry = (attr_num(p, "time"), attr_num(p, "value"), p.get("interpolation") == "linear")
                    (tempo_beats if unit == "beats" else tempo_seconds).append(entry)
        if tempo_seconds and not tempo_beats:
            tempo = pf.ForeignTempo.from_seconds(tempo_seconds, bpm)
        else:
            if tempo_seconds:
                self.skip("tempo points placed in seconds beside tempo points placed in beats")
            tempo = pf.ForeignTempo(tempo_beats or [(0.0, bpm, False)], bpm)
        self.tempo = tempo

        signatures = [(0.0, first_sig[0], first_sig[1])]
        for lane in sig_lanes:
            unit = self.unit_of(lane, arrangement_unit)
            for p in lane:
                if p.tag == "TimeSignaturePoint" and attr_num(p, "time") is not None:
                    t = attr_num(p, "time")
                    q = t if unit == "beats" else tempo.seconds_to_quarters(t)
                    signatures.append((q, attr_int(p, "numerator", 4), attr_int(p, "denominator", 4)))
        for q, n, d in signatures:
            if d not in (1, 2, 4, 8, 16) or not 1 <= n <= 32:
                self.skip("time signature %d/%d at beat %g (the song keeps 1..32 over 1, 2, 4, 8 or 16)" % (n, d, q))
        bpm_out, tempo_map, meter_map = pf.song_timing(tempo, signatures)
        self.metre = pf.Metre([(m["bar"], m["num"], m["den"]) for m in meter_map])
        for p in tempo_map:
            if not 20 <= p["bpm"] <= 400:
                self.skip("tempo %g bpm at bar %g (the song plays 20..400)" % (p["bpm"], p["bar"] + 1))
        return bpm_out, tempo_map, meter_map

    @staticmethod
    def unit_of(element, inherited):
        unit = element.get("timeUnit") if element is not None else None
        return unit if unit in ("beats", "seconds") else inherited

    # -- the mixer
    def structure(self):
        structure = self.root.find("Structure")
        self.tracks = []            # song tracks (dicts) with their sinks
        self.track_of_id = {}       # Track or Channel id -> song track index
        self.channel_owner = {}     # Channel id -> ("track", i) / ("bus", id) / ("master",)
        self.params = {}            # parameter id -> (owner, target, kind, element)
        self.buses = []
        self.master = {"gainDb": 0.0, "fx": []}
        self.pending_sends = []
        if structure is None:
            return
        stack = [(child, None) for child in reversed(list(structure))]
        while stack:
            element, folder = stack.pop()
            if element.tag == "Track":
                channel = element.find("Channel")
                children = element.findall("Track")
                name = element.get("name") or (channel.get("name") if channel is not None else None)
                role = channel.get("role", "regular") if channel is not None else "regular"
                if children:
                    if channel is not None and role not in ("master",):
                        self.skip("folder '%s': its own channel is not kept (its tracks are)" % (name or "?"))
                    stack.extend((child, name) for child in reversed(children))
                    if role == "master":
                        self.master_channel(channel)
                    continue
                self.channel(channel, element, name, role)
            elif element.tag == "Channel":
                self.channel(element, None, element.get("name"), element.get("role", "regular"))
        self.resolve_sends()

    def channel(self, channel, track, name, role):
        if role == "master":
            if channel is not None:
                self.master_channel(channel)
            return
        if role == "effect":
            ident = self.free_bus_id(name or "bus")
            bus = {"id": ident, "gainDb": 0.0, "fx": []}
            if channel is not None:
                self.channel_owner[channel.get("id")] = ("bus", ident)
                bus["gainDb"] = self.volume_db(channel.find("Volume"), ("bus", ident), None)
                bus["fx"] = self.devices(channel, ("bus", ident), "fx", ident)
                self.sends_of(channel, ("bus", ident), ident)
            if track is not None:
                self.track_of_id[track.get("id")] = ("bus", ident)
            self.buses.append(bus)
            return
        if role in ("submix", "vca"):
            self.skip("%s channel '%s' (the song has no %s)" % (role, name or "?", "VCAs" if role == "vca" else "groups"))
            return
        if track is None:
            self.skip("channel '%s' without a track" % (name or "?"))
            return
        index = len(self.tracks)
        song_track = {"name": name or "Track %d" % (index + 1)}
        colour = track.get("color") or (channel.get("color") if channel is not None else None)
        if colour and len(colour) == 7 and colour[0] == "#":
            song_track["color"] = colour.lower()
        content = (track.get("contentType") or "").split()
        owner = ("track", index)
        self.track_of_id[track.get("id")] = owner
        source, fx = None, []
        if channel is not None:
            self.channel_owner[channel.get("id")] = owner
            song_track["gainDb"] = self.volume_db(channel.find("Volume"), owner, "gainDb")
            song_track["pan"] = self.pan(channel.find("Pan"), owner)
            mute = channel.find("Mute")
            song_track["muted"] = attr_bool(mute, "value") if mute is not None else False
            if mute is not None and mute.get("id"):
                self.params[mute.get("id")] = (owner, None, "mute", mute)
            if attr_bool(channel, "solo"):
                self.skip("solo of '%s' (a song keeps no solo)" % song_track["name"])
            destination = channel.get("destination")
            if destination and self.channel_role(destination) not in ("master", None):
                self.skip("routing of '%s' into '%s' (it plays into the master)"
                          % (song_track["name"], self.ids[destination].get("name") or destination))
            source, fx = self.track_devices(channel, owner, song_track["name"])
            self.sends_of(channel, owner, song_track["name"])
        self.tracks.append({"track": song_track, "source": source, "fx": fx, "content": content,
                            "sink": Sink(), "slots": {}})

    def channel_role(self, ident):
        element = self.ids.get(ident)
        if element is None:
            return None
        if element.tag == "Track":
            element = element.find("Channel")
        return element.get("role", "regular") if element is not None else None

    def master_channel(self, channel):
        owner = ("master",)
        self.channel_owner[channel.get("id")] = owner
        self.master["gainDb"] = self.volume_db(channel.find("Volume"), owner, "masterGainDb")
        self.master["fx"] = self.devices(channel, owner, "master", "the master")

    def free_bus_id(self, name):
        taken = {b["id"] for b in self.buses}
        ident, n = name, 2
        while ident in taken:
            ident, n = "%s_%d" % (name, n), n + 1
        return ident

    def volume_db(self, element, owner, target):
        if element is None:
            return 0.0
        if element.get("id"):
            self.params[element.get("id")] = (owner, target, "volume", element)
        value = attr_num(element, "value", None, infinite=True)
        return 0.0 if value is None else pf.clean_number(self.to_db(value, element.get("unit")))

    @staticmethod
    def to_db(value, unit):
        """Decibels from a decibel or (any other unit) a linear gain, kept to
        -120..+40 dB."""
        db = value if unit == "decibel" else pf.gain_to_db(value)
        return max(-120.0, min(40.0, db))

    def pan(self, element, owner):
        if element is None:
            return 0.0
        if element.get("id"):
            self.params[element.get("id")] = (owner, "pan", "pan", element)
        return pf.clean_number(self.to_pan(attr_num(element, "value", None, infinite=True), element))

    @staticmethod
    def to_pan(value, element, unit=None):
        unit = unit or element.get("unit")
        lo, hi = attr_num(element, "min"), attr_num(element, "max")
        if lo is None or hi is None or hi <= lo:
            lo, hi = {"normalized": (0.0, 1.0), "percent": (-100.0, 100.0)}.get(unit, (-1.0, 1.0))
        if value is None:
            return 0.0
        return max(-1.0, min(1.0, -1.0 + 2.0 * (value - lo) / (hi - lo)))

    def sends_of(self, channel, owner, name):
        sends = channel.find("Sends")
        if sends is None:
            return
        for send in sends.findall("Send"):
            self.pending_sends.append((owner, name, send))

    def resolve_sends(self):
        for owner, name, send in self.pending_sends:
            enable = send.find("Enable")
            if enable is not None and not attr_bool(enable, "value", True):
                continue
            target = self.channel_owner.get(send.get("destination") or "") or \
                self.track_of_id.get(send.get("destination") or "")
            if not target or target[0] != "bus" or owner[0] != "track":
                self.skip("send of '%s' to '%s' (only tracks send, to return channels)"
                          % (name, send.get("name") or send.get("destination") or "?"))
                continue
            volume = send.find("Volume")
            value = attr_num(volume, "value", None, infinite=True) if volume is not None else None
            db = 0.0 if value is None else self.to_db(value, volume.get("unit"))
            self.tracks[owner[1]]["track"].setdefault("sends", []).append({"bus": target[1],
                                                                           "gainDb": pf.clean_number(db)})
            if send.get("type") == "pre":
                self.skip("pre-fader send of '%s' (sends play after the fader)" % name)

    def track_devices(self, channel, owner, name):
        source, fx = None, []
        devices = channel.find("Devices")
        for element in list(devices) if devices is not None else []:
            mapped = self.device(element, owner, name)
            if mapped is None:
                continue
            kind, value = mapped
            if kind == "source" and source is None:
                source = value
                self.bind_params(element, owner, "source.")
            elif kind == "fx":
                self.bind_params(element, owner, "fx[%d]." % len(fx))
                fx.append(value)
            else:
                self.skip("second instrument '%s' on '%s'" % (element.get("deviceName"), name))
        return source, fx

    def devices(self, channel, owner, prefix, name):
        fx = []
        devices = channel.find("Devices")
        for element in list(devices) if devices is not None else []:
            mapped = self.device(element, owner, name)
            if mapped is None:
                continue
            kind, value = mapped
            if kind != "fx":
                self.skip("instrument '%s' on %s" % (element.get("deviceName"), name))
                continue
            if prefix == "master":
                self.bind_params(element, owner, "master[%d]." % len(fx))
            fx.append(value)
        return fx

    def device(self, element, owner, name):
        """('source', source) or ('fx', slot) for a device vexadaw wrote;
        None (and a line saying so) for any other."""
        if element.tag not in DEVICE_TAGS:
            return None
        device_name = element.get("deviceName") or element.get("name") or "?"
        ident = element.get("deviceID") or ""
        if element.tag in PLUGIN_TAGS:
            self.skip("%s plug-in '%s' on %s (third-party plug-ins are not loaded from a project)"
                      % (PLUGIN_TAGS[element.tag], device_name, self.named(name)))
            return None
        parts = ident.split(":", 3)
        if element.get("deviceVendor") != "vexadaw" or len(parts) != 4 or parts[0] != "vexadaw" \
                or parts[1] not in ("source", "fx"):
            self.skip("device '%s' on %s (not one of vexadaw's)" % (device_name, self.named(name)))
            return None
        params = {}
        holder = element.find("Parameters")
        for p in list(holder) if holder is not None else []:
            value = attr_num(p, "value") if p.get("value") not in ("true", "false") else float(attr_bool(p, "value"))
            if p.get("name") and value is not None and math.isfinite(value):
                params[p.get("name")] = value
        enabled = element.find("Enabled")
        on = attr_bool(enabled, "value", True) if enabled is not None else True
        if parts[1] == "source":
            source = {"kind": parts[2] or "faust", "id": parts[3]}
            if params:
                source["params"] = params
            if not on:
                self.skip("the switched-off state of '%s' on %s" % (device_name, self.named(name)))
            return "source", source
        slot = {}
        if parts[2]:
            slot["type"] = parts[2]
        if parts[3]:
            slot["id"] = parts[3]
        if not on:
            slot["bypass"] = True
        if params:
            slot["params"] = params
        return "fx", slot

    @staticmethod
    def named(name):
        return name if name == "the master" else "'%s'" % name

    def bind_params(self, element, owner, prefix):
        holder = element.find("Parameters")
        for p in list(holder) if holder is not None else []:
            if p.get("id") and p.get("name"):
                self.params[p.get("id")] = (owner, prefix + p.get("name"), "raw", p)

    # -- the arrangement
    def arrangement(self):
        arrangement = self.root.find("Arrangement")
        if arrangement is None:
            return
        frame = RootFrame(self.unit_of(arrangement, "beats"), self.tempo)
        for child in arrangement:
            if child.tag in ("TempoAutomation", "TimeSignatureAutomation"):
                continue
            self.walk(child, None, frame, frame.unit, None, 0)

    def owner_of_track_attr(self, element, owner):
        ident = element.get("track")
        if ident is None:
            return owner
        # Content of a folder, or of a track nothing was made of, lands
        # nowhere (and says so when there is some).
        return self.track_of_id.get(ident) or self.channel_owner.get(ident) or ("none",)

    def sink_for(self, owner, slot_sink):
        if slot_sink is not None:
            return slot_sink
        if owner and owner[0] == "track":
            return self.tracks[owner[1]]["sink"]
        return None

    def walk(self, element, owner, frame, unit, slot_sink, depth):
        """Collects the content of one timeline element into the sinks."""
        if depth > pf.XML_DEPTH:
            raise pf.Refused("timelines nest (or link to each other) deeper than %d levels" % pf.XML_DEPTH)
        tag = element.tag
        owner = self.owner_of_track_attr(element, owner)
        unit = self.unit_of(element, unit)
        if tag in ("Lanes", "Timeline"):
            for child in element:
                self.walk(child, owner, frame, unit, slot_sink, depth + 1)
        elif tag == "Clips":
            for clip in element.findall("Clip"):
                self.clip(clip, owner, frame, unit, slot_sink, depth + 1)
        elif tag == "Notes":
            self.notes(element, owner, frame, slot_sink)
        elif tag == "Points":
            if id(element) not in self.timing_lanes:
                self.points(element, owner, frame)
        elif tag in ("Markers", "markers"):
            if slot_sink is None:
                for marker in element.findall("Marker"):
                    for q, _, _ in frame.place(attr_num(marker, "time", 0.0), 0.0):
                        self.sections.append({"name": marker.get("name") or "",
                                              "startBar": pf.clean_number(self.metre.quarters_to_bars(q))})
        elif tag == "Audio":
            self.audio(element, owner, frame, slot_sink)
        elif tag == "Warps":
            self.warps(element, owner, frame, unit, slot_sink, depth + 1)
        elif tag == "Video":
            self.skip("video")
        elif tag == "ClipSlot":
            self.skip("a clip slot on the arrangement")

    def clip(self, clip, owner, frame, unit, slot_sink, depth):
        if not attr_bool(clip, "enable", True):
            self.skip("a switched-off clip ('%s')" % (clip.get("name") or "unnamed"))
            return
        content = [c for c in clip if c.tag in TIMELINE_TAGS]
        if not content and clip.get("reference"):
            linked = self.ids.get(clip.get("reference"))
            if linked is not None and linked.tag in TIMELINE_TAGS:
                content = [linked]
        if not content:
            self.empty_clip(clip, frame, unit, slot_sink)
            return
        inner_unit = clip.get("contentTimeUnit") if clip.get("contentTimeUnit") in ("beats", "seconds") else unit
        t = attr_num(clip, "time", 0.0)
        play_start = attr_num(clip, "playStart", 0.0)
        play_stop = attr_num(clip, "playStop")
        duration = attr_num(clip, "duration")
        loop_start, loop_end = attr_num(clip, "loopStart"), attr_num(clip, "loopEnd")
        if duration is None:
            if play_stop is None:
                self.skip("a clip without a length ('%s')" % (clip.get("name") or "unnamed"))
                return
            duration = self.span_in(play_stop - play_start, inner_unit, unit, frame, t)
        for start_q, end_q, _ in frame.place(t, duration):
            if end_q <= start_q:
                continue
            tempo = self.tempo
            if inner_unit == "beats":
                elapsed = end_q - start_q
            else:
                elapsed = tempo.quarters_to_seconds(end_q) - tempo.quarters_to_seconds(start_q)
            segments = []
            if loop_start is not None and loop_end is not None and loop_end > loop_start:
                first_end = loop_end if play_start < loop_end else math.inf
                segments.append((play_start, first_end, -play_start))
                done = first_end - play_start
                length = loop_end - loop_start
                while done < elapsed - EPSILON and first_end != math.inf:
                    segments.append((loop_start, loop_end, done - loop_start))
                    done += length
                    if len(segments) > 100000:
                        raise pf.Refused("a clip loops more than 100000 times")
            else:
                segments.append((play_start, play_stop if play_stop is not None else math.inf, -play_start))
            inner = ClipFrame(inner_unit, self.tempo, start_q, min(end_q, frame.end), segments)
            if slot_sink is None:
                self.content_end = max(self.content_end, inner.end)
            sink = self.sink_for(owner, slot_sink)
            first = len(sink.audio) if sink is not None else 0
            for c in content:
                self.walk(c, owner, inner, inner_unit, slot_sink, depth + 1)
            self.fades(clip, sink, first, start_q, inner.end)

    def empty_clip(self, clip, frame, unit, slot_sink):
        """A clip with nothing in it plays nothing, but the arrangement runs
        to its end, as in the program that wrote it (the format keeps no song
        length: an empty clip is how the empty bars at the end come across)."""
        duration = attr_num(clip, "duration")
        if slot_sink is not None or duration is None or not duration > 0:
            return
        for _, end_q, _ in frame.place(attr_num(clip, "time", 0.0), duration):
            self.content_end = max(self.content_end, end_q)

    def fades(self, clip, sink, first, start_q, end_q):
        """The clip's fades (fadeInTime, fadeOutTime in fadeTimeUnit) on the
        first and last audio clip its content made, in beats."""
        fade_in, fade_out = attr_num(clip, "fadeInTime", 0.0), attr_num(clip, "fadeOutTime", 0.0)
        if not (fade_in > 0 or fade_out > 0):
            return
        made = sink.audio[first:] if sink is not None else []
        if not made:
            self.skip("fades of a clip without audio ('%s')" % (clip.get("name") or "unnamed"))
            return
        if clip.get("fadeTimeUnit") == "seconds":
            tempo = self.tempo
            start_s, end_s = tempo.quarters_to_seconds(start_q), tempo.quarters_to_seconds(end_q)
            fade_in = tempo.seconds_to_quarters(start_s + fade_in) - start_q if fade_in > 0 else 0.0
            fade_out = end_q - tempo.seconds_to_quarters(end_s - fade_out) if fade_out > 0 else 0.0
        if fade_in > 0:
            made[0]["fadeInBeats"] = pf.clean_number(min(fade_in, made[0]["lengthBeats"]))
        if fade_out > 0:
            made[-1]["fadeOutBeats"] = pf.clean_number(min(fade_out, made[-1]["lengthBeats"]))

    def span_in(self, length, inner_unit, unit, frame, t):
        """A content length converted to the parent's unit at parent time t."""
        if inner_unit == unit:
            return length
        start_q = frame.place(t, 0.0)[0][0] if frame.place(t, 0.0) else 0.0
        if inner_unit == "beats":
            end_s = self.tempo.quarters_to_seconds(start_q + length)
            return end_s - self.tempo.quarters_to_seconds(start_q)
        end_q = self.tempo.seconds_to_quarters(self.tempo.quarters_to_seconds(start_q) + length)
        return end_q - start_q

    def notes(self, element, owner, frame, slot_sink):
        sink = self.sink_for(owner, slot_sink)
        notes = element.findall("Note")
        if sink is None:
            if notes:
                self.skip("notes outside any track")
            return
        for n in notes:
            t, d = attr_num(n, "time"), attr_num(n, "duration")
            key = attr_num(n, "key")
            if t is None or d is None or key is None:
                continue
            vel = attr_num(n, "vel", 0.8)
            for a, b, _ in frame.place(t, max(0.0, d)):
                sink.notes.append({"start": pf.clean_number(a), "len": pf.clean_number(max(0.0, b - a)),
                                   "pitch": int(max(0, min(127, round(key)))),
                                   "vel": pf.clean_number(max(0.0, min(1.0, vel)))})
                self.note_count += 1
                if self.note_count > pf.NOTES_LIMIT:
                    raise pf.Refused("the project holds more than %d notes" % pf.NOTES_LIMIT)
            if any(child.tag in TIMELINE_TAGS for child in n):
                self.skip("per-note expressions")

    def points(self, element, owner, frame):
        target = element.find("Target")
        parameter = target.get("parameter") if target is not None else None
        if parameter is None or parameter not in self.params:
            what = target.get("expression") if target is not None and target.get("expression") else "a parameter"
            self.skip("automation of %s the song has no place for" % what)
            return
        param_owner, path, kind, param = self.params[parameter]
        if kind == "mute" or path is None or param_owner[0] == "bus":
            self.skip("automation of %s" % ({"mute": "mute"}.get(kind, "a return channel or send")))
            return
        unit = element.get("unit") or param.get("unit")
        values = []
        for p in element:
            if p.tag != "RealPoint":
                continue
            t, v = attr_num(p, "time"), attr_num(p, "value", None, infinite=kind != "raw")
            if t is None or v is None:
                continue
            if kind == "volume":
                v = self.to_db(v, unit)
            elif kind == "pan":
                v = self.to_pan(v, param, unit)
            for q, _, _ in frame.place(t, 0.0):
                values.append((q, v, p.get("interpolation", "hold") != "linear"))
        if not values:
            return
        lanes = self.master_automation if param_owner[0] == "master" else self.tracks[param_owner[1]]["sink"].automation
        lanes.setdefault(path, []).extend(values)

    def audio(self, element, owner, frame, slot_sink):
        sink = self.sink_for(owner, slot_sink)
        if sink is None:
            self.skip("audio outside any track")
            return
        name = self.audio_file(element)
        if name is None:
            return
        duration = attr_num(element, "duration", math.inf)
        if isinstance(frame, WarpFrame):
            self.warped_audio(frame, name, duration, sink)
            return
        if frame.unit != "seconds" and isinstance(frame, ClipFrame):
            self.skip("audio placed in beats without warp events ('%s')" % name)
            return
        segments = frame.segments if isinstance(frame, ClipFrame) else [(0.0, math.inf, 0.0)]
        for segment in segments:
            c0, c1 = max(0.0, segment[0]), min(segment[1], duration)
            if c1 <= c0:
                continue
            placed = frame.place_in(segment, c0, c1 - c0) if isinstance(frame, ClipFrame) else \
                frame.place(c0, c1 - c0)
            for a, b, _ in placed:
                if b > a:
                    sink.audio.append({"file": name, "startBeat": pf.clean_number(a),
                                       "lengthBeats": pf.clean_number(b - a), "offsetSec": pf.clean_number(c0)})

    def warped_audio(self, frame, name, duration, sink):
        warps = frame.warps
        if len(warps) > 2:
            self.skip("warp markers inside '%s' (played at one steady speed)" % name)
        (o0, i0), (o1, i1) = warps[0], warps[-1]
        parent = frame.parent
        if o1 == o0 or i1 == i0 or not isinstance(parent, ClipFrame) or parent.unit != "beats":
            self.skip("warped audio '%s' the song cannot place" % name)
            return
        seconds_per_beat = (i1 - i0) / (o1 - o0)
        for segment in parent.segments:
            # The outer range that plays the file (inner 0..duration).
            lo = max(segment[0], o0 + (0.0 - i0) / seconds_per_beat)
            hi = min(segment[1], o0 + (duration - i0) / seconds_per_beat)
            if hi <= lo:
                continue
            for a, b, _ in parent.place_in(segment, lo, hi - lo):
                if b > a:
                    sink.audio.append({"file": name, "startBeat": pf.clean_number(a),
                                       "lengthBeats": pf.clean_number(b - a),
                                       "offsetSec": pf.clean_number(i0 + (lo - o0) * seconds_per_beat),
                                       "sourceBpm": pf.clean_number(60.0 / seconds_per_beat)})

    def warps(self, element, owner, frame, unit, slot_sink, depth):
        points = []
        for w in element.findall("Warp"):
            t, c = attr_num(w, "time"), attr_num(w, "contentTime")
            if t is not None and c is not None:
                points.append((t, c))
        points.sort(key=lambda p: p[1])
        if len(points) < 2:
            self.skip("warped content with fewer than two warp events")
            return
        inner = WarpFrame(frame, points)
        for child in element:
            if child.tag in TIMELINE_TAGS:
                self.walk(child, owner, inner, element.get("contentTimeUnit") or unit, slot_sink, depth + 1)

    def audio_file(self, element):
        """The song's name for an audio file the project plays: unpacked from
        the container, or a file beside the project; None when neither."""
        ref = element.find("File")
        path = ref.get("path") if ref is not None else None
        if not path:
            return None
        if attr_bool(ref, "external"):
            beside = os.path.dirname(os.path.abspath(self.source_path))
            full = os.path.realpath(path if os.path.isabs(path) else os.path.join(beside, path))
            # A project names files beside it; one that points anywhere else
            # on the disk is not read (the next export would pack it).
            inside = [os.path.realpath(beside), os.path.realpath(pf.song_root())]
            if not any(full.startswith(folder + os.sep) for folder in inside):
                self.skip("audio file %s lies outside the project's folder (not read: copy it beside the "
                          "project file to bring it in)" % path)
                return None
            if not full.lower().endswith(pf.AUDIO_EXTENSIONS) or not os.path.isfile(full):
                self.skip("audio file %s outside the project (not found, or not audio)" % path)
                return None
            return pf.song_file_name(full)
        key = "/".join(p for p in path.replace("\\", "/").split("/") if p not in ("", "."))
        if key in self.extracted:
            return self.extracted[key]
        info = self.entries.get(key)
        if info is None:
            self.skip("audio file %s (not in the project file)" % path)
            self.extracted[key] = None
            return None
        os.makedirs(self.media_folder, exist_ok=True)
        target = pf.extract_entry(self.archive, info, self.media_folder, key, "the project")
        self.unpacked.append(target)
        self.extracted[key] = pf.song_file_name(target)
        return self.extracted[key]

    # -- the launcher
    def scenes(self):
        holder = self.root.find("Scenes")
        names = []
        for index, scene in enumerate(holder.findall("Scene") if holder is not None else []):
            names.append(scene.get("name") or "")
            for slot, owner in self.clip_slots(scene):
                self.slot(slot, owner, index)
        return names

    def clip_slots(self, scene):
        """(ClipSlot, owner) of a scene, however its lanes nest."""
        stack = [(child, None, 0) for child in scene]
        while stack:
            element, owner, depth = stack.pop()
            if depth > pf.XML_DEPTH:
                raise pf.Refused("scenes nest deeper than %d levels" % pf.XML_DEPTH)
            owner = self.owner_of_track_attr(element, owner)
            if element.tag == "ClipSlot":
                yield element, owner
            elif element.tag in ("Lanes", "Timeline"):
                stack.extend((child, owner, depth + 1) for child in reversed(list(element)))

    def slot(self, slot, owner, index):
        clip = slot.find("Clip")
        if clip is None:
            return
        if not owner or owner[0] != "track":
            self.skip("a clip slot that belongs to no track")
            return
        unit = clip.get("contentTimeUnit") if clip.get("contentTimeUnit") in ("beats", "seconds") else "beats"
        loop_start, loop_end = attr_num(clip, "loopStart"), attr_num(clip, "loopEnd")
        play_start = attr_num(clip, "playStart", 0.0)
        if loop_start is not None and loop_end is not None and loop_end > loop_start:
            r0, r1 = loop_start, loop_end
        else:
            duration = attr_num(clip, "duration")
            play_stop = attr_num(clip, "playStop")
            r0 = play_start
            r1 = play_stop if play_stop is not None else (play_start + duration if duration is not None else None)
            if r1 is None:
                return
        # A launcher clip runs on its own: its seconds go at the song's first tempo.
        steady = pf.ForeignTempo([(0.0, self.tempo.bpm_at(0.0), False)])
        length = r1 - r0 if unit == "beats" else steady.seconds_to_quarters(r1 - r0)
        if length <= 0:
            return
        sink = Sink()
        frame = ClipFrame(unit, steady, 0.0, length, [(r0, r1, -r0)])
        content = [c for c in clip if c.tag in TIMELINE_TAGS]
        if not content and clip.get("reference") in self.ids:
            content = [self.ids[clip.get("reference")]]
        for c in content:
            self.walk(c, owner, frame, unit, sink, 1)
        song_slot = {"lengthBeats": pf.clean_number(length)}
        if clip.get("name"):
            song_slot["name"] = clip.get("name")
        if sink.audio:
            first = sink.audio[0]
            song_slot["audioFile"] = first["file"]
            song_slot["offsetSec"] = first["offsetSec"]
            if first.get("sourceBpm"):
                song_slot["sourceBpm"] = first["sourceBpm"]
        else:
            song_slot["notes"] = [{k: n[k] for k in ("start", "len", "pitch", "vel")} for n in sink.notes]
        self.tracks[owner[1]]["slots"][index] = song_slot

    def remove_unpacked(self):
        for path in self.unpacked:
            try:
                os.unlink(path)
            except OSError:
                pass
        try:
            os.rmdir(self.media_folder)
        except OSError:
            pass

    # -- the song
    def song(self):
        bpm, tempo_map, meter_map = self.timing()
        self.structure()
        if not self.tracks:
            raise pf.Refused("the project holds no tracks the song can keep")
        self.sections = []
        self.master_automation = {}
        self.arrangement()
        scene_names = self.scenes()

        tracks = []
        for entry in self.tracks:
            t = dict(entry["track"])
            sink = entry["sink"]
            source = entry["source"]
            if source is None:
                if sink.notes or "notes" in entry["content"] or not ("audio" in entry["content"] or sink.audio):
                    source = {"kind": "faust", "id": DEFAULT_VOICE}
                    if sink.notes:
                        self.skip("no vexadaw voice on '%s': it plays %s" % (t["name"], DEFAULT_VOICE))
                else:
                    source = {"kind": "audio"}
            t["source"] = source
            if entry["fx"]:
                t["fx"] = entry["fx"]
            sink.notes.sort(key=lambda n: n["start"])
            t["notes"] = sink.notes
            if sink.audio:
                t["audioClips"] = sink.audio
            if sink.automation:
                t["automation"] = self.automation_lanes(sink.automation)
            if entry["slots"]:
                last = max(entry["slots"])
                t["slots"] = [entry["slots"].get(i) for i in range(last + 1)]
            tracks.append(t)

        end_q = self.content_end
        for t in tracks:
            for n in t["notes"]:
                end_q = max(end_q, n["start"] + n["len"])
            for c in t.get("audioClips", []):
                end_q = max(end_q, c["startBeat"] + c["lengthBeats"])
        length_bars = max(1, int(math.ceil(self.metre.quarters_to_bars(end_q) - 1e-6)))

        song = {"version": 2, "bpm": bpm, "lengthBars": length_bars}
        if self.master["gainDb"]:
            song["masterGainDb"] = self.master["gainDb"]
        if tempo_map:
            song["tempoMap"] = tempo_map
        song["meterMap"] = meter_map
        if self.sections:
            song["sections"] = sorted(self.sections, key=lambda s: s["startBar"])
        if self.master["fx"]:
            song["master"] = self.master["fx"]
        if self.buses:
            song["buses"] = [{k: v for k, v in b.items() if v or k == "id"} for b in self.buses]
        if self.master_automation:
            song["automation"] = self.automation_lanes(self.master_automation)
        if any(scene_names) or any(t.get("slots") for t in tracks):
            song["scenes"] = scene_names
        song["tracks"] = tracks
        return song

    @staticmethod
    def automation_lanes(lanes):
        out = []
        for target, values in lanes.items():
            values.sort(key=lambda v: v[0])
            points = []
            for i, (beat, value, hold) in enumerate(values):
                points.append([pf.clean_number(beat), pf.clean_number(value)])
                # A held value stays until just before the next point.
                if hold and i + 1 < len(values) and values[i + 1][1] != value:
                    before = values[i + 1][0] - 1.0 / 960
                    if before > beat:
                        points.append([pf.clean_number(before), pf.clean_number(value)])
            out.append({"target": target, "points": points})
        return out


def import_project(source, out):
    pf.check_output(out)
    what = "the project file"
    with pf.open_regular(source, pf.CONTAINER_BYTES, "project file") as f:
        try:
            archive = zipfile.ZipFile(f)
        except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, ValueError, EOFError) as error:
            raise pf.Refused("%s is not a DAWproject file (not a ZIP container: %s)" % (source, error))
        with archive:
            entries = pf.check_zip(archive, what)
            info = entries.get("project.xml")
            if info is None:
                raise pf.Refused("%s holds no project.xml" % source)
            root = pf.parse_xml(pf.read_entry(archive, info, pf.TEXT_PROJECT_BYTES, what), "project.xml")
            if root.tag != "Project":
                raise pf.Refused("project.xml is not a DAWproject (its root is <%s>)" % root.tag)
            stem = os.path.splitext(os.path.basename(out))[0]
            media = os.path.join(os.path.dirname(os.path.abspath(out)), "media", pf.safe_file_name(stem))
            importer = Importer(root, archive, entries, source, media)
            try:
                song = importer.song()
                pf.write_song(out, song)
            except BaseException:
                importer.remove_unpacked()
                raise
    for line in importer.skipped[:REPORT_LINES]:
        print("skipped: " + line)
    if len(importer.skipped) > REPORT_LINES:
        print("skipped: ... and %d more" % (len(importer.skipped) - REPORT_LINES))
    notes = sum(len(t["notes"]) for t in song["tracks"])
    clips = sum(len(t.get("audioClips", [])) for t in song["tracks"])
    print("dawproject_import: %d tracks, %d notes, %d audio clips, %d sections, %d scenes -> %s"
          % (len(song["tracks"]), notes, clips, len(song.get("sections", [])), len(song.get("scenes", [])), out))


def main(argv):
    if len(argv) != 3:
        print("usage: dawproject_import.py IN.dawproject OUT.json")
        return 2
    try:
        import_project(argv[1], argv[2])
    except pf.Refused as why:
        print(str(why))
        return 1
    except Exception as error:  # anything else still ends in one line, not a trace
        print("cannot import %s: %s" % (argv[1], error or type(error).__name__))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
