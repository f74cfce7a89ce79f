/*
 * Checks how the slots of a song become launcher scenes, clips and follow actions in an Edit. Most
 * tests fill a Song, pass it through build() and read the clips back from the slot lists of the
 * audio tracks; the last one calls setFollowAction directly on a clip. Slot n of a track belongs
 * to scene n, so unfilled or skipped slots must stay in place as empty ones.
 */
#include "BuilderTestSupport.h"

#include "builder/LauncherSlots.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
struct LauncherSlotTest : ::testing::Test
{
    // Declared before the engine, so it is created first and destroyed last: the folder outlives
    // the engine.
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    std::unique_ptr<Edit> build (const Song& song, juce::String* warnings = nullptr)
    {
        auto edit = buildEdit (*engine, song, 1, warnings);
        // ASSERT_NE returns without a value and so cannot be used in a function that returns one.
        EXPECT_NE (edit, nullptr);
        return edit;
    }

    /** A short 44.1 kHz stereo WAV under the project root. */
    juce::File wavFile (const juce::String& relative, int numSamples)
    {
        auto file = root.root.getChildFile (relative);
        // The output stream cannot create missing parent folders, so they have to exist before it
        // is opened.
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> samples (2, numSamples);
        // A new AudioBuffer holds undefined samples; clearing it makes the file silent.
        samples.clear();
        juce::WavAudioFormat wav;
        // The writer takes over the released stream and deletes it. The WAV header gets its final
        // length when the writer is destroyed on return, so the file is complete once the caller
        // has it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, numSamples);
        return file;
    }
};

// Makes a filled slot without notes. Callers add notes, or set audioFile to turn it into an audio
// slot.
SongSlot midiSlot (const juce::String& name, double lengthBeats, const juce::String& follow = {}, double chance = 1.0)
{
    SongSlot s;
    s.filled = true;
    s.name = name;
    s.lengthBeats = lengthBeats;
    s.follow = follow;
    s.followChance = chance;
    return s;
}
} // namespace

TEST_F (LauncherSlotTest, ScenesTakeTheSongsNamesAndTheLongestSlotListLaunchingOnTheBar)
{
    Song song;
    song.scenes = { "Intro", "Drop" };
    auto t = faustTrack ("lead", "supersaw");
    // Five slots against two scene names: the larger count decides, so scenes 2 to 4 exist without
    // a name. The bass track has no slots of its own and still gets five.
    t.slots.resize (5);
    song.tracks = { t, faustTrack ("bass", "bass_warm") };

    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warnings, "");
    auto& launcher = edit->getLauncher();
    ASSERT_EQ (launcher.getNumScenes(), 5);
    EXPECT_EQ (launcher.getScene (0).getName(), "Intro");
    EXPECT_EQ (launcher.getScene (1).getName(), "Drop");
    EXPECT_EQ (launcher.getScene (2).getName(), "");
    EXPECT_EQ (launcher.getLaunchQuantisation(), LaunchQuantisation::bar);
    EXPECT_EQ (edit->getAudioTracks()[1]->getClipSlotList().size(), 5) << "every track has a slot per scene";

    for (auto* slot : edit->getAudioTracks()[0]->getClipSlotList().getClipSlots())
        EXPECT_EQ (slot->getClip(), nullptr) << "unfilled slots stay empty";

    auto none = build (Song());
    EXPECT_EQ (none->getLauncher().getNumScenes(), 0);
}

TEST_F (LauncherSlotTest, MidiSlotsHoldTheirNotesLoopAndFollowActions)
{
    Song song;
    // The sixteenth at beat 0.25 moves to 0.66 of its half-beat pair, 0.5 * 0.66 = 0.33, which is
    // checked below.
    song.swingAmount = 0.66;
    auto t = faustTrack ("keys", "keys_ep");
    // The default SongSlot is unfilled. It holds its place, so the slot after it stays at index 2.
    t.slots = { midiSlot ("A", 8.0, "next", 0.7), SongSlot(), midiSlot ("", 4.0, "stop"),
                midiSlot ("D", 2.0, "sideways") };
    // The fields are start, length, pitch, velocity and chance. The second note has chance 0 and
    // must be dropped when the clip is built.
    t.slots[0].notes = { { 0.25, 0.5, 64, 0.5, 1.0 }, { 1.0, 1.0, 67, 1.0, 0.0 } };
    song.tracks = { t };

    auto edit = build (song);
    auto& slots = edit->getAudioTracks()[0]->getClipSlotList();

    auto* a = dynamic_cast<MidiClip*> (slots.getSlot (0)->getClip().get());
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getName(), "A");
    // At 120 bpm a beat lasts half a second, so 8 beats end at 4 seconds.
    EXPECT_NEAR (a->getEditTimeRange().getEnd(), 4.0, 1.0e-9) << "eight engine beats at 120 bpm";
    EXPECT_DOUBLE_EQ (a->getLoopStartBeats(), 0.0);
    EXPECT_DOUBLE_EQ (a->getLoopLengthBeats(), 8.0);
    ASSERT_EQ (a->getSequence().getNumNotes(), 1) << "the note of chance 0 is left out";
    EXPECT_NEAR (a->getSequence().getNotes()[0].startBeat, 0.33, 1.0e-9) << "swung";
    EXPECT_EQ (a->getSequence().getNotes()[0].velocity, 64);
    EXPECT_EQ (slots.getSlot (0)->getFollowActionText(), "trackNext w0.7 | globalPlayAgain w0.3");
    // The follow action is due after one pass through the loop.
    EXPECT_DOUBLE_EQ (FollowActionList (*a).getDurationLoops(), 1.0);

    EXPECT_EQ (slots.getSlot (1)->getClip(), nullptr);
    ASSERT_NE (slots.getSlot (2)->getClip(), nullptr);
    EXPECT_EQ (slots.getSlot (2)->getClip()->getName(), "keys") << "an unnamed slot takes the track's name";
    EXPECT_EQ (slots.getSlot (2)->getFollowActionText(), "globalStop w1");
    EXPECT_EQ (slots.getSlot (3)->getFollowActionText(), "-") << "an unknown follow text adds nothing";
}

TEST_F (LauncherSlotTest, AudioSlotsMatchTheirTempoAndMissingFilesAreSkippedSilently)
{
    wavFile ("loops/beat.wav", 88200); // two seconds
    Song song;
    auto t = faustTrack ("drums", "kick_808");
    SongSlot audio = midiSlot ("beat", 4.0, "any");
    audio.audioFile = "loops/beat.wav";
    audio.offsetSec = 0.5;
    audio.sourceBpm = 90.0;
    audio.stretch = "fast";
    // A copy that differs in its file name alone, so the empty slot 1 below can only come from the
    // missing file.
    SongSlot missing = audio;
    missing.audioFile = "loops/none.wav";
    t.slots = { audio, missing };
    song.tracks = { t };

    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warnings, "");
    auto& slots = edit->getAudioTracks()[0]->getClipSlotList();
    auto* wave = dynamic_cast<WaveAudioClip*> (slots.getSlot (0)->getClip().get());
    ASSERT_NE (wave, nullptr);
    EXPECT_DOUBLE_EQ (wave->getOffset(), 0.5);
    EXPECT_TRUE (wave->getAutoTempo());
    EXPECT_FALSE (wave->getAutoPitch());
    EXPECT_EQ (wave->getTimeStretchMode(), WaveAudioClip::soundtouchBetter);
    // 2 s * 90 / 60 = 3 beats. This describes the file's own tempo, while the loop length below
    // comes from the slot's lengthBeats of 4.
    EXPECT_DOUBLE_EQ (wave->getLoopInfoBeats(), 3.0) << "two seconds at 90 bpm";
    EXPECT_DOUBLE_EQ (wave->getLoopLengthBeats(), 4.0);
    EXPECT_EQ (slots.getSlot (0)->getFollowActionText(), "trackAny w1");
    EXPECT_EQ (slots.getSlot (1)->getClip(), nullptr);
}

TEST_F (LauncherSlotTest, AFollowTextWithAChanceAddsPlayAgainForTheRest)
{
    // An empty edit with one track and one scene is enough here. Both must exist before slot 0 can
    // be fetched.
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    edit->getLauncher().ensureNumberOfScenes (1);
    auto clip = edit->getAudioTracks()[0]->getClipSlotList().getSlot (0)->insertMIDIClip ("c", 0.0, 1.0);
    // Created once, before the calls, so its text has to reflect later changes to the clip.
    FollowActionList list (*clip);

    setFollowAction (*clip, "any", 1.0);
    EXPECT_EQ (list.getText(), "trackAny w1");
    // 2.5 is cut to 1, which leaves no remainder and so adds no globalPlayAgain. The trackAny of
    // the call before is gone: a known text replaces the earlier actions.
    setFollowAction (*clip, "next", 2.5);
    EXPECT_EQ (list.getText(), "trackNext w1") << "the chance is limited to 0..1";
    setFollowAction (*clip, "stop", 0.25);
    EXPECT_EQ (list.getText(), "globalStop w0.25 | globalPlayAgain w0.75");
    setFollowAction (*clip, "", 0.5);
    EXPECT_EQ (list.getText(), "globalStop w0.25 | globalPlayAgain w0.75") << "other texts leave the clip";
}
