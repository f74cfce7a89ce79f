/*
 * Builds and edits the song data behind the window's commands: a starter song and its file, new
 * tracks and return buses, and the lookups that tie a mixer channel to an effect chain. Apart from
 * the file creation, which reports failure through its error string, the functions work on plain
 * values and signal "nothing" with an empty optional, a null pointer or -1. A channel number
 * passes through rackTargetForChannel and then rackChain, which does the bounds check, so a target
 * on its own may name a track or bus that does not exist.
 */
#include "SongCommands.h"

#include "core/CheckedFileOutputStream.h"
#include "song/SongWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vexadaw
{

Song starterSong()
{
    Song song;
    song.bpm = 120.0;
    song.lengthBars = 8.0;
    song.key = "A minor";
    song.masterGainDb = 0.0;

    struct Starter
    {
        const char *name, *id;
        double gainDb;
    };
    // The ids are looked up as Faust sources, and each pass builds a fresh SongTrack, so no field
    // carries over from one track to the next.
    for (auto s : { Starter{ "kick", "kick_punch", -6.0 }, Starter{ "hats", "hat", -12.0 },
                    Starter{ "bass", "bass_warm", -9.0 }, Starter{ "keys", "pad_evolve", -12.0 } })
    {
        SongTrack track;
        track.name = s.name;
        track.source.kind = "faust";
        track.source.id = s.id;
        track.gainDb = s.gainDb;
        song.tracks.push_back (track);
    }

    SongFx limiter;
    limiter.id = "fx_brickwall";
    limiter.params["ceiling"] = -1.0f;
    song.master.push_back (limiter);
    return song;
}

// Callers tell success by the returned file: on every failure path it is a default File and the
// error has text. The error must be empty on entry, because the loop below runs only while it is.
juce::File createUntitledSong (const juce::File& songsFolder, juce::String& error)
{
    if (! songsFolder.createDirectory())
    {
        error = "cannot create the songs folder " + songsFolder.getFullPathName();
        return {};
    }

    // The whole text first, under a hidden name; link() then puts it in
    // place only where no file of the name exists (atomically, so a second
    // window choosing the same name gets EEXIST rather than overwriting).
    auto temp = songsFolder.getNonexistentChildFile (".untitled-new", ".tmp", false);
    {
        // The inner scope ends the stream's life before the file is linked, and close() is called
        // by hand because its result is what reveals a failed write.
        CheckedFileOutputStream out (temp);
        out.writeText (songToText (starterSong()), false, false, nullptr);
        auto result = out.close();
        if (! out.openedOk() || result.failed())
        {
            temp.deleteFile();
            error = "cannot write a new song in " + songsFolder.getFullPathName() + ": " + result.getErrorMessage();
            return {};
        }
    }

    juce::File created;
    for (int i = 1; i <= 998 && created == juce::File() && error.isEmpty(); ++i)
    {
        auto target = songsFolder.getChildFile ("untitled_" + juce::String (i) + ".json");
        // This check only skips names already seen to be taken; link() makes the real decision,
        // and its EEXIST moves on to the next number. Any other errno sets the error and ends the
        // loop.
        if (target.exists())
            continue;
        if (::link (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            created = target;
        else if (errno != EEXIST)
            error = "cannot create " + target.getFileName() + ": " + juce::String (std::strerror (errno));
    }
    // After a successful link both names refer to the same data, so removing the hidden one leaves
    // the song in place; after a failure it clears the leftover.
    temp.deleteFile();

    if (created == juce::File() && error.isEmpty())
        error = "no free name for a new song: untitled_1 to untitled_998 all exist - rename or remove some";
    return created;
}

std::optional<SongTrack> trackForMenuItem (const juce::String& section, const juce::String& id)
{
    SongTrack track;
    if (section == "audio")
    {
        track.name = "audio";
        track.source.kind = "audio";
        track.gainDb = 0.0;
        return track;
    }
    // The audio section has returned by now, so it needs no id. For vst3 the id only has to be
    // non-blank, since the track is Dexed whatever it says.
    if (id.trim().isEmpty())
        return std::nullopt;
    if (section == "faust")
        track.gainDb = -6.0;
    else if (section == "sample")
        track.gainDb = -8.0;
    else if (section == "vst3")
    {
        track.name = "dexed";
        track.source.kind = "vst3";
        track.source.id = "Dexed";
        track.gainDb = -9.0;
        return track;
    }
    else
        return std::nullopt;
    track.name = id;
    track.source.kind = section;
    track.source.id = id;
    return track;
}

juce::String freeBusId (const Song& song, const juce::String& kind)
{
    const juce::String base = kind == "empty" ? juce::String ("bus") : kind;
    auto taken = [&song] (const juce::String& id)
    {
        for (const auto& bus : song.buses)
            if (bus.id == id)
                return true;
        return false;
    };
    auto id = base;
    // Counting starts at 2 because the bare name stands for the first: with "verb" and "verb2" in
    // the song, the result is "verb3".
    for (int n = 2; taken (id); ++n)
        id = base + juce::String (n);
    return id;
}

SongBus makeReturnBus (const juce::String& kind, const juce::String& id)
{
    SongBus bus;
    bus.id = id;
    auto add = [&bus] (const char* fxId, std::initializer_list<std::pair<const char*, float>> params)
    {
        SongFx fx;
        fx.id = fxId;
        fx.kind = "faustfx";
        for (auto& p : params)
            fx.params[p.first] = p.second;
        bus.fx.push_back (fx);
    };
    // A kind matched by no branch, such as "empty", leaves the chain empty but still gives a bus
    // with its id.
    if (kind == "verb")
        add ("fx_reverb", { { "mix", 0.35f }, { "size", 3.2f }, { "damp", 3600.0f } });
    else if (kind == "space")
        add ("fx_reverb", { { "mix", 0.45f }, { "size", 6.0f }, { "damp", 2800.0f } });
    else if (kind == "delay")
        add ("fx_dubdelay", { { "time", 375.0f }, { "feedback", 0.45f }, { "damp", 2600.0f }, { "mix", 0.9f } });
    else if (kind == "drive")
        add ("fx_saturate", { { "drive", 6.0f }, { "tone", 0.4f }, { "mix", 0.8f } });
    return bus;
}

RackTarget rackTargetForChannel (int channel)
{
    if (channel >= 0)
        return { RackTarget::track, channel };
    if (channel == -1)
        return { RackTarget::master, 0 };
    // Bus channels count downwards from -2: -2 gives bus 0 and -5 gives bus 3.
    return { RackTarget::bus, -channel - 2 };
}

// The pointer reaches into the song's own vectors, so it must not be kept across adding or
// removing tracks or buses. The index is ignored for the master.
std::vector<SongFx>* rackChain (Song& song, RackTarget target)
{
    switch (target.kind)
    {
        case RackTarget::master:
            return &song.master;
        case RackTarget::bus:
            return juce::isPositiveAndBelow (target.index, (int)song.buses.size())
                       ? &song.buses[(size_t)target.index].fx
                       : nullptr;
        default:
            return juce::isPositiveAndBelow (target.index, (int)song.tracks.size())
                       ? &song.tracks[(size_t)target.index].fx
                       : nullptr;
    }
}

int selectedSlotAfterRemoval (int selected, int removed)
{
    if (selected < 0 || selected == removed)
        return -1;
    // Slots behind the removed one move up by one: with slot 3 selected and slot 1 removed, the
    // same effect is now in slot 2.
    return selected > removed ? selected - 1 : selected;
}

} // namespace vexadaw
