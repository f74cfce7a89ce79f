/*
 * Tests FaustInstrumentPlugin: how MIDI drives its note controls, how parameters, automation and
 * stored values reach the dsp, and what happens when an id yields no dsp. Some tests render a
 * whole edit through Fixture and look at exact samples; others hand MIDI and buffers straight to
 * one plugin, block by block. Most exact checks rest on the probe instrument, whose channel 0
 * carries gate * gain * level and whose channel 1 carries freq / 10000. Its output therefore shows
 * the control values in force at a given sample.
 */
#include "PluginTestSupport.h"

#include <limits>

namespace vexadaw::plugintest
{
namespace
{
// The initialiser registers the environment before main starts, so its setup runs ahead of the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new FaustSourceEnvironment());

constexpr int blockSize = 441; // 50 blocks per beat, so beats land on block starts

/** Start of the k-th block after beat 1. */
constexpr int blockAfterBeat1 (int k)
{
    // With 22050 samples per beat, k = 1 gives 22491, which is beat 1.02, and k = 51 gives 44541,
    // which is beat 2.02.
    return samplesPerBeat + blockSize * k;
}

// An edit with one track, one instrument and one set of notes. The engine is declared before the
// edit because the edit is created from it; destruction runs in reverse, so the plugin reference
// and the edit go before the engine.
struct Fixture
{
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<FaustInstrumentPlugin> plugin;

    Fixture (const juce::String& id, const std::vector<Note>& notes, double clipEnd = 3.0)
    {
        edit->ensureNumberOfAudioTracks (1);
        track = edit->getAudioTracks()[0];
        plugin = insertFaust<FaustInstrumentPlugin> (*track, id);
        addNotes (*track, notes, clipEnd);
    }
};

// One expected output value: the sample index, counted from the start of the examined buffer, the
// channel and the value.
struct Check
{
    int sample, channel;
    float value;
};
} // namespace

TEST (FaustInstrumentPlugin, Kick808StartsAtItsNoteWithTheNotesPitch)
{
    struct Case
    {
        int pitch;
        double beat;
        int expectedOnset;
    };

    // The last case lies inside a block: the note starts on its own sample.
    const Case cases[] = { { 33, 1.0, samplesPerBeat }, { 45, 2.0, 2 * samplesPerBeat }, { 52, 1.005, 22160 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pitch " + std::to_string (c.pitch));
        Fixture f ("kick_808", { { c.pitch, c.beat, 2.0 } });
        const auto out = render (*f.edit, 2.5, blockSize);

        const int onset = onsetSample (out, 0);
        EXPECT_GE (onset, c.expectedOnset);
        // The voice may need up to three samples to rise above the onset threshold; an onset
        // before the note is not allowed.
        EXPECT_LE (onset, c.expectedOnset + 3);
        EXPECT_EQ (out.getMagnitude (0, 0, c.expectedOnset), 0.0f);

        // The window runs from 0.15 s to 0.35 s after the note, past the start of the sound. The
        // tolerance of 1 % is far below a semitone, which is about 6 %, so a neighbouring note
        // would fail.
        const int from = c.expectedOnset + (int)(0.15 * sampleRate);
        const int to = c.expectedOnset + (int)(0.35 * sampleRate);
        EXPECT_NEAR (zeroCrossingHz (out, 0, from, to), noteHz (c.pitch), noteHz (c.pitch) * 0.01);
        EXPECT_GT (rms (out, 0, from, to - from), 0.1);

        for (int i = 0; i < out.getNumSamples(); i += 97)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    }
}

// Follows gate and pitch sample by sample through the probe instrument. A retrigger holds the gate
// at 0 for eight frames and keeps the old pitch until the gate rises again. For the note at beat
// 1.0004, 22058.82 rounds to sample 22059, so the gate is down from 22059 to 22066 and the new
// pitch appears at 22067.
TEST (FaustInstrumentPlugin, MidiDrivesGateFreqAndGainMonophonically)
{
    struct Case
    {
        const char* name;
        int block;
        std::vector<Note> notes;
        std::vector<Check> checks;
    };

    // Note 57 is 220 Hz and note 69 is 440 Hz, which gives 0.022 and 0.044 after the division.
    const float f57 = 0.022f, f69 = 0.044f; // channel 1 shows freq / 10000
    // These are samples 22050, 22491, 22932 and 44541. The last is the end of a note that starts
    // at beat 1.02 and lasts one beat.
    const int b0 = blockAfterBeat1 (0), b1 = blockAfterBeat1 (1), b2 = blockAfterBeat1 (2), b51 = blockAfterBeat1 (51);

    // Beats 1.02, 1.04 and 2.02 fall on block starts; 1.005 and 1.0004 inside blocks.
    const Case cases[] = {
        { "a note raises the gate at its sample and lowers it at its note-off's sample",
          blockSize,
          { { 69, 1.0, 0.5 } },
          { { b0 - 1, 0, 0.0f },
            { b0, 0, 1.0f },
            { b0, 1, f69 },
            { blockAfterBeat1 (25) - 1, 0, 1.0f },
            { blockAfterBeat1 (25), 0, 0.0f } } },
        { "velocity sets gain", blockSize, { { 69, 1.0, 0.5, 64 } }, { { b0, 0, 64.0f / 127.0f } } },
        { "a note inside a block starts on its own sample",
          blockSize,
          { { 69, 1.005, 0.5 } },
          { { 22159, 0, 0.0f }, { 22160, 0, 1.0f }, { 22160, 1, f69 } } },
        { "two notes in one block: the later one retriggers at its sample with eight gate-off frames",
          blockSize,
          { { 57, 1.0, 1.0 }, { 69, 1.0004, 1.0 } },
          { { b0, 0, 1.0f },
            { 22058, 0, 1.0f },
            { 22059, 0, 0.0f },
            { 22066, 0, 0.0f },
            { 22066, 1, f57 },
            { 22067, 0, 1.0f },
            { 22067, 1, f69 } } },
        { "a note while the gate is up retriggers with eight gate-off frames",
          blockSize,
          { { 57, 1.0, 1.0 }, { 69, 1.02, 1.0 } },
          { { b1 - 1, 0, 1.0f },
            { b1 - 1, 1, f57 },
            { b1, 0, 0.0f },
            { b1 + 7, 0, 0.0f },
            { b1 + 7, 1, f57 },
            { b1 + 8, 0, 1.0f },
            { b1 + 8, 1, f69 } } },
        { "a note-off of another note leaves the gate up",
          blockSize,
          { { 57, 1.0, 0.05 }, { 69, 1.02, 1.0 } },
          { { b2 + 10, 0, 1.0f }, { b51 - 1, 0, 1.0f }, { b51, 0, 0.0f } } },
        { "a note-off of the sounding note lowers the gate",
          blockSize,
          { { 57, 1.0, 0.04 } },
          { { b2 - 1, 0, 1.0f }, { b2, 0, 0.0f } } },
        { "a retrigger near a block's end carries its eight gate-off frames into the next block",
          6,
          { { 57, 0.0, 1.0 }, { 69, 9.0 / samplesPerBeat, 1.0 } },
          { { 8, 0, 1.0f },
            { 8, 1, f57 },
            { 9, 0, 0.0f },
            { 16, 0, 0.0f },
            { 16, 1, f57 },
            { 17, 0, 1.0f },
            { 17, 1, f69 } } },
    };

    // In the case with blocks of 6 the second note falls on sample 9, inside the block from 6 to
    // 11. Three gate-off frames fit there, five more take up samples 12 to 16 of the next block,
    // and the gate rises at 17. The count of remaining frames must therefore survive the end of a
    // block.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (probeInstrumentId, c.notes);
        ASSERT_TRUE (f.plugin->hasDsp());
        // The checks may be listed in any order, so the latest one is searched for. Each case
        // needs at least one check, because the result is dereferenced.
        const int lastCheck =
            std::max_element (c.checks.begin(), c.checks.end(), [] (auto& a, auto& b) { return a.sample < b.sample; })
                ->sample;
        // Extends the render by one block and one sample past the last check, so that the sample
        // it reads exists.
        const auto out = render (*f.edit, (lastCheck + c.block + 1) / sampleRate, c.block);

        for (const auto& check : c.checks)
            EXPECT_NEAR (out.getSample (check.channel, check.sample), check.value, 1.0e-5f)
                << "sample " << check.sample << " channel " << check.channel;
    }
}

// Hands MIDI straight to the plugin, without a player. Earlier blocks bring the plugin into a
// state, and the checks read the last block. With two note-ons at frames 0 and 1 the gap starts at
// frame 0 and is not restarted by the second: the gate is back at frame 8 with the later pitch. If
// the waiting note is cancelled, the gate stays down after the gap and the pitch remains the old
// one.
TEST (FaustInstrumentPlugin, BlockMidiFollowsTheMonophonicRules)
{
    using juce::MidiMessage;
    constexpr int n = 64;
    // Notes use channel 5, while the all-notes-off, all-sound-off and reset messages come on
    // channels 2, 3 and 1. Those must lower the gate although their channel differs from the
    // note's. The default velocity of 127 makes the gain 1.
    const auto on = [] (int note, int velocity = 127) { return MidiMessage::noteOn (5, note, (juce::uint8)velocity); };
    const float f57 = 0.022f, f69 = 0.044f;

    struct Case
    {
        const char* name;
        const char* id;
        std::vector<std::vector<MidiMessage>> blocks; // one frame apart from the block start
        float lastBlockHolds;                         // destination content before the last block
        std::vector<Check> checks;                    // samples of the last block
    };

    const Case cases[] = {
        { "all-notes-off lowers the gate",
          probeInstrumentId,
          { { on (69) }, { MidiMessage::allNotesOff (2) } },
          0.0f,
          { { 0, 0, 0.0f }, { n - 1, 0, 0.0f } } },
        { "all-sound-off lowers the gate",
          probeInstrumentId,
          { { on (69) }, { MidiMessage::allSoundOff (3) } },
          0.0f,
          { { 0, 0, 0.0f }, { n - 1, 0, 0.0f } } },
        { "reset-all-controllers lowers the gate",
          probeInstrumentId,
          { { on (69) }, { MidiMessage::controllerEvent (1, 121, 0) } },
          0.0f,
          { { 0, 0, 0.0f }, { n - 1, 0, 0.0f } } },
        { "a note-on with velocity 0 ends the sounding note",
          probeInstrumentId,
          { { on (69) }, { on (69, 0) } },
          0.0f,
          { { 0, 0, 0.0f }, { n - 1, 0, 0.0f } } },
        { "a note-on with velocity 0 for another note is ignored",
          probeInstrumentId,
          { { on (69) }, { on (57, 0) } },
          0.0f,
          { { 0, 0, 1.0f }, { n - 1, 0, 1.0f }, { n - 1, 1, f69 } } },
        { "other messages are ignored",
          probeInstrumentId,
          { { on (69) }, { MidiMessage::controllerEvent (5, 7, 10), MidiMessage::pitchWheel (5, 0) } },
          0.0f,
          { { 0, 0, 1.0f }, { n - 1, 0, 1.0f } } },
        { "two note-ons with the gate up: one eight-frame gate-off, then the later note takes the place of the first",
          probeInstrumentId,
          { { on (57) }, { on (60), on (69) } },
          0.0f,
          { { 0, 0, 0.0f }, { 7, 0, 0.0f }, { 7, 1, f57 }, { 8, 0, 1.0f }, { 8, 1, f69 }, { n - 1, 0, 1.0f } } },
        { "a note-off of the waiting note cancels it",
          probeInstrumentId,
          { { on (57) }, { on (60), MidiMessage::noteOff (5, 60) } },
          0.0f,
          { { 0, 0, 0.0f }, { 8, 0, 0.0f }, { n - 1, 0, 0.0f }, { n - 1, 1, f57 } } },
        { "the output is added to what the destination holds",
          probeInstrumentId,
          { { on (69, 127) } },
          0.125f,
          { { 0, 0, 1.125f }, { 0, 1, f69 + 0.125f }, { n - 1, 0, 1.125f } } },
        { "an instrument without note controls plays on and ignores notes",
          toneInstrumentId,
          { {}, { on (69), on (70), MidiMessage::noteOff (5, 70), MidiMessage::allNotesOff (5) } },
          0.0f,
          { { 0, 0, 0.25f }, { 0, 1, 0.5f }, { n - 1, 0, 0.25f }, { n - 1, 1, 0.5f } } },
    };

    // Engine and edit are shared, but each case creates its own plugin, so gate and pitch from one
    // case can't leak into the next.
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
        auto* inst = dynamic_cast<FaustInstrumentPlugin*> (plugin.get());
        inst->dspId = c.id;
        // The id is set first, so that initialising prepares the dsp which the case asks for.
        inst->baseClassInitialise ({ sampleRate, n });
        ASSERT_TRUE (inst->hasDsp());

        juce::AudioBuffer<float> buffer (2, n);

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            // The plugin adds to the destination instead of overwriting it, so samples left from
            // the previous block would be counted twice.
            buffer.clear();

            // One case fills the last block beforehand: 0.125 in the buffer plus a gate of 1 must
            // give 1.125, and channel 1 must hold the pitch value plus 0.125.
            if (b + 1 == c.blocks.size() && c.lastBlockHolds != 0.0f)
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.lastBlockHolds, n);

            juce::MidiBuffer midi;
            int time = 0;

            // The running time keeps the messages in their listed order and on separate frames,
            // which matters where a later note replaces an earlier one.
            for (const auto& m : c.blocks[b])
                midi.addEvent (m, time++);

            PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = true;
            inst->applyToBuffer (rc);
        }

        for (const auto& check : c.checks)
            EXPECT_NEAR (buffer.getSample (check.channel, check.sample), check.value, 1.0e-6f)
                << "sample " << check.sample << " channel " << check.channel;

        inst->baseClassDeinitialise();
    }
}

// Holds a note, then runs a block with isPlaying false. In playback this lowers the gate, since
// the output falls to 0; with isRendering set the note must go on sounding at 1.
TEST (FaustInstrumentPlugin, TransportStopLowersTheGateExceptDuringARender)
{
    for (const bool rendering : { false, true })
    {
        SCOPED_TRACE (rendering ? "rendering" : "playing");
        auto engine = makeEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        auto plugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
        auto* inst = dynamic_cast<FaustInstrumentPlugin*> (plugin.get());
        inst->dspId = probeInstrumentId;
        inst->baseClassInitialise ({ sampleRate, 64 });

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        auto runBlock = [&] (bool playing, bool renderingFlag)
        {
            buffer.clear();
            PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferNumSamples = 64;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = playing;
            rc.isRendering = renderingFlag;
            inst->applyToBuffer (rc);
            // The note-on belongs to the first block alone. Without this, the second block would
            // receive it again and retrigger the voice.
            midi.clear();
            return buffer.getSample (0, 63);
        };

        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8)127), 0);
        EXPECT_FLOAT_EQ (runBlock (true, rendering), 1.0f);
        EXPECT_FLOAT_EQ (runBlock (false, rendering), rendering ? 1.0f : 0.0f);
        inst->baseClassDeinitialise();
        // Deinitialising drops the dsp, so the plugin has to be initialised again before it can
        // play.
        EXPECT_FALSE (inst->hasDsp());
    }
}

// No MIDI buffer is passed, so the gate can rise only through setZoneValue. One plugin instance
// runs through all the steps, and each expected value builds on the ones set before.
TEST (FaustInstrumentPlugin, ValuesSetWhileRunningReachTheNextBlock)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto plugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
    auto* inst = dynamic_cast<FaustInstrumentPlugin*> (plugin.get());
    inst->dspId = probeInstrumentId;
    inst->baseClassInitialise ({ sampleRate, 32 });

    juce::AudioBuffer<float> buffer (2, 32);
    auto runBlock = [&]
    {
        buffer.clear();
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 32;
        rc.isPlaying = true;
        inst->applyToBuffer (rc);
        return buffer.getSample (0, 31);
    };

    // The gate starts at 0, so the probe is silent until a value raises it.
    EXPECT_EQ (runBlock(), 0.0f);

    // Note controls have no parameter: the values travel to the running dsp alone.
    inst->setZoneValue ("gain", 0.5f);
    inst->setZoneValue ("gate", 1.0f);
    // Gate 1 * gain 0.5 * level 1 gives 0.5; raising level to 1.5 then gives 0.75.
    EXPECT_FLOAT_EQ (runBlock(), 0.5f);
    inst->setZoneValue ("level", 1.5f);
    EXPECT_FLOAT_EQ (runBlock(), 0.75f);

    // Values that are not numbers are refused, now and at the next build.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        inst->setZoneValue ("gain", bad);
        inst->setZoneValue ("level", bad);
        EXPECT_FLOAT_EQ (runBlock(), 0.75f);
        // The new dsp must take up the stored gain, gate and level again. The unchanged 0.75 shows
        // that the refused values were not stored for this build either.
        inst->rebuildDsp();
        EXPECT_FLOAT_EQ (runBlock(), 0.75f);
    }
}

TEST (FaustInstrumentPlugin, ParametersReachTheirControls)
{
    {
        SCOPED_TRACE ("probe level");
        Fixture f (probeInstrumentId, { { 69, 1.0, 0.5 } });
        auto level = f.plugin->getAutomatableParameterByID ("level");
        ASSERT_NE (level, nullptr);
        level->setParameter (0.5f, juce::sendNotification);
        const auto out = render (*f.edit, 0.6, blockSize);
        // The note has velocity 127 and the gate is up 100 samples into it, so channel 0 shows the
        // level itself.
        EXPECT_NEAR (out.getSample (0, samplesPerBeat + 100), 0.5f, 1.0e-5f);
    }

    // A short decay empties the kick long before a long one does.
    double lateRms[2]{};
    // The two ends of the range that kick_808 declares for its decay.
    const float decays[2] = { 0.2f, 3.0f };

    for (int i = 0; i < 2; ++i)
    {
        Fixture f ("kick_808", { { 40, 1.0, 2.0 } });
        auto decay = f.plugin->getAutomatableParameterByID ("decay");
        ASSERT_NE (decay, nullptr);
        decay->setParameter (decays[i], juce::sendNotification);
        const auto out = render (*f.edit, 1.6, blockSize);
        // Measures from 0.6 s to 1.0 s after the note starts at beat 1, when the short decay
        // should have died away.
        lateRms[i] = rms (out, 0, samplesPerBeat + (int)(0.6 * sampleRate), (int)(0.4 * sampleRate));
    }

    // The long tail must be audible by itself; otherwise the ratio below would compare two
    // near-silent values.
    EXPECT_GT (lateRms[1], 0.1);
    EXPECT_LT (lateRms[0], lateRms[1] * 0.05);
}

TEST (FaustInstrumentPlugin, AutomationCutsKeepEveryNoteOnItsSample)
{
    // Short notes off the automation step and off every block grid, played
    // while the level ramps: the player cuts each block every 32 samples and
    // each piece must get the MIDI that falls inside it.
    Fixture f (probeInstrumentId, { { 69, 0.1003, 0.0101 }, { 60, 0.6011, 0.0203 }, { 64, 1.2347, 0.0037 } });
    auto level = f.plugin->getAutomatableParameterByID ("level");
    ASSERT_NE (level, nullptr);
    // The level climbs from 0.2 to 1.8 within one second, a slope of 1.6 per second. It never
    // reaches 0, so a zero on channel 0 means that the gate is down.
    level->getCurve().addPoint (0.0, 0.2f, 0.0f);
    level->getCurve().addPoint (1.0, 1.8f, 0.0f);

    struct Span
    {
        int on, off;
    };

    // Lists the runs of non-zero samples on channel 0, with off being the first zero sample after
    // a run. Each search continues where the last run ended, and a negative result from
    // onsetSample ends the loop.
    auto spans = [] (const juce::AudioBuffer<float>& out)
    {
        std::vector<Span> found;

        for (int from = 0; (from = onsetSample (out, 0, from, 1.0e-6f)) >= 0;)
        {
            int end = from;

            while (end < out.getNumSamples() && out.getSample (0, end) != 0.0f)
                ++end;

            found.push_back ({ from, end });
            from = end;
        }

        return found;
    };

    // With blocks of 32 frames, each block is exactly one automation step long and needs no cut
    // inside it. This render serves as the reference for the other sizes.
    const auto reference = render (*f.edit, 0.7, 32);
    const auto expected = spans (reference);
    ASSERT_EQ (expected.size(), 3u);
    const double beats[] = { 0.1003, 0.6011, 1.2347 };

    for (size_t i = 0; i < 3; ++i)
    {
        // The notes fall at about samples 2211.6, 13254.3 and 27225.1, so one sample of tolerance
        // covers the rounding.
        EXPECT_NEAR (expected[i].on, beats[i] * samplesPerBeat, 1.0) << i;
        // The probe shows the level the ramp has at that point, within one step.
        const int mid = (expected[i].on + expected[i].off) / 2;
        const double ramp = 0.2 + 1.6 * mid / sampleRate;
        // The level is held within a step, so it can trail the ramp by at most what the ramp
        // climbs in 32 frames.
        EXPECT_NEAR (reference.getSample (0, mid), ramp, 1.6 * 32 / sampleRate + 1.0e-4) << i;
    }

    // Blocks ending on the step: the same samples. Others: the same notes.
    for (const int size : { 64, 4096 })
        EXPECT_TRUE (identical (reference, render (*f.edit, 0.7, size))) << size;

    // These sizes are no multiples of 32: a block of 441 leaves a piece of 25 frames after 13
    // steps, and a block of 1 is a single short piece. The level may then change at other samples
    // than in the reference, so just the note edges are compared.
    for (const int size : { 441, 37, 1000, 1 })
    {
        const auto found = spans (render (*f.edit, 0.7, size));
        // A lost or split note must stop the test here, before the loop indexes expected by the
        // position in found.
        ASSERT_EQ (found.size(), expected.size()) << size;

        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].on, expected[i].on) << size << " note " << i;
            EXPECT_EQ (found[i].off, expected[i].off) << size << " note " << i;
        }
    }
}

// Stores a level while kick_808 is loaded, which has no such control, and expects the value to
// take effect once the probe instrument is loaded.
TEST (FaustInstrumentPlugin, StoredValuesOutliveAnInstanceThatLacksTheControl)
{
    Fixture f ("kick_808", { { 69, 1.0, 0.5 } });
    f.plugin->setZoneValue ("level", 0.25f);
    // The value is kept, but no parameter is created for it as long as the loaded dsp has no
    // control of that name.
    EXPECT_EQ (f.plugin->getAutomatableParameterByID ("level"), nullptr);

    // Changing the id rebuilds at once, on this thread, and applies the value.
    f.plugin->dspId = probeInstrumentId;
    EXPECT_EQ (f.plugin->getLoadedId(), probeInstrumentId);
    ASSERT_NE (f.plugin->getAutomatableParameterByID ("level"), nullptr);
    EXPECT_FLOAT_EQ (f.plugin->getAutomatableParameterByID ("level")->getCurrentValue(), 0.25f);

    // The earlier dsp's parameters stay attached, with their ranges.
    auto decay = f.plugin->getAutomatableParameterByID ("decay");
    ASSERT_NE (decay, nullptr);
    EXPECT_FLOAT_EQ (decay->getValueRange().start, 0.2f);
    EXPECT_FLOAT_EQ (decay->getValueRange().end, 3.0f);

    const auto out = render (*f.edit, 0.6, blockSize);
    // The render confirms that the stored value reached the dsp itself and not just the parameter
    // object checked above.
    EXPECT_NEAR (out.getSample (0, samplesPerBeat + 100), 0.25f, 1.0e-5f);

    // After the build a value goes straight to the control.
    f.plugin->setZoneValue ("level", 2.0f);
    const auto louder = render (*f.edit, 0.6, blockSize);
    EXPECT_NEAR (louder.getSample (0, samplesPerBeat + 100), 2.0f, 1.0e-5f);
}

// Tries two ids that give no dsp. The plugin must render silence, and the failure must be reported
// a single time over the build and two renders.
TEST (FaustInstrumentPlugin, AnIdWithoutDspIsSilentAndReportedOnce)
{
    for (const char* id : { "no_such_voice", "plugtest_broken" })
    {
        SCOPED_TRACE (id);
        ::setenv ("VEXADAW_FX_DEBUG", "1", 1);
        ::testing::internal::CaptureStderr();
        // Built after the capture starts, so that a message printed while the plugin is inserted
        // is caught as well.
        Fixture f (id, { { 60, 0.0, 1.0 } });
        const auto first = render (*f.edit, 1.0, 64);
        // The second render would show a repeated report if the plugin tried the failed id again.
        const auto second = render (*f.edit, 1.0, 64);
        const auto errors = juce::String (::testing::internal::GetCapturedStderr());
        ::unsetenv ("VEXADAW_FX_DEBUG");

        EXPECT_FALSE (f.plugin->hasDsp());
        // The id counts as loaded although it gave no dsp, so getLoadedId alone does not tell
        // whether the plugin can play; hasDsp does.
        EXPECT_EQ (f.plugin->getLoadedId(), id);
        EXPECT_EQ (first.getMagnitude (0, first.getNumSamples()), 0.0f);
        EXPECT_EQ (second.getMagnitude (0, second.getNumSamples()), 0.0f);
        // The first and last position agree when the message occurs once, but also when it is
        // absent, since both are then -1. The contains check below rules out the second case.
        EXPECT_EQ (errors.indexOf ("[fxdbg] JIT failed for " + juce::String (id)),
                   errors.lastIndexOf ("[fxdbg] JIT failed for " + juce::String (id)));
        EXPECT_TRUE (errors.contains ("[fxdbg] JIT failed for " + juce::String (id) + ": ")) << errors;
    }
}

} // namespace vexadaw::plugintest
