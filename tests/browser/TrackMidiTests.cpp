// A track's notes written as a Standard MIDI File for dragging out of the
// window, and the file's private folder and name.

#include "browser/TrackMidi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vexadaw;

namespace
{

std::vector<int> bytesOf (const juce::MemoryBlock& m)
{
    std::vector<int> out;
    // MemoryBlock yields plain char, which may be signed. Going through uint8 keeps 0xFF at 255
    // instead of -1, so the bytes compare equal to the hex values in the tests.
    for (size_t i = 0; i < m.getSize(); ++i)
        out.push_back ((int)(juce::uint8)m[i]);
    return out;
}

/** The track chunk's events after the header (22 bytes: MThd + MTrk + size). */
std::vector<int> events (const Song& song, const SongTrack& track)
{
    // The 22 bytes are 14 for the MThd chunk and 8 for the MTrk tag and its size. The bytes are
    // kept in a local so that both iterators come from the same vector.
    auto all = bytesOf (trackMidiBytes (song, track));
    return { all.begin() + 22, all.end() };
}

SongNote note (double start, double len, int pitch, double vel)
{
    SongNote n;
    n.start = start;
    n.len = len;
    n.pitch = pitch;
    n.vel = vel;
    return n;
}

} // namespace

TEST (TrackMidi, OneNoteMatchesTheByteLayoutExactly)
{
    Song song;
    song.bpm = 120.0;
    SongTrack track;
    track.notes = { note (0.0, 1.0, 60, 0.8) };
    // Worked values: 0x03C0 is 960 ticks per beat, 0x07A120 is 60,000,000 / 120 = 500,000 us per
    // beat, and 0x66 is 0.8 * 127 rounded to 102. The delta 960 is 7 * 128 + 64, hence 0x87 0x40.
    // The track size 0x14 counts 7 + 4 + 5 + 4 = 20 bytes.
    const std::vector<int> expected = {
        'M',  'T',  'h',  'd',  0,    0, 0,    6,    0,    1,    0,    1,    0x03, 0xC0, 'M',
        'T',  'r',  'k',  0,    0,    0, 0x14, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tempo
        0x00, 0x90, 0x3C, 0x66,                                                          // note-on
        0x87, 0x40, 0x80, 0x3C, 0x00,                                                    // note-off after 960 ticks
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ (bytesOf (trackMidiBytes (song, track)), expected);
}

TEST (TrackMidi, EdgeValuesAndRunningStatus)
{
    Song song;
    song.bpm = 10.0;
    SongTrack track;
    // Tempo, length and velocity are all below their floors here. A note-on with velocity 0 means
    // note-off in MIDI, so a silent note must be written as 1 to remain a note.
    track.notes = { note (0.0, 0.01, 60, 0.0) };
    EXPECT_EQ (events (song, track),
               (std::vector<int>{ 0x00, 0xFF, 0x51, 0x03, 0x2D, 0xC6, 0xC0, // 3,000,000 us: 20 BPM
                                  0x00, 0x90, 0x3C, 0x01,                   // velocity 0 written as 1
                                  0x30, 0x80, 0x3C, 0x00,                   // 0.05 beats = 48 ticks
                                  0x00, 0xFF, 0x2F, 0x00 }));

    song.bpm = 120.0;
    // Events on one tick have delta 0, and an event with the same status as the one before drops
    // its status byte. The three note-offs share one 0x80 in the same way.
    track.notes = { note (0.0, 1.0, 60, 1.0), note (0.0, 1.0, 64, 1.0), note (0.0, 1.0, 67, 1.0) };
    EXPECT_EQ (events (song, track),
               (std::vector<int>{ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                   //
                                  0x00, 0x90, 0x3C, 0x7F, 0x00, 0x40, 0x7F, 0x00, 0x43, 0x7F, // chord: one status byte
                                  0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0x40, 0x00, 0x00, 0x43, 0x00, //
                                  0x00, 0xFF, 0x2F, 0x00 }));
}

TEST (TrackMidi, RepeatedNoteEndsBeforeItStartsAgain)
{
    // The second note starts on the tick where the first ends: written the
    // other way round, the note-off would silence the new note at once.
    Song song;
    SongTrack track;
    // The later note is listed first, so the writer has to order events by time and not by their
    // place in the track.
    track.notes = { note (1.0, 1.0, 60, 1.0), note (0.0, 1.0, 60, 1.0) };
    EXPECT_EQ (events (song, track), (std::vector<int>{ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, //
                                                        0x00, 0x90, 0x3C, 0x7F,                   // tick 0 on
                                                        0x87, 0x40, 0x80, 0x3C, 0x00,             // tick 960 off first
                                                        0x00, 0x90, 0x3C, 0x7F,                   // then on
                                                        0x87, 0x40, 0x80, 0x3C, 0x00,             //
                                                        0x00, 0xFF, 0x2F, 0x00 }));
}

TEST (TrackMidi, DragOutWritesAPrivateFileNamedAfterTheTrack)
{
    // Spaces, dots, slashes and other signs are dropped, so a track name cannot lead out of the
    // folder. A name with nothing left becomes "track", and the two-byte UTF-8 letter disappears
    // whole.
    EXPECT_EQ (trackMidiFileName ("Lead Synth #2"), "LeadSynth2.mid");
    EXPECT_EQ (trackMidiFileName ("../../etc/passwd"), "etcpasswd.mid");
    EXPECT_EQ (trackMidiFileName ("#?*"), "track.mid");
    EXPECT_EQ (trackMidiFileName (juce::CharPointer_UTF8 ("Ba\xc3\x9f")), "Ba.mid");

    Song song;
    SongTrack empty, lead;
    empty.name = lead.name = "Lead Synth #2";
    lead.notes = { note (0.0, 1.0, 60, 0.8) };
    song.tracks = { empty };
    EXPECT_EQ (dragOutTrackMidi (song, "Lead Synth #2"), juce::File()) << "a track without notes is not dragged";
    // The empty track still comes first, so the search by name has to pass over it and go on to
    // the one with notes.
    song.tracks = { empty, lead };
    const auto file = dragOutTrackMidi (song, "Lead Synth #2");
    ASSERT_TRUE (file.existsAsFile()) << "the first same-named track with notes";
    EXPECT_EQ (file.getFileName(), "LeadSynth2.mid");
    EXPECT_EQ (file.getParentDirectory(), dragOutFolder());
    juce::MemoryBlock written;
    file.loadFileAsData (written);
    EXPECT_EQ (written, trackMidiBytes (song, lead));

    // The word struct is needed because stat is also the name of the function called below.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (dragOutFolder().getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits. 0700 leaves access to the owner and none to group or
    // others.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (dragOutTrackMidi (song, "nobody"), juce::File());
    file.deleteFile();
}

TEST (TrackMidi, UnwritableTargetLeavesNothingBehind)
{
    // This picks an unused path without creating it, so the first write fails for want of a parent
    // folder. The folder must not be created before that check.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("midi", "");
    Song song;
    SongTrack track;
    track.notes = { note (0.0, 1.0, 60, 0.8) };
    EXPECT_FALSE (writeTrackMidi (song, track, folder.getChildFile ("x.mid"))) << "no such folder";
    folder.createDirectory();
    folder.getChildFile ("dir.mid").createDirectory();
    EXPECT_FALSE (writeTrackMidi (song, track, folder.getChildFile ("dir.mid"))) << "a folder is never replaced";
    EXPECT_TRUE (folder.getChildFile ("dir.mid").isDirectory());
    // Two counts are needed: this one skips hidden entries and finds just dir.mid, the next looks
    // for names starting with a dot, where a leftover temporary file could hide.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
    folder.deleteRecursively();
}
