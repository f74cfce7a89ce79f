/*
 * Tests FaustFxPlugin in full renders and in single blocks handed straight to the plugin, and the
 * parameters that both Faust plugin types expose. The direct tests choose a dsp by id, initialise
 * the plugin, fill a buffer with constants and compare the output with products worked out by
 * hand. The probe effect makes this possible: its left output is the input times amount times
 * gain, so a stale control value shows up as a wrong sample.
 */
#include "PluginTestSupport.h"

#include <functional>

namespace vexadaw::plugintest
{

// Renders the same edit with the effect disabled and enabled and compares them sample by sample.
// With its default values the probe effect multiplies the left channel by 0.5 and the right by
// -0.25.
TEST (FaustFxPlugin, RunTimeCompiledEffectProcessesTrackAudio)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    edit->ensureNumberOfAudioTracks (1);
    auto* track = edit->getAudioTracks()[0];

    auto tone = edit->createNewPlugin (ToneGeneratorPlugin::xmlTypeName);
    dynamic_cast<ToneGeneratorPlugin&> (*tone).levelParam->setParameter (0.5f, juce::sendNotification);
    track->getPluginList().insertPlugin (tone, 0);
    addNotes (*track, { { 69, 0.0, 2.0 } }, 2.0);

    auto fx = insertFaust<FaustFxPlugin> (*track, probeFxId, 1);
    ASSERT_TRUE (fx->hasDsp());

    fx->setEnabled (false);
    const auto dry = render (*edit, 0.5);
    fx->setEnabled (true);
    const auto wet = render (*edit, 0.5);
    // The dry signal must be loud, since silence would satisfy the scaling checks below.
    ASSERT_GT (rms (dry, 0, 0, dry.getNumSamples()), 0.2);

    float worst = 0.0f;

    for (int i = 0; i < dry.getNumSamples(); ++i)
    {
        worst = juce::jmax (worst, std::abs (wet.getSample (0, i) - 0.5f * dry.getSample (0, i)));
        // The right factor is -0.25, so adding a quarter of the dry sample should leave about 0.
        // The sign also tells the two channels apart.
        worst = juce::jmax (worst, std::abs (wet.getSample (1, i) + 0.25f * dry.getSample (1, i)));
    }

    EXPECT_LT (worst, 1.0e-5f);

    // A song value reaches the control and the parameter of that name.
    fx->setZoneValue ("amount", 1.0f);
    EXPECT_FLOAT_EQ (fx->getAutomatableParameterByID ("amount")->getCurrentValue(), 1.0f);
    // With amount at 1 and gain at its default of 1, the left output equals the dry signal.
    const auto full = render (*edit, 0.5);

    for (int i = 0; i < dry.getNumSamples(); i += 7)
        ASSERT_NEAR (full.getSample (0, i), dry.getSample (0, i), 1.0e-5f) << i;
}

TEST (FaustFxPlugin, EveryWayAValueChangesReachesTheNextBlock)
{
    // The host copies parameter values into the dsp only when something
    // moved; each row changes a value one way and checks the very next block.
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto plugin = edit->createNewPlugin (FaustFxPlugin::xmlTypeName);
    auto* fx = dynamic_cast<FaustFxPlugin*> (plugin.get());
    fx->dspId = probeFxId;
    fx->baseClassInitialise ({ sampleRate, 64 });
    auto amount = fx->getAutomatableParameterByID ("amount");
    ASSERT_NE (amount, nullptr);

    // Moves on by 64 frames per call, so that the blocks follow each other in edit time and the
    // automation is read at the right place.
    double seconds = 0.0;
    auto leftOfNextBlock = [&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 1.0f, 64);
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 64;
        rc.isPlaying = true;
        rc.editTime = { seconds, seconds + 64 / sampleRate };
        seconds += 64 / sampleRate;
        // The entry point with automation is used because two of the rows depend on the
        // parameter's curve.
        fx->applyToBufferWithAutomation (rc);
        return buffer.getSample (0, 63); // amount * gain
    };

    // The rows share one plugin and build on each other, so their order matters. The expected
    // value is amount times gain: 0.5 * 1, then 0.2 * 1, 0.2 * 2 = 0.4 and 0.2 * 1.5 = 0.3. The
    // curve gives 0.75 * 1.5 = 1.125, and clearing it brings back the earlier 0.2, hence 0.3
    // again. The last row is 0.6 * 1.5 = 0.9.
    const struct
    {
        const char* what;
        std::function<void()> change;
        float expected;
    } rows[] = {
        { "as built", [] {}, 0.5f },
        { "nothing moved", [] {}, 0.5f },
        { "a set value", [&] { amount->setParameter (0.2f, juce::dontSendNotification); }, 0.2f },
        { "nothing moved again", [] {}, 0.2f },
        { "a value from the state (undo, a restore)", [&] { fx->state.setProperty ("gain", 2.0f, nullptr); }, 0.4f },
        { "a song value", [&] { fx->setZoneValue ("gain", 1.5f); }, 0.3f },
        { "automation switched on", [&] { amount->getCurve().addPoint (0.0, 0.75f, 0.0f); }, 1.125f },
        { "automation switched off", [&] { amount->getCurve().clear(); }, 0.3f },
        { "a set value after the automation", [&] { amount->setParameter (0.6f, juce::dontSendNotification); }, 0.9f },
    };

    for (const auto& row : rows)
    {
        row.change();
        EXPECT_NEAR (leftOfNextBlock(), row.expected, 1.0e-6f) << row.what;
    }
}

// The stereo row gives 0.8 * 0.5 = 0.4 and 0.4 * -0.25 = -0.1. The summing effect returns half the
// sum of its inputs: (0.8 + 0.4) / 2 = 0.6 in stereo, and (0.8 + 0.8) / 2 = 0.8 when a mono
// channel feeds both inputs.
TEST (FaustFxPlugin, FeedsAndFillsTheFirstTwoChannels)
{
    struct Case
    {
        const char* name;
        const char* id;
        int channels;
        std::vector<float> expected; // per destination channel; inputs are 0.8, 0.4, 0.3
    };

    const Case cases[] = {
        { "stereo through a stereo effect", probeFxId, 2, { 0.4f, -0.1f } },
        { "mono feeds both inputs and takes output 0", probeFxId, 1, { 0.4f } },
        { "mono feeds both inputs of a summing effect", sumFxId, 1, { 0.8f } },
        { "one output goes to both channels", sumFxId, 2, { 0.6f, 0.6f } },
        { "channels past the second are left alone", sumFxId, 3, { 0.6f, 0.6f, 0.3f } },
        { "an id without dsp passes audio through", "no_such_effect", 2, { 0.8f, 0.4f } },
    };

    const float inputs[] = { 0.8f, 0.4f, 0.3f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        auto plugin = edit->createNewPlugin (FaustFxPlugin::xmlTypeName);
        auto* fx = dynamic_cast<FaustFxPlugin*> (plugin.get());
        fx->dspId = c.id;
        fx->baseClassInitialise ({ sampleRate, 256 });

        // Longer than the initialised block: still processed in full.
        juce::AudioBuffer<float> buffer (c.channels, 1100);

        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), inputs[ch], 1100);

        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        // The block covers samples 50 to 1099. Sample 49 must keep its input value, and the checks
        // at 50 and 1099 are the first and last processed samples.
        rc.bufferStartSample = 50;
        rc.bufferNumSamples = 1050;
        rc.isPlaying = true;
        fx->applyToBuffer (rc);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 49), inputs[ch]) << "before the block, channel " << ch;
            EXPECT_NEAR (buffer.getSample (ch, 50), c.expected[(size_t)ch], 1.0e-6f) << "channel " << ch;
            EXPECT_NEAR (buffer.getSample (ch, 1099), c.expected[(size_t)ch], 1.0e-6f) << "channel " << ch;
        }
    }
}

TEST (FaustPlugins, ControlsBecomeParametersExceptTheInstrumentsNoteControls)
{
    struct Param
    {
        const char* id;
        float min, max;
    };

    struct Case
    {
        const char* type;
        const char* id;
        std::vector<Param> present;
        std::vector<const char*> absent;
    };

    // The names freq, gain and gate are held back for instruments alone: the probe effect has a
    // control called gain as well, and there it must become a parameter.
    const Case cases[] = {
        { FaustInstrumentPlugin::xmlTypeName,
          probeInstrumentId,
          { { "level", 0.0f, 2.0f }, { "odd", 0.0f, 1.0f } },
          { "freq", "gain", "gate" } },
        { FaustInstrumentPlugin::xmlTypeName,
          "kick_808",
          { { "decay", 0.2f, 3.0f }, { "drive", 0.5f, 5.0f }, { "glide", 0.0f, 8.0f } },
          { "freq", "gain", "gate" } },
        { FaustFxPlugin::xmlTypeName, probeFxId, { { "amount", 0.0f, 1.0f }, { "gain", 0.0f, 2.0f } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto engine = makeEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        auto plugin = edit->createNewPlugin (c.type);
        ASSERT_NE (plugin, nullptr);
        // Both plugin types take their dsp id from this state property, so it can be set before
        // the type is known. The rebuild then needs the concrete type; the reference cast throws
        // if the plugin is neither of the two.
        plugin->state.setProperty ("dsp", c.id, nullptr);

        if (auto* inst = dynamic_cast<FaustInstrumentPlugin*> (plugin.get()))
            inst->rebuildDsp();
        else
            dynamic_cast<FaustFxPlugin&> (*plugin).rebuildDsp();

        // The exact count catches an unexpected extra parameter, which the lookups by id below
        // would miss.
        EXPECT_EQ (plugin->getNumAutomatableParameters(), (int)c.present.size());

        for (const auto& p : c.present)
        {
            auto param = plugin->getAutomatableParameterByID (p.id);
            ASSERT_NE (param, nullptr) << p.id;
            EXPECT_EQ (param->getParameterName(), p.id);
            EXPECT_FLOAT_EQ (param->getValueRange().start, p.min) << p.id;
            EXPECT_FLOAT_EQ (param->getValueRange().end, p.max) << p.id;
        }

        for (const auto* id : c.absent)
            EXPECT_EQ (plugin->getAutomatableParameterByID (id), nullptr) << id;
    }
}

} // namespace vexadaw::plugintest
