/*
 * Brings recorded takes and generated loops into the session's song, and keeps chosen loops as
 * files in a crate folder. The methods that change the song share one order: refuse unusable
 * input, call snapshotUndo(), edit the tracks, save, then call onSongEdited. They work directly on
 * the Song that the session owns, so the undo snapshot has to come before the first edit. Recorded
 * audio can lengthen the song, while MIDI notes and loops are cut to the length it already has.
 * keepLoopInCrate() only reads and writes files and leaves the current song alone.
 */
#include "LoopsAndTakes.h"

#include "core/JsonText.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexadaw
{

namespace
{
constexpr double maxLoopTiles = 10000.0;

// Rounds to thousandths of a beat: 1.23456 becomes 1.235.
double round3 (double v)
{
    return std::round (v * 1000.0) / 1000.0;
}

// Maps 0..127 to 0.05..1.0: 64 gives about 0.504, and 0 is raised to 0.05.
double velocityOf (int velocity)
{
    return juce::jlimit (0.05, 1.0, velocity / 127.0);
}

// The sort is stable, so notes with the same start keep their order, with those already in the
// track ahead of the ones just appended.
void sortByStart (std::vector<SongNote>& notes)
{
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const SongNote& a, const SongNote& b) { return a.start < b.start; });
}

// Only ever lengthens the song. If the last clip ends at bar position 4.5, a song of 4 bars grows
// to 5 and one of 8 stays as it is. A result that is not finite is ignored, as it would spoil the
// song's length.
void fitToAudio (Song& song, const SongTrack& track)
{
    double latest = 0.0;
    for (const auto& clip : track.audioClips)
        latest = std::max (latest, clip.startBeat + clip.lengthBeats);
    auto bars = std::ceil (song.barAtBeat (latest));
    if (std::isfinite (bars) && song.lengthBars < bars)
        song.lengthBars = bars;
}

void edited (SongSession& session)
{
    session.saveSong();
    if (session.onSongEdited)
        session.onSongEdited (session.song());
}
} // namespace

// Replaces characters instead of dropping them, so "a/b:c" becomes "a_b_c". Different names can
// therefore give the same part, and callers that need a new file must check for an existing one.
juce::String legalNamePart (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
    {
        const bool keep = juce::CharacterFunctions::isLetterOrDigit (c) || c == ' ' || c == '-' || c == '_' ||
                          c == '(' || c == ')' || c == '.';
        out += keep ? c : (juce::juce_wchar)'_';
    }
    // The leading dot below is swapped, not prefixed, so the result stays within 120 characters:
    // ".." becomes "_.".
    out = out.substring (0, 120);
    // "." and ".." must never be a whole component, and hidden names are
    // skipped by the song list.
    if (out.startsWithChar ('.'))
        out = "_" + out.substring (1);
    return out.isEmpty() ? juce::String ("_") : out;
}

// Tries "..._take.wav", then "..._take (2).wav" and so on. It creates nothing, so the caller has
// to write the file before asking for the next name, or it gets the same one again.
juce::File freeTakeFile (const juce::File& takesFolder, const juce::String& song, const juce::String& track)
{
    auto base = legalNamePart (song) + "_" + legalNamePart (track) + "_take";
    auto candidate = takesFolder.getChildFile (base + ".wav");
    for (int n = 2; candidate.exists(); ++n)
        candidate = takesFolder.getChildFile (base + " (" + juce::String (n) + ").wav");
    return candidate;
}

AudioHarvest harvestAudioTakes (SongSession& session, int trackIndex, const std::vector<RecordedAudio>& recorded,
                                bool loopRecording)
{
    AudioHarvest harvest;
    auto& song = session.song();
    juce::Array<juce::File> spent;

    // The pass that is kept: the last one that captured something.
    int keptPass = std::numeric_limits<int>::min();
    // The size test must match the one in the copying loop; otherwise the kept pass could be one
    // that yields no clip. If passes 0, 1 and 2 hold 5000, 5000 and 100 bytes, pass 1 is kept.
    for (const auto& r : recorded)
        if (r.file.existsAsFile() && r.file.getSize() > 127)
            keptPass = std::max (keptPass, r.pass);

    // With a track index out of range nothing is copied and nothing is marked as spent, so the
    // recordings stay on disk.
    if (! recorded.empty() && juce::isPositiveAndBelow (trackIndex, (int)song.tracks.size()))
    {
        session.snapshotUndo();
        auto takes = session.root().getChildFile ("songs/takes");
        takes.createDirectory();
        auto& track = song.tracks[(size_t)trackIndex];

        for (const auto& r : recorded)
        {
            if (! r.file.existsAsFile())
                continue;
            const auto bytes = r.file.getSize();
            // Smaller files give no take but still reach the end of the loop, so they are deleted
            // with the others.
            if (bytes > 127)
            {
                auto copy = freeTakeFile (takes, session.songName(), track.name);
                if (! r.file.copyFileTo (copy))
                    continue; // the recording stays where the recorder left it
                // An earlier pass is copied to songs/takes but gets no clip. Outside loop
                // recording every pass that was copied becomes one.
                if (loopRecording && r.pass != keptPass)
                {
                    ++harvest.earlierPasses;
                    spent.add (r.file);
                    continue;
                }
                SongAudioClip clip;
                clip.file = "songs/takes/" + copy.getFileName();
                // A recording from beat 4.0004 to 4.1 starts at 4.0, and its length of 0.1 is
                // raised to 0.25.
                clip.startBeat = std::max (0.0, round3 (r.startBeat));
                clip.lengthBeats = std::max (0.25, round3 (r.endBeat - r.startBeat));
                track.audioClips.push_back (clip);
                ++harvest.takes;
                harvest.lastFile = clip.file;
                harvest.lastLengthBeats = clip.lengthBeats;
                harvest.lastBytes = bytes;
            }
            spent.add (r.file);
        }
        fitToAudio (song, track);
    }

    if (harvest.takes == 0)
        session.log ("[rec] no audio captured (input silent or not armed?)");
    else
    {
        // takes is above 0 only if the range check passed, so trackIndex is valid for the log line
        // below.
        session.saveSong();
        session.log ("[rec] " + juce::String (harvest.takes) + " audio take(s) -> songs/takes, on '" +
                     song.tracks[(size_t)trackIndex].name + "' (part of the song now)" +
                     (harvest.earlierPasses > 0
                          ? " + " + juce::String (harvest.earlierPasses) + " earlier pass(es) kept in songs/takes"
                          : juce::String()));
    }
    if (session.onSongEdited)
        session.onSongEdited (song);
    // Deleted last, after the copies were made and the song that names them was handed to
    // saveSong().
    for (auto& f : spent)
        f.deleteFile();
    return harvest;
}

// In loop recording the last pass of a clip goes into the track's notes and the earlier ones into
// the "takes" list in track.extras. The return value counts only the notes added to the track, so
// it can be 0 although passes were banked.
int harvestMidiTakes (SongSession& session, int trackIndex, const std::vector<RecordedMidiClip>& clips,
                      bool loopRecording)
{
    auto& song = session.song();
    int added = 0, banked = 0;

    if (clips.empty() || ! juce::isPositiveAndBelow (trackIndex, (int)song.tracks.size()))
    {
        session.log ("[rec] nothing recorded (no MIDI input played?)");
        return 0;
    }

    session.snapshotUndo();
    auto& track = song.tracks[(size_t)trackIndex];
    // Read once, before any note is added: MIDI never lengthens the song, and notes from this beat
    // on are dropped.
    const double total = song.totalBeats();

    // Recorded beats count from the start of their clip, so the clip's start is added as offset.
    auto toNote = [] (double offset, const RecordedNote& n)
    {
        SongNote note;
        note.start = round3 (offset + n.beat);
        note.len = std::max (0.05, n.length);
        note.pitch = n.pitch;
        note.vel = velocityOf (n.velocity);
        return note;
    };
    auto usable = [total] (double offset, const RecordedNote& n)
    {
        auto start = offset + n.beat;
        return start >= 0.0 && start < total;
    };

    for (const auto& clip : clips)
    {
        if (clip.takes.empty())
            continue;
        const double d = clip.startBeat;
        if (loopRecording && clip.takes.size() > 1)
        {
            // Written as t + 1 < size to stop before the last pass, which is handled below.
            for (size_t t = 0; t + 1 < clip.takes.size(); ++t)
            {
                juce::Array<juce::var> notes;
                for (const auto& n : clip.takes[t])
                {
                    if (! usable (d, n))
                        continue;
                    auto note = toNote (d, n);
                    auto* o = new juce::DynamicObject();
                    o->setProperty ("start", note.start);
                    o->setProperty ("len", note.len);
                    o->setProperty ("pitch", note.pitch);
                    o->setProperty ("vel", note.vel);
                    notes.add (juce::var (o));
                }
                if (notes.isEmpty())
                    continue;
                // Made on demand; an existing object keeps its other properties.
                if (! track.extras.isObject())
                    track.extras = juce::var (new juce::DynamicObject());
                auto* extras = track.extras.getDynamicObject();
                juce::var list = extras->getProperty ("takes");
                if (! list.isArray())
                    list = juce::Array<juce::var>();
                auto* take = new juce::DynamicObject();
                // Numbered after the takes already there: with two in the list the next is "take 3
                // (rec)".
                take->setProperty ("name", "take " + juce::String (list.size() + 1) + " (rec)");
                take->setProperty ("notes", notes);
                list.append (juce::var (take));
                // Must be set again, because the list may be a new array that extras does not hold
                // yet.
                extras->setProperty ("takes", list);
                ++banked;
            }
            for (const auto& n : clip.takes.back())
                if (usable (d, n))
                {
                    track.notes.push_back (toNote (d, n));
                    ++added;
                }
        }
        else
        {
            for (const auto& take : clip.takes)
                for (const auto& n : take)
                    if (usable (d, n))
                    {
                        track.notes.push_back (toNote (d, n));
                        ++added;
                    }
        }
    }
    sortByStart (track.notes);

    // Banked passes alone also change the song, so it is saved even when no note was added.
    if (added > 0 || banked > 0)
    {
        session.saveSong();
        session.log ("[rec] " + juce::String (added) + " notes recorded into '" + track.name + "'" +
                     (banked == 0
                          ? juce::String (" (now part of the song)")
                          : " + " + juce::String (banked) +
                                juce::String::fromUTF8 (" earlier pass(es) banked as takes[] \xe2\x80\x94 comp spans "
                                                        "back any time (comp_take / ask the agent)")));
    }
    else
        session.log ("[rec] nothing recorded (no MIDI input played?)");

    if (session.onSongEdited)
        session.onSongEdited (song);
    return added;
}

// Keeps a-z, 0-9 and spaces and drops the rest, capitals included: "warm pad, 90 bpm" gives
// "warm_pad_90_bpm". Trimming comes before the replacement, so outer spaces leave no underscores.
juce::String crateSlug (const juce::String& prompt)
{
    juce::String kept;
    for (auto c : prompt)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
            kept += c;
    auto slug = kept.trim().replaceCharacter (' ', '_').substring (0, 24);
    return slug.isEmpty() ? juce::String ("loop") : slug;
}

// Returns an empty File when the loop cannot be parsed, the folder cannot be made or the JSON
// cannot be written. The loop is parsed first, so a bad one leaves nothing behind.
juce::File keepLoopInCrate (SongSession& session, const juce::String& loopName, const juce::String& prompt,
                            int cardIndex)
{
    auto songs = session.root().getChildFile ("songs");
    auto source = songs.getChildFile (legalNamePart (loopName) + ".json");
    Song loop;
    if (! parseSong (source, loop))
        return {};

    auto crate = songs.getChildFile ("crate");
    if (! crate.createDirectory().wasOk())
        return {};
    // The time goes down to the minute only; the card number, counted from 1, keeps apart cards
    // with the same prompt kept within one minute.
    auto name = crateSlug (prompt) + "-" + juce::Time::getCurrentTime().formatted ("%m%d-%H%M") + "-" +
                juce::String (cardIndex + 1);
    auto target = crate.getChildFile (name + ".json");

    auto json = songToJson (loop);
    auto* record = new juce::DynamicObject();
    record->setProperty ("prompt", prompt);
    record->setProperty ("keptAt", juce::Time::getCurrentTime().toISO8601 (true));
    record->setProperty ("fromSong", session.songName());
    // Needs songToJson() to return an object. The var takes over the ownership of record.
    json.getDynamicObject()->setProperty ("_crate", juce::var (record));
    if (! replaceFileWithJson (target, json, JsonLayout::multiLine).wasOk())
        return {};

    auto audio = songs.getChildFile (legalNamePart (loopName) + ".wav");
    // The sound is optional: the returned file says that the JSON was written, not that a .wav
    // lies beside it.
    if (audio.existsAsFile())
        audio.copyFileTo (target.withFileExtension (".wav"));

    session.log ("[crate] kept: " + target.getFileName());
    return target;
}

// Adds each track of the loop as a new track and repeats its notes up to the song's end, leaving
// the song's length as it is.
bool placeLoop (SongSession& session, const juce::File& loopFile)
{
    Song loop;
    if (! parseSong (loopFile, loop))
    {
        session.log ("[ui] bad loop file");
        return false;
    }
    // The test is written as ! (l > 0.0) so that it also catches NaN, which l <= 0.0 would let
    // through.
    const double l = loop.totalBeats();
    // A loop without length would tile for ever.
    if (! (l > 0.0) || ! std::isfinite (l))
    {
        session.log ("[ui] empty loop");
        return false;
    }

    auto& song = session.song();
    // A song of 64 beats and a loop of 0.005 would need 12800 repeats, over the limit of 10000.
    const double t = song.totalBeats();
    // A loop of a sliver of a beat would add millions of notes.
    if (t / l > maxLoopTiles)
    {
        session.log ("[ui] loop too short to tile");
        return false;
    }

    // Taken after the last refusal, so a rejected loop leaves no undo step.
    session.snapshotUndo();
    for (const auto& source : loop.tracks)
    {
        auto track = source;
        track.name = (source.name + "_loop").substring (0, 20);
        track.notes.clear();
        // With a loop of 16 beats in a song of 40, repeats start at 0, 16 and 32, and the last one
        // loses its notes from beat 8 on. The 0.001 stops a rounding error from starting one more
        // repeat at the very end. Multiplying k by l keeps such errors from adding up.
        for (int k = 0; k * l + 0.001 < t; ++k)
            for (const auto& n : source.notes)
                if (k * l + n.start < t)
                {
                    auto note = n;
                    note.start = k * l + n.start;
                    note.chance = 1.0;
                    track.notes.push_back (note);
                }
        song.tracks.push_back (track);
    }
    edited (session);
    session.log ("[ui] loop placed as new tracks, tiled across the song - edit like anything else");
    return true;
}

// Adds the notes of one loop track to an existing track, once and without tiling. The source is
// the first track with notes whose name contains the target's or is contained in it, ignoring
// case; failing that, the one with the most notes.
bool placeLoopAt (SongSession& session, int trackIndex, const juce::File& loopFile, double beat)
{
    auto& song = session.song();
    if (! juce::isPositiveAndBelow (trackIndex, (int)song.tracks.size()))
        return false;

    Song loop;
    if (! parseSong (loopFile, loop))
    {
        session.log ("[ui] bad loop file");
        return false;
    }

    const auto target = song.tracks[(size_t)trackIndex].name.toLowerCase();
    const SongTrack* chosen = nullptr;
    for (const auto& t : loop.tracks)
    {
        auto name = t.name.toLowerCase();
        if (! t.notes.empty() && (name.contains (target) || target.contains (name)))
        {
            chosen = &t;
            break;
        }
    }
    // The strict comparison lets the earlier track win a tie.
    if (chosen == nullptr)
        for (const auto& t : loop.tracks)
            if (chosen == nullptr || t.notes.size() > chosen->notes.size())
                chosen = &t;
    if (chosen == nullptr || chosen->notes.empty())
    {
        session.log ("[ui] empty loop");
        return false;
    }

    session.snapshotUndo();
    const double total = song.totalBeats();
    // Keeps the start at least a quarter beat before the end: in a song of 64 beats, beat 70
    // becomes 63.75. Negative or non-finite beats become 0, as does any beat in a song shorter
    // than 0.25.
    const double offset = beat < 0.0 || ! std::isfinite (beat) ? 0.0 : std::max (0.0, std::min (beat, total - 0.25));
    auto& track = song.tracks[(size_t)trackIndex];
    int count = 0;
    // Notes that would start at or after the song's end are left out, and count covers only those
    // added.
    for (const auto& n : chosen->notes)
        if (offset + n.start < total)
        {
            auto note = n;
            note.start = offset + n.start;
            note.chance = 1.0;
            track.notes.push_back (note);
            ++count;
        }
    sortByStart (track.notes);
    edited (session);
    session.log ("[ui] " + loopFile.getFileNameWithoutExtension() + " -> " + track.name + " @ bar " +
                 juce::String ((int)std::floor (song.barAtBeat (offset)) + 1) + " (" + juce::String (count) +
                 " notes)");
    return true;
}

} // namespace vexadaw
