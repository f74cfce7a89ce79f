/*
 * Checks a synth plugin that replays notes captured in a JSON file and sounds a short blip for
 * notes the capture lacks. Most tests write a capture into a temporary project folder, make a
 * plugin on it, push MIDI through one block at a time, then measure the audio or count the voices.
 * One test instead renders a whole edit. Positions in a capture are in beats while blocks are
 * placed in seconds, and the tests convert at two beats a second. The project folder reaches the
 * plugin through an environment variable, so the fixture sets it first and restores it afterwards.
 */
#include "OwnTestSupport.h"

#include "plugins/own/SpectralVoicePlugin.h"

#include <sys/stat.h>

namespace vexadaw::owntest
{

namespace
{
// Equal temperament around note 69 at 440 Hz, twelve notes to the doubling: note 76 gives 440 *
// 2^(7/12), about 659.3 Hz.
double noteHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

struct SpectralTest : ::testing::Test
{
    // Declaration order matters: members are destroyed in reverse, so the edit goes before the
    // engine it was made with, and the folder goes last.
    TempFolder temp;
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    juce::String previousRoot;

    // Captures are read only inside the project: the test's folder is it.
    void SetUp() override
    {
        // An unset variable reads as an empty string, which TearDown takes as the sign to unset it
        // again. The variable belongs to the whole process, so leaving it changed would affect
        // later tests.
        previousRoot = juce::SystemStats::getEnvironmentVariable ("VEXADAW_ROOT", {});
        ::setenv ("VEXADAW_ROOT", temp.folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousRoot.isEmpty())
            ::unsetenv ("VEXADAW_ROOT");
        else
            ::setenv ("VEXADAW_ROOT", previousRoot.toRawUTF8(), 1);
    }

    juce::File writeCapture (const juce::String& name, const juce::String& json)
    {
        auto file = temp.folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (json));
        return file;
    }

    // The capture text is a path with an optional "#key"; without a key the "partials" track is
    // read. It is set before initialise, so the voice starts with its notes in place. The returned
    // pointer shares ownership and keeps the plugin alive once the local one is gone.
    juce::ReferenceCountedObjectPtr<SpectralVoicePlugin> makeVoice (const juce::String& captureText)
    {
        auto plugin = edit->createNewPlugin (SpectralVoicePlugin::xmlTypeName);
        juce::ReferenceCountedObjectPtr<SpectralVoicePlugin> voice (dynamic_cast<SpectralVoicePlugin*> (plugin.get()));
        voice->capture = captureText;
        voice->initialise ({ sampleRate, 512 });
        return voice;
    }

    /** One block at an edit time with MIDI (sample position, message). */
    void block (SpectralVoicePlugin& voice, juce::AudioBuffer<float>& buffer, double startSeconds,
                std::vector<std::pair<int, juce::MidiMessage>> messages = {}, bool playing = true,
                bool rendering = false)
    {
        // The context holds plain pointers to this buffer and to the caller's audio, so both must
        // outlive the applyToBuffer call. The audio is not cleared here: callers clear it when
        // they go on to measure levels.
        juce::MidiBuffer midi;

        for (auto& [position, message] : messages)
            midi.addEvent (message, position);

        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = buffer.getNumSamples();
        rc.bufferForMidiMessages = &midi;
        rc.editTime = { startSeconds, startSeconds + buffer.getNumSamples() / sampleRate };
        rc.isPlaying = playing;
        rc.isRendering = rendering;
        voice.applyToBuffer (rc);
    }
};

// Starts at beat 1, which is 0.5 s, and holds a flat 0.05 peak for four beats. That is well below
// the blip's 0.2, so the level alone tells which of the two sounded.
const char* steadyNote = R"({"tracks":{"partials":[
    {"start":1.0,"len":4.0,"pitch":60,"vel":1.0,"sp":{"peak":0.05,"gain":[[0,1],[4,1]]}}]}})";
} // namespace

TEST_F (SpectralTest, CapturedNotesReplayAtTheirPitchesAndLevelsInARender)
{
    const auto file = writeCapture ("perf.json", R"({"tracks":{"lead":[
        {"start":1.0,"len":1.0,"pitch":69,"vel":0.5,"sp":{"peak":0.2,"gain":[[0,1],[1,1]]}},
        {"start":2.0,"len":1.0,"pitch":76,"vel":1.0,"sp":{"peak":0.1,"gain":[[0,1]]}},
        {"start":3.0,"len":1.0,"pitch":64,"sp":{"peak":0.1,"bend":[[0,100],"skipped",[1]],"gain":[[0,0.8]]}}
        ]}})");

    edit->ensureNumberOfAudioTracks (1);
    auto* track = edit->getAudioTracks()[0];
    auto plugin = edit->createNewPlugin (SpectralVoicePlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->isSynth() && plugin->takesMidiInput() && plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (plugin->getName(), "SpectralVoice");
    plugin->state.setProperty ("capture", file.getFullPathName() + "#lead", nullptr);
    track->getPluginList().insertPlugin (plugin, 0);

    // At two beats a second the last note ends at beat 5, or 2.5 s, so the 2.6 s render takes in
    // all four notes.
    auto clip = track->insertMIDIClip ("c", 0.0, 3.0);
    clip->getSequence().addNote (69, 1.0, 1.0, 127);
    clip->getSequence().addNote (76, 2.0, 1.0, 64);
    clip->getSequence().addNote (64, 3.0, 1.0, 127);
    clip->getSequence().addNote (60, 4.0, 1.0, 127); // nothing captured: the blip

    const auto out = render (*edit, 2.6);
    auto span = [] (double beatFrom, double beatTo)
    { return std::pair<int, int> ((int)(beatFrom * 0.5 * sampleRate), (int)(beatTo * 0.5 * sampleRate)); };

    struct Expect
    {
        double from, to, hz, rmsLevel;
    };

    // The level is the captured peak times the gain curve times played velocity over captured
    // velocity. The first note peaks at 0.2 * (1.0 / 0.5) = 0.4; dividing by the root of two gives
    // the RMS of a sine, about 0.283. In the third, the malformed bend points are passed over and
    // [0,100] holds for the whole note, raising 64 to 65.
    const Expect expected[] = {
        { 1.1, 1.9, 440.0, 0.2 * (1.0 / 0.5) / std::sqrt (2.0) },
        { 2.1, 2.9, noteHz (76), 0.1 * (64.0 / 127.0) / std::sqrt (2.0) },
        { 3.1, 3.9, noteHz (65), 0.1 * 0.8 * (1.0 / 0.8) / std::sqrt (2.0) }, // +100 cents; default vel 0.8
    };

    for (auto& x : expected)
    {
        // The spans stop a tenth of a beat, 50 ms, short of each end of a note, which keeps the
        // attack and release out of the pitch and level readings.
        const auto [a, b] = span (x.from, x.to);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (centsBetween (zeroCrossingHz (out, ch, a, b), x.hz), 0.0, 0.5) << x.from;
            EXPECT_NEAR (rms (out, ch, a, b - a), x.rmsLevel, x.rmsLevel * 0.01) << x.from;
        }
    }

    // The blip: 0.2 peak after its 10 ms attack, decaying, gone after a quarter
    // beat (the note before it ends as it starts).
    const auto [blipStart, blipEnd] = span (4.0, 4.25);
    EXPECT_NEAR (out.getMagnitude (0, blipStart, 2000), 0.2, 0.01);
    EXPECT_NEAR (centsBetween (zeroCrossingHz (out, 0, blipStart + 500, blipEnd), noteHz (60)), 0.0, 1.0);
    // The MIDI note itself lasts until beat 5, so this silence shows that the blip ends by itself
    // and not through the note-off. The ten extra samples allow for rounding at the edge.
    EXPECT_EQ (out.getMagnitude (0, blipEnd + 10, out.getNumSamples() - blipEnd - 10), 0.0f);
}

TEST_F (SpectralTest, ANoteOnReplaysACapturedNoteStartedLessThanSixTenthsOfABeatAway)
{
    writeCapture ("steady.json", steadyNote);

    // The captured note starts at beat 1, so the note-ons fall at beats 1.5, 0.5 and 1.6. The
    // limit works in both directions and 0.6 itself is already too far.
    for (auto [offset, captured] : { std::pair<double, bool> (0.5, true), { -0.5, true }, { 0.6, false } })
    {
        auto voice = makeVoice (temp.folder.getChildFile ("steady.json").getFullPathName());
        juce::AudioBuffer<float> buffer (2, 4410);
        buffer.clear();
        // 120 bpm: beat b starts at b / 2 seconds.
        block (*voice, buffer, (1.0 + offset) / 2.0, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
        // Only the second half of the block is measured, when the attack is over.
        const float level = buffer.getMagnitude (0, 2205, 2205);

        if (captured)
            EXPECT_NEAR (level, 0.05f, 0.002f) << offset;
        else
            EXPECT_GT (level, 0.1f) << offset; // the blip, 0.2 decaying
    }
}

TEST_F (SpectralTest, KeysDefaultsAndBrokenFilesGiveTheDocumentedNotes)
{
    const auto file = writeCapture ("keys.json", R"({"tracks":{
        "partials":[{"pitch":62},{}],
        "lead":[{"start":2,"len":3,"pitch":70,"vel":0.4,"sp":{"peak":0.3,"gain":[[0,0.5],[1,1]]}}]}})");

    // The vector is copied out, so it stays valid after the pointer returned by loadNotes is gone.
    auto notes = SpectralVoicePlugin::loadNotes (file, "partials")->notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].pitch, 62);
    EXPECT_EQ (notes[1].pitch, 60);
    EXPECT_DOUBLE_EQ (notes[1].len, 0.25);
    EXPECT_FLOAT_EQ (notes[1].vel, 0.8f);
    EXPECT_FLOAT_EQ (notes[1].peak, 0.1f);

    auto voice = makeVoice (file.getFullPathName() + "#lead");
    ASSERT_EQ (voice->getNotes()->notes.size(), 1u);
    // Only the values of the gain points are compared here; their times, 0 and 1, are not part of
    // this list.
    EXPECT_EQ (voice->getNotes()->notes[0].gainValues, std::vector<float> ({ 0.5f, 1.0f }));

    // Missing file, missing key, not JSON, key not an array: no notes. Nor
    // for a capture outside the project (also through a link), a device, a
    // FIFO or text nested too deep for the reader.
    const auto broken = writeCapture ("broken.json", "{not json");
    const auto wrongType = writeCapture ("wrong.json", R"({"tracks":{"partials":{"pitch":60}}})");
    TempFolder elsewhere;
    // The copy and the link lead to the same valid JSON with its "lead" key, so an empty result
    // can only come from where the file lies, not from what it holds.
    const auto outside = elsewhere.folder.getChildFile ("keys.json");
    ASSERT_TRUE (file.copyFileTo (outside));
    ASSERT_TRUE (outside.createSymbolicLink (temp.folder.getChildFile ("link.json"), true));
    const auto fifo = temp.folder.getChildFile ("fifo.json");
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader
    // that tried would hang the test, not fail it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto deep = writeCapture ("deep.json", "{\"tracks\":" + juce::String::repeatedString ("[", 100000) + "}");

    for (auto text :
         { temp.folder.getChildFile ("missing.json").getFullPathName(), file.getFullPathName() + "#nope",
           broken.getFullPathName(), wrongType.getFullPathName(), juce::String(), outside.getFullPathName() + "#lead",
           juce::String ("link.json#lead"), "../" + elsewhere.folder.getFileName() + "/keys.json#lead",
           juce::String ("/dev/zero"), fifo.getFullPathName(), deep.getFullPathName() })
    {
        // Assigning the capture reloads the notes at once. A failed load gives an empty set and
        // not a null pointer, which is why getNotes can be dereferenced for each of these texts.
        voice->capture = text;
        EXPECT_TRUE (voice->getNotes()->notes.empty()) << text;
    }
}

TEST_F (SpectralTest, WildCaptureValuesNeverPutInfOrNanOnTheTrack)
{
    // Each value is a valid number but the products overflow: 1e38 * 1e38 is far beyond a float's
    // limit of about 3.4e38, the velocity ratio adds a factor of 1e9, and a bend of 1e9 cents is
    // over 800,000 octaves.
    const auto file = writeCapture ("wild.json", R"({"tracks":{"partials":[
        {"start":1.0,"len":1.0,"pitch":60,"vel":1e-9,"sp":{"peak":1e38,"bend":[[0,1e9]],"gain":[[0,1e38],[1,-1e38]]}}]}})");
    auto voice = makeVoice (file.getFullPathName());
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    block (*voice, buffer, 0.5, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << i;
}

TEST_F (SpectralTest, ARewrittenFileIsReadAgainAndAnUnchangedOneIsShared)
{
    const auto file = writeCapture ("cache.json", steadyNote);
    auto first = SpectralVoicePlugin::loadNotes (file, "partials");
    // Compares the pointers, not the notes: an unchanged file must give back the very same object.
    EXPECT_EQ (SpectralVoicePlugin::loadNotes (file, "partials"), first);

    file.replaceWithText (R"({"tracks":{"partials":[{"pitch":50},{"pitch":51}]}})");
    // Moves the time stamp clearly ahead, since both writes may otherwise fall within the
    // resolution of the file's time and look unchanged.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    auto second = SpectralVoicePlugin::loadNotes (file, "partials");
    ASSERT_EQ (second->notes.size(), 2u);
    EXPECT_EQ (second->notes[1].pitch, 51);
}

TEST_F (SpectralTest, VoicesCapAt96AndReleasesFadeIn4Ms)
{
    auto voice = makeVoice ({});
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    std::vector<std::pair<int, juce::MidiMessage>> many;

    // Notes 20 to 116, all different and all at sample 0, give one more than the cap. With an
    // empty capture each of them is a blip.
    for (int i = 0; i < 97; ++i)
        many.push_back ({ 0, juce::MidiMessage::noteOn (1, 20 + i, 0.5f) });

    block (*voice, buffer, 0.0, many);
    EXPECT_EQ (voice->getNumVoices(), 96);

    // A note-off at sample 1000 of a steady captured note: silent 4 ms later.
    writeCapture ("steady.json", steadyNote);
    voice = makeVoice (temp.folder.getChildFile ("steady.json").getFullPathName());
    juce::AudioBuffer<float> one (1, 4096);
    one.clear();
    block (*voice, one, 0.5,
           { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) }, { 1000, juce::MidiMessage::noteOff (1, 60) } });
    EXPECT_NEAR (one.getMagnitude (0, 500, 500), 0.05f, 0.002f);
    EXPECT_GT (one.getMagnitude (0, 1100, 50), 0.0f);
    // From one sample past the fade the output must be exactly zero, not merely quiet, and the
    // voice is given back within the same block.
    EXPECT_EQ (one.getMagnitude (0, 1000 + (int)(0.004 * sampleRate) + 1, 2000), 0.0f);
    EXPECT_EQ (voice->getNumVoices(), 0);

    // All-notes-off releases everything at its position.
    block (*voice, one, 0.5,
           { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) }, { 10, juce::MidiMessage::allNotesOff (1) } });
    EXPECT_EQ (voice->getNumVoices(), 0);
}

TEST_F (SpectralTest, StoppingReleasesEveryVoiceButTheEndOfARenderDoesNot)
{
    writeCapture ("steady.json", steadyNote);

    for (bool rendering : { false, true })
    {
        auto voice = makeVoice (temp.folder.getChildFile ("steady.json").getFullPathName());
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        block (*voice, buffer, 0.5, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
        ASSERT_EQ (voice->getNumVoices(), 1);

        buffer.clear();
        // The transport is stopped in both passes and only the rendering flag differs, so a note
        // still sounding when a render ends keeps its voice.
        block (*voice, buffer, 0.5, {}, false, rendering);
        EXPECT_EQ (voice->getNumVoices(), rendering ? 1 : 0) << rendering;
    }
}

TEST_F (SpectralTest, ANewCaptureDropsTheSoundingVoicesAtTheNextBlock)
{
    writeCapture ("steady.json", steadyNote);
    auto voice = makeVoice (temp.folder.getChildFile ("steady.json").getFullPathName());
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    block (*voice, buffer, 0.5, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
    ASSERT_EQ (voice->getNumVoices(), 1);

    // The notes change at once but the sounding voice is left until the next block. There it is
    // dropped without a fade, which the exact zero below confirms.
    voice->capture = "elsewhere.json"; // loaded here, on the owning thread
    EXPECT_TRUE (voice->getNotes()->notes.empty());
    buffer.clear();
    block (*voice, buffer, 0.6);
    EXPECT_EQ (voice->getNumVoices(), 0);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 512), 0.0f);
}

} // namespace vexadaw::owntest
