/*
 * Turns the notes of one track into the bytes of a Standard MIDI File and puts that file on disk
 * for a drag out of the window. dragOutTrackMidi picks the track, asks for the private folder and
 * hands both to writeTrackMidi, which has trackMidiBytes build the whole file in memory before the
 * disk is touched. Failure travels back as false or as an invalid File.
 */
#include "TrackMidi.h"

#include "core/CheckedFileOutputStream.h"
#include "core/SafePaths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

namespace
{

struct MidiEvent
{
    juce::int64 tick = 0;
    int order = 0; ///< 0 tempo, 1 note-off, 2 note-on: the order at one tick
    int status = 0;
    int data1 = 0, data2 = 0;
};

void putBigEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char)((value >> (8 * i)) & 0xff));
}

void putVariableLength (juce::MemoryOutputStream& out, juce::uint64 value)
{
    // Ten groups of seven bits cover all 64 bits of the value.
    juce::uint8 groups[10];
    int n = 0;
    do
    {
        groups[n++] = (juce::uint8) (value & 0x7f);
        value >>= 7;
    } while (value != 0 && n < 10);
    // The groups were collected lowest first and go out highest first, with the top bit set on
    // each byte but the last: 960 becomes 0x87 0x40.
    while (n-- > 0)
        out.writeByte ((char)(groups[n] | (n > 0 ? 0x80 : 0)));
}

juce::int64 toTick (double beat)
{
    return (juce::int64)std::llround (beat * 960.0);
}

} // namespace

juce::MemoryBlock trackMidiBytes (const Song& song, const SongTrack& track)
{
    // The floor of 20 BPM also keeps the number inside its three bytes: 60000000 / 20 is 3000000,
    // below the limit of 16777215.
    const auto microsPerQuarter = (juce::uint32)std::lround (60000000.0 / std::max (song.bpm, 20.0));

    std::vector<MidiEvent> events;
    events.push_back ({ 0, 0, 0xff, 0, 0 });
    for (const auto& n : track.notes)
    {
        const int pitch = juce::jlimit (0, 127, n.pitch);
        const int vel = juce::jlimit (1, 127, (int)std::lround (n.vel * 127.0));
        const double start = std::max (0.0, n.start);
        events.push_back ({ toTick (start), 2, 0x90, pitch, vel });
        // The end is counted from the clamped start. A note of length zero ends 48 ticks after it
        // begins (0.05 * 960).
        events.push_back ({ toTick (start + std::max (n.len, 0.05)), 1, 0x80, pitch, 0 });
    }
    // The deltas below are cast to unsigned, so ticks must never fall from one event to the next.
    // The tempo event has tick 0 and order 0 and therefore stays in front.
    std::stable_sort (events.begin(), events.end(),
                      [] (const MidiEvent& a, const MidiEvent& b)
                      { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    juce::MemoryOutputStream body;
    juce::int64 lastTick = 0;
    int runningStatus = 0;
    for (const auto& e : events)
    {
        putVariableLength (body, (juce::uint64) (e.tick - lastTick));
        lastTick = e.tick;
        if (e.status == 0xff)
        {
            body.writeByte ((char)0xff);
            body.writeByte ((char)0x51);
            body.writeByte ((char)0x03);
            putBigEndian (body, microsPerQuarter, 3);
            // A meta event cancels running status, so the next note event has to write its status
            // byte.
            runningStatus = 0;
            continue;
        }
        if (e.status != runningStatus)
            body.writeByte ((char)e.status);
        runningStatus = e.status;
        body.writeByte ((char)e.data1);
        body.writeByte ((char)e.data2);
    }
    body.writeByte (0);
    body.writeByte ((char)0xff);
    body.writeByte ((char)0x2f);
    body.writeByte (0);

    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    putBigEndian (out, 6, 4);
    putBigEndian (out, 1, 2);
    putBigEndian (out, 1, 2);
    putBigEndian (out, 960, 2);
    out.write ("MTrk", 4);
    // The chunk length comes before the data, which is why the events are collected in a stream of
    // their own first.
    putBigEndian (out, (juce::uint32)body.getDataSize(), 4);
    out.write (body.getData(), body.getDataSize());
    return out.getMemoryBlock();
}

bool writeTrackMidi (const Song& song, const SongTrack& track, const juce::File& file)
{
    const auto bytes = trackMidiBytes (song, track);
    if (! file.getParentDirectory().isDirectory() || (file.exists() && ! isRegularFile (file)))
        return false;
    const auto temporary = temporaryFileBeside (file);
    {
        CheckedFileOutputStream out (temporary);
        if (! out.openedOk())
            return false;
        out.write (bytes.getData(), bytes.getSize());
        // The result of close() decides whether the temporary file may replace the target; on
        // failure it is deleted and the target stays untouched.
        if (out.close().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }
    return moveTemporaryOver (temporary, file).wasOk();
}

juce::String trackMidiFileName (const juce::String& trackName)
{
    const auto reduced =
        trackName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    return (reduced.isEmpty() ? juce::String ("track") : reduced) + ".mid";
}

juce::File dragOutFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vexadaw-drag-" + juce::String ((int)::getuid()));
    const auto path = folder.getFullPathName().toRawUTF8();
    // A folder left by an earlier drag is fine at this point; the check below decides whether it
    // may be used.
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link with this name is refused as not being a
    // folder.
    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return folder;
}

juce::File dragOutTrackMidi (const Song& song, const juce::String& trackName)
{
    for (const auto& track : song.tracks)
    {
        // A track of this name without notes is passed over, and the search goes on to a later one
        // of the same name.
        if (track.name != trackName || track.notes.empty())
            continue;
        const auto folder = dragOutFolder();
        if (folder == juce::File())
            return {};
        const auto file = folder.getChildFile (trackMidiFileName (trackName));
        return writeTrackMidi (song, track, file) ? file : juce::File();
    }
    return {};
}

} // namespace vexadaw
