/*
 * Checks that plug-in state is complete and that plug-ins can be changed while audio runs. A state
 * test edits parameters or the dsp id, then compares against a render, a reload from XML or an
 * undo, with bit-identical buffers where sound is compared. The threaded tests prepare the
 * plug-ins first, hand them to a rig whose thread starts in its constructor, change them from the
 * test thread, and stop the rig before they read final results or deinitialise. Renders are first
 * shown to be non-silent or to hold an expected value, since two silent buffers would also be
 * identical.
 */
#include "PluginTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace vexadaw::plugintest
{
namespace
{
/** Runs blocks back to back on a thread of its own, as an audio thread does:
    each block through the plug-ins in turn, with a note-on every
    `noteEvery` blocks; counts the blocks and watches every sample for a
    value that is not finite. Stops when destroyed, or with stop(). */
class AudioThreadRig
{
public:
    // The plug-ins are borrowed, so they must be initialised already and outlive the rig.
    // noteEvery is a divisor and must not be zero.
    AudioThreadRig (std::vector<engine::Plugin*> pluginsToRun, int blockSize, int noteEvery)
        : plugins (std::move (pluginsToRun))
        , thread ([this, blockSize, noteEvery] { run (blockSize, noteEvery); })
    {
    }

    // Joins on each way out of a test; destroying a std::thread that is still joinable would end
    // the program.
    ~AudioThreadRig() { stop(); }

    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing.
    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    /** Waits until `count` more blocks have run. */
    void waitForBlocks (int count) const
    {
        // A block already under way counts towards the target. Waiting for 2 therefore guarantees
        // at least one whole block that began after the call, while waiting for 1 does not.
        const int target = blocks.load() + count;

        // Only the running thread raises the count, so calling this with a positive count after
        // stop() would spin for ever.
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    int getBlocks() const noexcept { return blocks.load(); }
    // Once false it stays false. The answer covers the whole run only after stop() has joined the
    // thread.
    bool allFinite() const noexcept { return finite.load(); }

private:
    void run (int blockSize, int noteEvery)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        // Relaxed order is enough for the flag, which only ends the loop; the join in stop() is
        // what makes the thread's work visible to the caller.
        for (int n = 0; ! stopping.load (std::memory_order_relaxed); ++n)
        {
            buffer.clear();
            midi.clear();

            // Pitches stay within 40 to 63. With noteEvery 8, n is 0, 8, 16, 24, giving 40, 48, 56
            // and 40 again; with 1 all 24 pitches come round. No note-off is ever sent.
            if (n % noteEvery == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n % 24, (juce::uint8)100), 0);

            PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferNumSamples = blockSize;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = true;

            // All plug-ins share one buffer and one MIDI list, so an effect placed after an
            // instrument processes what the instrument wrote.
            for (auto* plugin : plugins)
                plugin->applyToBuffer (rc);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;

            // Counted last, so a block that waitForBlocks() has seen is through the plug-ins and
            // the finite check.
            blocks.fetch_add (1, std::memory_order_relaxed);
        }
    }

    const std::vector<engine::Plugin*> plugins;
    // Shared between the two threads without a lock, hence atomic.
    std::atomic<bool> stopping{ false }, finite{ true };
    std::atomic<int> blocks{ 0 };
    std::thread thread; // last: starts once the members it uses exist
};
} // namespace

TEST (PluginRegistration, RegistersTheProgramsTypesInOrder)
{
    auto engine = makeEngine();
    auto& manager = engine->getPluginManager();
    const auto namesAfterFirst = manager.getBuiltInTypeNames();

    const juce::StringArray own{ "toneGenerator", "faustInstrument", "spectralVoice", "faustFx",
                                 "vexaRetune",    "earsTap",         "namCapture",    "clapHost" };
    // Stops the test here if the list is too short, as the index below would otherwise go
    // negative.
    ASSERT_GE (namesAfterFirst.size(), own.size());

    // Compares the tail of the list, so types registered earlier do not matter: with 20 names,
    // own[0] is compared with entry 12.
    for (int i = 0; i < own.size(); ++i)
        EXPECT_EQ (namesAfterFirst[namesAfterFirst.size() - own.size() + i], own[i]);

    // makeEngine() has registered the types once already; a second call must neither add names nor
    // reorder them.
    registerBuiltinPlugins (*engine);
    EXPECT_EQ (manager.getBuiltInTypeNames(), namesAfterFirst);

    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    const std::pair<const char*, const char*> typesAndNames[] = { { "faustInstrument", "FaustInstrument" },
                                                                  { "spectralVoice", "SpectralVoice" },
                                                                  { "faustFx", "FaustFx" },
                                                                  { "vexaRetune", "VexaRetune" },
                                                                  { "earsTap", "EarsTap" },
                                                                  { "namCapture", "NamCapture" },
                                                                  { "clapHost", "ClapHost" } };

    for (const auto& [type, name] : typesAndNames)
    {
        auto plugin = edit->createNewPlugin (type);
        ASSERT_NE (plugin, nullptr) << type;
        EXPECT_EQ (plugin->getPluginType(), type);
        EXPECT_EQ (plugin->getName(), name);
    }

    auto instrument = edit->createNewPlugin ("faustInstrument");
    EXPECT_TRUE (instrument->takesMidiInput() && instrument->isSynth() && instrument->producesAudioWhenNoAudioInput());
    EXPECT_FALSE (instrument->takesAudioInput());
    auto fx = edit->createNewPlugin ("faustFx");
    EXPECT_FALSE (fx->takesMidiInput() || fx->isSynth());
    EXPECT_TRUE (fx->takesAudioInput());
}

TEST (FaustPlugins, StateSurvivesSaveAndReloadAndRendersTheSame)
{
    // Declared outside the block so that only the XML text and the samples outlive the first
    // engine and edit.
    juce::String saved;
    juce::AudioBuffer<float> original, again;

    {
        auto engine = makeEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (2);
        auto tracks = edit->getAudioTracks();

        auto kick = insertFaust<FaustInstrumentPlugin> (*tracks[0], "kick_808");
        kick->setZoneValue ("decay", 0.3f);
        // One value is set through the zone and one through the parameter, as both routes have to
        // reach the saved state.
        kick->getAutomatableParameterByID ("drive")->setParameter (2.5f, juce::sendNotification);
        addNotes (*tracks[0], { { 36, 0.0, 1.0 }, { 43, 1.0, 1.0 } }, 1.5);

        auto probe = insertFaust<FaustInstrumentPlugin> (*tracks[1], probeInstrumentId);
        probe->setZoneValue ("level", 0.125f);
        auto fx = insertFaust<FaustFxPlugin> (*tracks[1], probeFxId, 1);
        fx->setZoneValue ("amount", 0.75f);
        addNotes (*tracks[1], { { 60, 0.5, 0.5 } }, 1.5);

        original = render (*edit, 1.2, 512);
        // If two renders of the same edit differed, a difference after the reload would prove
        // nothing about the state.
        again = render (*edit, 1.2, 512);
        saved = edit->getState().toXmlString();
    }

    EXPECT_TRUE (identical (original, again));
    ASSERT_GT (rms (original, 0, 0, original.getNumSamples()), 0.01);

    auto engine = makeEngine();
    auto tree = juce::ValueTree::fromXml (saved);
    ASSERT_TRUE (tree.isValid());
    auto edit = Edit::createEditFromState (*engine, tree, Edit::EditRole::forRendering);
    ASSERT_NE (edit, nullptr);
    auto tracks = edit->getAudioTracks();
    ASSERT_EQ (tracks.size(), 2);

    struct Expected
    {
        int track, index;
        const char* type;
        const char* id;
        std::vector<std::pair<const char*, float>> values;
    };

    // "glide" and the effect's "gain" are never set above, so they check that untouched controls
    // come back at their defaults; the probe effect's source gives gain a default of 1.
    const Expected expected[] = {
        { 0, 0, "faustInstrument", "kick_808", { { "decay", 0.3f }, { "drive", 2.5f }, { "glide", 3.0f } } },
        { 1, 0, "faustInstrument", probeInstrumentId, { { "level", 0.125f } } },
        { 1, 1, "faustFx", probeFxId, { { "amount", 0.75f }, { "gain", 1.0f } } },
    };

    const auto reloaded = render (*edit, 1.2, 512);

    // A render works on a copy; the reloaded edit's own plug-ins build their
    // parameters when they are prepared for playing.
    for (auto* p : edit->getAllPlugins())
        p->baseClassInitialise ({ sampleRate, 512 });

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        auto plugin = tracks[e.track]->getPluginList()[e.index];
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getPluginType(), e.type);
        EXPECT_EQ (plugin->state.getProperty ("dsp").toString(), e.id);

        for (const auto& [param, value] : e.values)
        {
            auto p = plugin->getAutomatableParameterByID (param);
            ASSERT_NE (p, nullptr) << param;
            EXPECT_FLOAT_EQ (p->getCurrentValue(), value) << param;
        }
    }

    EXPECT_TRUE (identical (original, reloaded));
}

TEST (FaustPlugins, RestoreAndUndoChangeTheDspOnTheOwningThread)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto plugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
    auto& inst = dynamic_cast<FaustInstrumentPlugin&> (*plugin);
    inst.dspId = "kick_808";
    inst.rebuildDsp();
    EXPECT_EQ (inst.getLoadedId(), "kick_808");

    // Starts a separate undo step, so that undo() takes back the restore but not the earlier
    // choice of "kick_808".
    edit->getUndoManager().beginNewTransaction();
    juce::ValueTree source ("PLUGIN");
    source.setProperty ("dsp", "snare", nullptr);
    // A value that must not arrive unchanged. The check below fails only if the state holds
    // exactly 99; a missing or different value passes.
    source.setProperty ("decay", 99.0f, nullptr);
    inst.restorePluginStateFromValueTree (source);
    EXPECT_EQ (inst.getLoadedId(), "snare");
    EXPECT_TRUE (inst.hasDsp());
    EXPECT_FALSE (inst.state.hasProperty ("decay") && (float)inst.state["decay"] == 99.0f);

    // No rebuildDsp() follows: the loaded dsp has to follow the id in the state by itself.
    edit->getUndoManager().undo();
    EXPECT_EQ (inst.getLoadedId(), "kick_808");

    // A tree without properties stands for an empty state, which must clear the id and unload the
    // dsp rather than keep the old one.
    edit->getUndoManager().beginNewTransaction();
    inst.restorePluginStateFromValueTree (juce::ValueTree ("PLUGIN"));
    EXPECT_EQ (inst.getDspId(), "");
    EXPECT_FALSE (inst.hasDsp());
}

TEST (FaustPlugins, AudioThreadKeepsRunningWhileTheDspAndValuesChange)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto instPlugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
    auto fxPlugin = edit->createNewPlugin (FaustFxPlugin::xmlTypeName);
    auto& inst = dynamic_cast<FaustInstrumentPlugin&> (*instPlugin);
    auto& fx = dynamic_cast<FaustFxPlugin&> (*fxPlugin);
    inst.dspId = "kick_808";
    fx.dspId = probeFxId;
    // Both are prepared before the rig exists, because its first block may run as soon as it is
    // constructed.
    inst.baseClassInitialise ({ sampleRate, 128 });
    fx.baseClassInitialise ({ sampleRate, 128 });
    AudioThreadRig audio ({ &inst, &fx }, 128, 1);

    // Includes an id with no source, and the probe, which has no "decay" control, so the loop also
    // sets a value the current dsp lacks.
    const char* voices[] = { "snare", "kick_808", probeInstrumentId, "no_such_voice", "hat" };

    for (int i = 0; i < 60; ++i)
    {
        inst.dspId = voices[i % 5];
        inst.setZoneValue ("decay", 0.2f + 0.01f * (float)i);
        fx.setZoneValue ("amount", (float)(i % 10) / 10.0f);

        // True at i = 19, 39 and 59, so the effect goes to the one-output dsp, back to the probe,
        // and to the one-output dsp again.
        if (i % 20 == 19)
        {
            fx.dspId = fx.getDspId() == probeFxId ? sumFxId : probeFxId;
        }

        audio.waitForBlocks (2);
    }

    // No block may be running when the plug-ins are deinitialised. The last pass has i = 59, and
    // 59 % 5 = 4 selects "hat".
    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    EXPECT_EQ (inst.getLoadedId(), "hat");
    inst.baseClassDeinitialise();
    fx.baseClassDeinitialise();
}

// The message thread frees a replaced dsp once no block announces it. Swapped
// as fast as it can while blocks run back to back, a block that took the old
// instance just before the swap must still find it alive: a handshake that
// lets the audio thread's announcement and the message thread's look pass
// each other frees it under the block (a crash, or garbage in the output).
TEST (FaustPlugins, DspsSwappedAsFastAsPossibleAreNeverFreedUnderARunningBlock)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto instPlugin = edit->createNewPlugin (FaustInstrumentPlugin::xmlTypeName);
    auto& inst = dynamic_cast<FaustInstrumentPlugin&> (*instPlugin);
    inst.dspId = "kick_808";
    inst.baseClassInitialise ({ sampleRate, 64 });
    AudioThreadRig audio ({ &inst }, 64, 8);
    // Makes sure that the thread is processing before the first swap.
    audio.waitForBlocks (1);
    const char* voices[] = { "snare", "hat", "kick_808" };

    // There is deliberately no wait between swaps, so they can fall at any point within a block.
    for (int i = 0; i < 10000; ++i)
        inst.dspId = voices[i % 3];

    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    // One block was waited for before the swaps, so more than one shows that the thread went on.
    EXPECT_GT (audio.getBlocks(), 1);
    EXPECT_EQ (inst.getLoadedId(), "snare"); // 9999 % 3 == 0
    inst.baseClassDeinitialise();
}

TEST (FaustPlugins, AKnobTurnedAfterASongValueSurvivesPlayRenderAndReload)
{
    juce::String saved;
    juce::AudioBuffer<float> turned;
    {
        auto engine = makeEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (1);
        auto* track = edit->getAudioTracks()[0];
        auto probe = insertFaust<FaustInstrumentPlugin> (*track, probeInstrumentId);
        auto fx = insertFaust<FaustFxPlugin> (*track, probeFxId, 1);
        addNotes (*track, { { 60, 0.0, 2.0 } }, 2.0);

        // A song value first, then the user turns the knobs.
        probe->setZoneValue ("level", 0.5f);
        fx->setZoneValue ("amount", 0.5f);
        probe->getAutomatableParameterByID ("level")->setParameter (2.0f, juce::sendNotification);
        fx->getAutomatableParameterByID ("amount")->setParameter (1.0f, juce::sendNotification);

        turned = render (*edit, 0.2, 512);
        // Sample 1000 lies well inside the one-second note. At full velocity gate and gain are 1,
        // so level 2 times amount 1 gives 2; had the earlier song values won, it would be 0.5 *
        // 0.5 = 0.25.
        EXPECT_NEAR (turned.getSample (0, 1000), 2.0f * 1.0f, 1.0e-5f) << "gate * gain * level * amount * gain";

        // Playing prepares the plug-ins again; the knobs stay where they were turned.
        for (auto* p : edit->getAllPlugins())
            p->baseClassInitialise ({ sampleRate, 512 }, true);

        EXPECT_FLOAT_EQ (probe->getAutomatableParameterByID ("level")->getCurrentValue(), 2.0f);
        EXPECT_FLOAT_EQ (fx->getAutomatableParameterByID ("amount")->getCurrentValue(), 1.0f);
        EXPECT_TRUE (identical (turned, render (*edit, 0.2, 512)));
        // Saved after the second preparation, so the reload also shows that preparing did not
        // write old values into the state.
        saved = edit->getState().toXmlString();
    }

    auto engine = makeEngine();
    auto reloaded = Edit::createEditFromState (*engine, juce::ValueTree::fromXml (saved), Edit::EditRole::forRendering);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_TRUE (identical (turned, render (*reloaded, 0.2, 512))) << "a reloaded edit renders the same";
}

TEST (FaustPlugins, RendersAreTheSameAtEveryBlockSize)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (3);
    auto tracks = edit->getAudioTracks();
    insertFaust<FaustInstrumentPlugin> (*tracks[0], "kick_808");
    insertFaust<FaustFxPlugin> (*tracks[0], "fx_comp", 1);
    // Odd beat positions put starts off the block boundaries: 2.6001 beats is about sample 57332,
    // and 0.02 beats is 441 samples.
    addNotes (*tracks[0], { { 36, 0.0, 0.5 }, { 36, 1.3, 0.5 }, { 38, 2.6001, 0.02 }, { 36, 2.7, 0.5 } }, 4.0);
    insertFaust<FaustInstrumentPlugin> (*tracks[1], probeInstrumentId);
    // A 10 ms note in the middle of a 4096-frame block.
    addNotes (*tracks[1], { { 69, 0.3, 0.02 }, { 57, 1.55, 0.5 }, { 60, 1.5501, 0.3 } }, 4.0);
    insertFaust<FaustInstrumentPlugin> (*tracks[2], "snare");
    addNotes (*tracks[2], { { 38, 0.77, 0.25 }, { 38, 3.1, 0.25 } }, 4.0);

    const auto reference = render (*edit, 2.0, 64);
    // The note covers about samples 6615 to 7056, so it starts and ends within the second
    // 4096-frame block, where handling events only at block edges would lose it.
    const int shortNote = (int)(0.3 * samplesPerBeat);
    // Pitch 69 is 440 Hz, which the probe shows as 0.044 on channel 1, just above the limit.
    EXPECT_GT (reference.getMagnitude (1, shortNote, (int)(0.02 * samplesPerBeat)), 0.04f) << "the short note sounds";

    // Two seconds are 88200 samples. Of these sizes only 441 divides that evenly, so the others
    // also exercise a render length that ends partway through a block.
    for (const int blockSize : { 512, 4096, 441, 37 })
        EXPECT_TRUE (identical (reference, render (*edit, 2.0, blockSize))) << blockSize;
}

} // namespace vexadaw::plugintest
