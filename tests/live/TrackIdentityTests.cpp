/*
 * Checks that track-bound state follows a track through song changes, first on a plain function
 * and then on a running engine. The first test feeds matchTracks an old and a new song and
 * compares the returned index list. The others push songs through a LiveEdit, with rebuildEdit for
 * a full rebuild and renewEdit for a delta, and then inspect the engine tracks by position. They
 * share one small song, so positions 0 to 3 start out as Keys, Bass, Lead and the bus. Engine
 * tracks are looked up again after a rebuild, because the earlier pointers belong to tracks that
 * were replaced.
 */
#include "LiveTestSupport.h"

#include "../engine/DeviceTestSupport.h"
#include "live/TrackMatch.h"

#include <algorithm>
#include <functional>

// A rebuild replaces every engine track; what belongs to a track (its record
// arm, its input monitoring, the keys held into it) goes with the track the
// song moved, not with the place it stood.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
constexpr double rate = 44100.0;
// Handed to the fake device; one callback covers 512 / 44100 s, about 11.6 ms.
constexpr int blockSize = 512;

// Bass and Lead share one source and differ by name and notes, which lets a swap of the two be
// applied as a delta. Keys has a source of its own and no notes. The bus comes after the tracks in
// the engine's order, at index 3.
Song threeTracks()
{
    Song song;
    song.lengthBars = 8.0;
    auto keys = faustTrack ("Keys", "pad_evolve");
    auto bass = faustTrack ("Bass", "bass_warm");
    bass.notes = { note (0.0, 1.0, 36) };
    auto lead = faustTrack ("Lead", "bass_warm");
    lead.notes = { note (1.0, 1.0, 48) };
    song.tracks = { keys, bass, lead };
    SongBus verb;
    verb.id = "verb";
    song.buses = { verb };
    return song;
}
} // namespace

// Applies one change to a copy of the song and compares the result of matchTracks with a
// written-out list. The list is indexed by the new engine track and holds the old engine index, so
// { 2, 1, 0, 3 } says that new track 0 continues old track 2. A track or bus with no predecessor
// gets -1.
TEST (TrackIdentity, MatchTracksPairsEachTrackWithTheOneItContinues)
{
    struct Case
    {
        const char* what;
        std::function<void (Song&)> change;
        std::vector<int> origins; ///< per engine track of the new song (tracks, then buses)
        bool sameNames = false;   ///< Lead is called Bass too, before and after
        bool withIds = false;     ///< the tracks carry identities (SongTrack::trackId)
    };

    const std::vector<Case> cases = {
        { "unchanged", [] (Song&) {}, { 0, 1, 2, 3 } },
        { "tempo changed", [] (Song& s) { s.bpm = 90.0; }, { 0, 1, 2, 3 } },
        { "first and last swapped", [] (Song& s) { std::swap (s.tracks[0], s.tracks[2]); }, { 2, 1, 0, 3 } },
        { "moved and edited",
          [] (Song& s)
          {
              // Keys goes to the end, giving Bass, Lead, Keys and so the origins 1, 2, 0. The note
              // below then lands on Bass, which now stands at index 0.
              std::rotate (s.tracks.begin(), s.tracks.begin() + 1, s.tracks.end());
              s.tracks[0].notes.push_back (note (2.0, 1.0, 40));
          },
          { 1, 2, 0, 3 } },
        { "two of one name swapped", [] (Song& s) { std::swap (s.tracks[1], s.tracks[2]); }, { 0, 2, 1, 3 }, true },
        { "renamed in place", [] (Song& s) { s.tracks[1].name = "Sub"; }, { 0, 1, 2, 3 } },
        { "a track inserted first",
          [] (Song& s) { s.tracks.insert (s.tracks.begin(), faustTrack ("New", "bass_warm")); },
          { -1, 0, 1, 2, 3 } },
        { "the middle track removed", [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); }, { 0, 2, 3 } },
        { "a bus added ahead of the old one",
          [] (Song& s)
          {
              // Buses are numbered after the three tracks, so the new bus takes index 3 with -1
              // and the old one moves to index 4 with origin 3.
              SongBus delay;
              delay.id = "delay";
              s.buses.insert (s.buses.begin(), delay);
          },
          { 0, 1, 2, -1, 3 } },
        // Changes no name or content can tell apart: only the identity can.
        { "renamed into each other's names and edited",
          [] (Song& s)
          {
              // Just the names trade places; the identities t2 and t3 stay where they are. A match
              // by name would give { 0, 2, 1, 3 }, and the added notes rule out a match by equal
              // content.
              std::swap (s.tracks[1].name, s.tracks[2].name);
              s.tracks[1].notes.push_back (note (2.0, 1.0, 40));
              s.tracks[2].notes.push_back (note (3.0, 1.0, 50));
          },
          { 0, 1, 2, 3 },
          false,
          true },
        { "renamed, moved to the top and edited",
          [] (Song& s)
          {
              s.tracks[1].name = "Sub";
              s.tracks[1].notes.push_back (note (2.0, 1.0, 40));
              // Rotating the first two elements swaps them: Sub (t2) comes first and Keys (t1)
              // second, hence { 1, 0, 2, 3 }.
              std::rotate (s.tracks.begin(), s.tracks.begin() + 1, s.tracks.begin() + 2);
          },
          { 1, 0, 2, 3 },
          false,
          true },
        { "two of one name swapped and edited",
          [] (Song& s)
          {
              // Both tracks are called Bass here, and after the edits neither has its old notes,
              // so t3 at index 1 and t2 at index 2 are what is left to go by.
              std::swap (s.tracks[1], s.tracks[2]);
              s.tracks[1].notes.push_back (note (2.0, 1.0, 40));
              s.tracks[2].notes.push_back (note (3.0, 1.0, 50));
          },
          { 0, 2, 1, 3 },
          true,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto before = threeTracks();

        // The shared name and the identities go in before the copy is made, so both songs start
        // with them and c.change is the one difference between the two.
        if (c.sameNames)
            before.tracks[2].name = "Bass";

        if (c.withIds)
            for (size_t i = 0; i < before.tracks.size(); ++i)
                before.tracks[i].trackId = "t" + juce::String ((int)i + 1);

        auto after = before;
        c.change (after);
        EXPECT_EQ (matchTracks (before, after), c.origins);
    }
}

// Gives two tracks different input settings, rebuilds twice and looks for the settings under the
// track names. Keys is armed for MIDI and Lead for audio, so a mix-up of the two shows in the
// source as well as in the arm flag.
TEST (TrackIdentity, ARebuildKeepsEachTracksArmMonitoringAndInputWhereverTheTrackMoved)
{
    TempRoot root;
    auto engine = makeEngine();
    // Declared after the engine it refers to, so it is destroyed first.
    LiveEdit live (*engine);
    live.rebuildEdit (threeTracks());
    auto tracks = live.getEdit()->getAudioTracks();
    TransportControl::setRecordArm (*tracks[0], true, RecordSource::midi);
    TransportControl::setRecordArm (*tracks[2], true, RecordSource::audio);
    // Set to false because the check below reads the property with a default of true: had the
    // rebuild dropped it, the read would give true and fail.
    tracks[2]->state.setProperty (TransportControl::monitorInputProperty, false, nullptr);

    // A tempo change rebuilds in place; then Keys goes to the end.
    auto slower = threeTracks();
    slower.bpm = 90.0;
    live.rebuildEdit (slower);
    // Built from the slower song, so the second rebuild differs from the first by order alone.
    auto reordered = slower;
    std::rotate (reordered.tracks.begin(), reordered.tracks.begin() + 1, reordered.tracks.end());
    live.rebuildEdit (reordered);

    // The pointers fetched before the rebuilds are stale, so the list is read again. The order is
    // now Bass, Lead, Keys, bus.
    tracks = live.getEdit()->getAudioTracks();
    ASSERT_EQ (tracks.size(), 4);
    const auto sourceOf = [] (AudioTrack& t)
    { return t.state.getProperty (TransportRecorder::recordSourceProperty).toString(); };

    EXPECT_EQ (tracks[2]->getName(), "Keys");
    EXPECT_TRUE (TransportControl::isRecordArmed (*tracks[2]));
    EXPECT_EQ (sourceOf (*tracks[2]), "midi");
    EXPECT_FALSE (TransportControl::isRecordArmed (*tracks[0])) << "Bass now stands where Keys was";
    EXPECT_EQ (tracks[1]->getName(), "Lead");
    EXPECT_TRUE (TransportControl::isRecordArmed (*tracks[1]));
    EXPECT_EQ (sourceOf (*tracks[1]), "audio");
    EXPECT_FALSE ((bool)tracks[1]->state.getProperty (TransportControl::monitorInputProperty, true));
    EXPECT_FALSE (TransportControl::isRecordArmed (*tracks[3])) << "the bus";
}

// Plays the device callbacks by hand into one long buffer: key down, reorder, key up. The buffer
// is then measured block by block, so a gap after the rebuild or a note that hangs shows in the
// sound as well as in the list of sounding notes.
TEST (TrackIdentity, AKeyHeldIntoAnArmedTrackSoundsOnWhenAReorderRebuildsTheEditAndStopsWhenReleased)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::test::FakeDevice device (rate, blockSize);
    LiveEdit live (*engine);
    auto song = threeTracks();
    // Keys has no notes to begin with, so with these two cleared the held key is the one thing
    // that can sound.
    song.tracks[1].notes.clear();
    song.tracks[2].notes.clear();
    live.rebuildEdit (song);
    TransportControl::setRecordArm (*live.getEdit()->getAudioTracks()[0], true, RecordSource::midi);

    // The same context is driven before and after the rebuild, so this test counts on the
    // reference staying valid across rebuildEdit.
    auto& context = live.getEdit()->getTransport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    live.getEdit()->getTransport().play();

    // 400 blocks are 204800 samples, about 4.6 s. The callbacks must add up to no more than this,
    // since run() writes straight into the buffer.
    const int total = blockSize * 400;
    juce::AudioBuffer<float> out (2, total);
    // A new AudioBuffer holds undefined samples until it is cleared.
    out.clear();
    int at = 0;
    // Each callback writes at the current position, and at moves on by one block. It therefore
    // doubles as the sample clock from which switchAt and releaseAt are taken.
    const auto run = [&] (int callbacks)
    {
        for (int i = 0; i < callbacks; ++i, at += blockSize)
        {
            float* outs[2] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
            context.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, blockSize, {});
        }
    };

    context.injectMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    run (40);
    // 40 blocks in, which is sample 20480.
    const int switchAt = at;

    auto reordered = song;
    std::rotate (reordered.tracks.begin(), reordered.tracks.begin() + 1, reordered.tracks.end());
    live.rebuildEdit (reordered);
    run (100);
    const int releaseAt = at;

    // The key still sounds, in the track that moved.
    auto& transport = live.getEdit()->getTransport();
    // Keys was rotated from index 0 to index 2; the lookup uses the edit as it is after the
    // rebuild.
    auto keys = live.getEdit()->getAudioTracks()[2];
    ASSERT_EQ (keys->getName(), "Keys");
    EXPECT_EQ (transport.getSoundingNotes (*keys), (std::vector<std::pair<int, int>>{ { 1, 60 } }));
    EXPECT_TRUE (transport.getSoundingNotes (*live.getEdit()->getAudioTracks()[0]).empty());

    // The first eight blocks after the switch, about 93 ms, are left out of the measurement.
    // Checking starts at sample 24576 and runs to the release at 71680, which makes 92 blocks.
    const int settled = switchAt + blockSize * 8;

    for (int b = settled; b < releaseAt; b += blockSize)
        EXPECT_GT (out.getRMSLevel (0, b, blockSize), 1.0e-3) << "the held key went silent at sample " << b;

    context.injectMidi (juce::MidiMessage::noteOff (1, 60));
    // 140 blocks have been played, so this runs the remaining 260 and ends exactly at the end of
    // the buffer. The release tail thus has about 3 s to die away before the last eight blocks are
    // measured.
    run (total / blockSize - at / blockSize);
    context.audioDeviceStopped();

    EXPECT_TRUE (transport.getSoundingNotes (*keys).empty());
    EXPECT_LT (out.getMagnitude (0, total - blockSize * 8, blockSize * 8), 1.0e-3) << "the released key rings on";
    transport.freePlaybackContext();
}

// Unlike the tests above, this goes through renewEdit and expects the same edit object afterwards.
// The engine tracks stay in place while their content trades, so the input settings have to be
// carried across between them.
TEST (TrackIdentity, ADeltaThatSwapsTwoTracksOfOneSourceMovesTheirInputSettingsWithThem)
{
    TempRoot root;
    auto engine = makeEngine();
    LiveEdit live (*engine);
    const auto song = threeTracks();
    live.rebuildEdit (song);
    // Kept so that its address can be compared after the delta; an equal pointer means that the
    // edit was not rebuilt.
    auto* edit = live.getEdit();
    TransportControl::setRecordArm (*edit->getAudioTracks()[2], true, RecordSource::audio);
    edit->getAudioTracks()[2]->state.setProperty (TransportControl::monitorInputProperty, false, nullptr);

    // Bass and Lead play the same voice: the swap is a delta on the same
    // engine tracks, which trade their content.
    auto swapped = song;
    std::swap (swapped.tracks[1], swapped.tracks[2]);
    live.renewEdit (swapped);
    ASSERT_EQ (live.getEdit(), edit) << "applied in place";

    const auto tracks = edit->getAudioTracks();
    EXPECT_EQ (tracks[1]->getName(), "Lead");
    EXPECT_TRUE (TransportControl::isRecordArmed (*tracks[1]));
    EXPECT_EQ (tracks[1]->state.getProperty (TransportRecorder::recordSourceProperty).toString(), "audio");
    EXPECT_FALSE ((bool)tracks[1]->state.getProperty (TransportControl::monitorInputProperty, true));
    EXPECT_FALSE (TransportControl::isRecordArmed (*tracks[2]));
    // Bass had no such property before the swap, so it must be gone from this engine track, not
    // merely set back to true.
    EXPECT_FALSE (tracks[2]->state.hasProperty (TransportControl::monitorInputProperty));

    // A delta that moves nothing leaves them be.
    auto louder = swapped;
    // A gain change leaves the order alone, so Lead stays armed at index 1 and Keys stays unarmed.
    // The tracks list is still usable, as the edit was kept.
    louder.tracks[0].gainDb = -3.0;
    live.renewEdit (louder);
    EXPECT_TRUE (TransportControl::isRecordArmed (*tracks[1]));
    EXPECT_FALSE (TransportControl::isRecordArmed (*tracks[0]));
}
