/*
 * Exercises plug-ins, their parameters and the level measurer directly, without a player or a
 * compiled plan. Most tests build an engine and an edit, create plug-ins through the edit by type
 * name, then change them through setters or by writing their state tree and check that both sides
 * agree. The aux send is driven by hand with a render context, while the measurer is fed bare
 * buffers. Refused input, such as NaN, duplicate ids and bad bus numbers, is checked alongside the
 * normal cases.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
// A do-nothing plug-in whose only role is to bring a type name that the engine does not list yet.
// It inherits the base constructors so that the manager can create it like the other types.
struct NamedPlugin : Plugin
{
    static constexpr const char* xmlTypeName = "named";
    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Named"; }
    void initialise (const PluginInitialisationInfo&) override {}
    void applyToBuffer (const PluginRenderContext&) override {}
};
} // namespace

TEST (PluginManager, RegistersTypesInOrderAndCreatesThemByName)
{
    // Built directly instead of through makeEngine, because the tone generator must still be
    // unregistered here for its registration below to return true.
    Engine engine ("t");
    auto& pm = engine.getPluginManager();
    EXPECT_EQ (pm.getBuiltInTypeNames(), juce::StringArray ({ "volume", "level", "auxsend", "auxreturn", "sampler",
                                                              "4bandEq", "compressor", "vst" }));

    EXPECT_TRUE (pm.registerBuiltInType<ToneGeneratorPlugin>());
    EXPECT_TRUE (pm.registerBuiltInType<NamedPlugin>());
    EXPECT_FALSE (pm.registerBuiltInType<NamedPlugin>()) << "a type name registers once";
    EXPECT_EQ (pm.getBuiltInTypeNames(),
               juce::StringArray ({ "volume", "level", "auxsend", "auxreturn", "sampler", "4bandEq", "compressor",
                                    "vst", "toneGenerator", "named" }));

    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forEditing);

    // Creates one plug-in per registered name: the virtual type name and the "type" property in
    // the state must both match the name asked for.
    for (auto& type : pm.getBuiltInTypeNames())
    {
        auto p = edit->createNewPlugin (type);
        ASSERT_NE (p, nullptr) << type;
        EXPECT_EQ (p->getPluginType(), type);
        EXPECT_EQ (p->state.getProperty ("type").toString(), type);
    }

    // An empty type name and a state tree of another kind both give null, so callers have to check
    // the result.
    EXPECT_EQ (edit->createNewPlugin ({}), nullptr);
    EXPECT_EQ (pm.createPlugin (*edit, juce::ValueTree ("TRACK"), true), nullptr);
}

TEST (VolumeAndPanPlugin, MapsDecibelsThroughTheFaderLaw)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto vol = edit->getMasterVolumePlugin();

    struct Case
    {
        float dB, position, readBack;
    };
    // The law is position = exp((dB - 6) / 20): 0 dB gives exp(-0.3), about 0.741, and 6 dB gives
    // 1. Above that the position clamps, so 10 dB reads back as 6. At -120 dB the formula would
    // give about 0.002, but the bottom of the range is pinned to position 0 and reads back as
    // -100.
    const Case cases[] = {
        { 0.0f, std::exp (-0.3f), 0.0f },     { 6.0f, 1.0f, 6.0f },       { 10.0f, 1.0f, 6.0f },
        { -20.0f, std::exp (-1.3f), -20.0f }, { -120.0f, 0.0f, -100.0f },
    };

    for (auto& c : cases)
    {
        vol->setVolumeDb (c.dB);
        EXPECT_NEAR (vol->getSliderPos(), c.position, 1.0e-6f) << c.dB;
        EXPECT_NEAR (vol->getVolumeDb(), c.readBack, 1.0e-4f) << c.dB;
    }

    // Sets a value that differs from the last table case, so that the check shows NaN left the
    // previous level in place.
    vol->setVolumeDb (-6.0f);
    vol->setVolumeDb (std::nanf (""));
    EXPECT_NEAR (vol->getVolumeDb(), -6.0f, 1.0e-4f);
}

TEST (AutomatableParameter, ClampsPersistsAndFollowsItsState)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto plugin = edit->createNewPlugin ("toneGenerator");
    auto level = plugin->getAutomatableParameterByID ("level");
    ASSERT_NE (level, nullptr);
    // A duplicate id and an empty id are both refused with null.
    EXPECT_EQ (plugin->addParam ("level", "again", { 0.0f, 1.0f }, 0.0f), nullptr);
    EXPECT_EQ (plugin->addParam ({}, "no id", { 0.0f, 1.0f }, 0.0f), nullptr);

    struct Counter : AutomatableParameter::Listener
    {
        int calls = 0;
        float last = -1.0f;
        void parameterChanged (AutomatableParameter&, float v) override
        {
            ++calls;
            last = v;
        }
    } counter;
    level->addListener (&counter);

    // 3.0 is clamped to the top of the range, 1.0, before it reaches the value and the state; the
    // listener hears of it once.
    level->setParameter (3.0f, juce::sendNotification);
    EXPECT_FLOAT_EQ (level->getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ ((float)plugin->state.getProperty ("level"), 1.0f);
    EXPECT_EQ (counter.calls, 1);

    // The value still changes without a notification. The 0.2 set here is what the NaN write must
    // leave alone and what the undo further down must bring back.
    level->setParameter (0.2f, juce::dontSendNotification);
    EXPECT_EQ (counter.calls, 1);
    level->setParameter (std::nanf (""), juce::sendNotification);
    EXPECT_FLOAT_EQ (level->getCurrentValue(), 0.2f);

    // A change of the state from elsewhere (undo, a restore) reaches the value.
    plugin->state.setProperty ("level", 0.7f, &edit->getUndoManager());
    EXPECT_FLOAT_EQ (level->getCurrentValue(), 0.7f);
    EXPECT_EQ (counter.calls, 2);
    edit->getUndoManager().undo();
    EXPECT_FLOAT_EQ (level->getCurrentValue(), 0.2f);

    auto osc = plugin->getAutomatableParameterByID ("oscType");
    osc->setParameter (1.4f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (osc->getCurrentValue(), 1.0f) << "stepped ranges snap";

    plugin->setEnabled (false);
    EXPECT_FALSE (plugin->isEnabled());
    // Writes the state behind the setter's back: isEnabled has to follow the property, not a flag
    // that only setEnabled updates.
    plugin->state.setProperty ("enabled", true, nullptr);
    EXPECT_TRUE (plugin->isEnabled());
    // The counter lives on the stack, so it is unregistered before it goes out of scope.
    level->removeListener (&counter);
}

TEST (AuxPlugins, AcceptOnlyBusNumbersFromOne)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    // Hold the plug-ins before casting: a cast of a temporary pointer would dangle.
    auto keepSend = edit->createNewPlugin ("auxsend");
    auto keepReturn = edit->createNewPlugin ("auxreturn");
    auto* send = dynamic_cast<AuxSendPlugin*> (keepSend.get());
    auto* ret = dynamic_cast<AuxReturnPlugin*> (keepReturn.get());
    ASSERT_NE (send, nullptr);
    ASSERT_NE (ret, nullptr);

    EXPECT_EQ (send->getBusNumber(), 0) << "a new send goes nowhere";

    // Zero is what an unassigned send reports, yet it cannot be set; the valid range is 1 to
    // maxBusNumber inclusive.
    for (int bad : { 0, -1, AuxSendPlugin::maxBusNumber + 1 })
    {
        EXPECT_FALSE (send->setBusNumber (bad));
        EXPECT_FALSE (ret->setBusNumber (bad));
    }

    EXPECT_TRUE (send->setBusNumber (3));
    EXPECT_TRUE (ret->setBusNumber (3));
    EXPECT_EQ (send->getBusNumber(), 3);
    EXPECT_EQ (ret->getBusNumber(), 3);

    send->setGainDb (-6.0f);
    EXPECT_FLOAT_EQ (send->getGainDb(), -6.0f);
}

TEST (AuxPlugins, ASendFollowsEveryLevelChangeBlockAfterBlock)
{
    // The send keeps the gain of its last level: a level set between blocks
    // must still reach the bus (settled after the block that ramps to it),
    // silence included, and back.
    struct OneBus : AuxBusAccess
    {
        juce::AudioBuffer<float> bus{ 2, 64 };
        juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override
        {
            return busNumber == 1 ? &bus : nullptr;
        }
    };

    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    auto keep = edit->createNewPlugin ("auxsend");
    auto* send = dynamic_cast<AuxSendPlugin*> (keep.get());
    ASSERT_NE (send, nullptr);
    ASSERT_TRUE (send->setBusNumber (1));
    // The sample rate and block size match the buffers and times that runBlock uses.
    send->baseClassInitialise ({ 44100.0, 64 });

    OneBus buses;
    juce::AudioBuffer<float> input (2, 64);
    juce::MidiBuffer midi;
    juce::int64 sample = 0;

    // Refills the input and clears the bus each time, so the returned sample holds this block's
    // contribution alone. It is the block's last sample, where a ramp has got furthest, and the
    // advancing sample count keeps the edit times contiguous.
    const auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (input.getWritePointer (ch), 0.5f, 64);

        buses.bus.clear();
        PluginRenderContext rc;
        rc.destBuffer = &input;
        rc.bufferNumSamples = 64;
        rc.bufferForMidiMessages = &midi;
        rc.editTime = { sampleToTime (sample, 44100.0), sampleToTime (sample + 64, 44100.0) };
        rc.isPlaying = rc.isRendering = true;
        rc.auxBuses = &buses;
        send->applyToBufferWithAutomation (rc);
        sample += 64;
        return buses.bus.getSample (1, 63);
    };

    // The levels go down, to the bottom, back up, and finally repeat -12 dB, which checks a gain
    // that is held as well as one that changes. At -6 dB the 0.5 input should settle near 0.25.
    for (const float dB : { 0.0f, -6.0f, -100.0f, 0.0f, -12.0f, -12.0f })
    {
        SCOPED_TRACE (dB);
        send->setGainDb (dB);
        runBlock(); // the block that ramps to the new level
        EXPECT_FLOAT_EQ (runBlock(), 0.5f * dbToGain (dB));
    }
}

TEST (LevelMeasurer, ClientsReadAndResetPeaksPerChannel)
{
    LevelMeasurer::Ptr measurer = new LevelMeasurer();
    LevelMeasurer::Client a, b;
    EXPECT_TRUE (measurer->addClient (a));
    EXPECT_TRUE (measurer->addClient (b));

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // Peaks go by magnitude: 0.5 is about -6.02 dB, and -0.25 about -12.04 dB despite its sign.
    buffer.setSample (0, 10, 0.5f);
    buffer.setSample (1, 20, -0.25f);
    measurer->processBuffer (buffer, 0, 64, 1.5);

    auto left = a.getAndClearAudioLevel (0);
    EXPECT_NEAR (left.dB, -6.0206f, 1.0e-3f);
    EXPECT_DOUBLE_EQ (left.time, 1.5);
    EXPECT_NEAR (a.getAndClearAudioLevel (1).dB, -12.041f, 1.0e-3f);
    EXPECT_FLOAT_EQ (a.getAndClearAudioLevel (0).dB, -100.0f) << "reading resets";
    EXPECT_NEAR (b.getAndClearAudioLevel (0).dB, -6.0206f, 1.0e-3f) << "clients are independent";
    // A channel that the buffer never had reads as the -100 dB floor.
    EXPECT_FLOAT_EQ (a.getAndClearAudioLevel (9).dB, -100.0f);

    // The peak held is the highest since the last read.
    buffer.setSample (0, 10, 0.1f);
    measurer->processBuffer (buffer, 0, 64, 2.0);
    buffer.setSample (0, 10, 0.8f);
    measurer->processBuffer (buffer, 0, 64, 2.1);
    buffer.setSample (0, 10, 0.2f);
    measurer->processBuffer (buffer, 0, 64, 2.2);
    const auto held = a.getAndClearAudioLevel (0);
    EXPECT_NEAR (held.dB, juce::Decibels::gainToDecibels (0.8f), 1.0e-3f);
    EXPECT_DOUBLE_EQ (held.time, 2.1) << "the time of the block that held the peak";

    // The reset matters: b has not been read since the 0.8 peak and would still report it, hiding
    // whether the block after its removal reached it.
    measurer->removeClient (b);
    b.reset();
    measurer->processBuffer (buffer, 0, 64, 3.0);
    EXPECT_FLOAT_EQ (b.getAndClearAudioLevel (0).dB, -100.0f);
}
