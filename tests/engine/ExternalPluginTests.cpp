/*
 * Hosts a real VST3 effect and checks what the engine builds around it: scanning and the cache,
 * parameters, saved state, latency compensation and the crash guard. The suite installs the effect
 * once under a temporary HOME and keeps its scanned description; each test then gets its own
 * engine and edit and creates instances from that description. The guard works through files below
 * the project root, a flight record while a plug-in is being instantiated and a quarantine list
 * for plug-ins that did not survive it. The crash itself is provoked in a child process that
 * shares this root through the environment.
 */
#include "EngineTestSupport.h"

#include <plugins/guard/PluginGuard.h>

#include <cstdlib>
#include <thread>

using namespace vexadaw;
using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
const juce::String pluginName ("VexaTestFx");

juce::File builtBundle()
{
    // The library sits in <bundle>/Contents/x86_64-linux.
    return juce::File (VEXA_TEST_FX_BINARY_DIR).getParentDirectory().getParentDirectory();
}

/** One temporary HOME for the suite, with the test effect installed in its
    ~/.vst3 and the project root below it; the guard's files are cleared
    before every test. */
class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = new juce::File (makeTempFolder ("vst3home"));
        oldHome = new juce::String (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        // Has to be set before the format is asked for its default locations, since ~/.vst3 is
        // resolved through HOME.
        setenv ("HOME", home->getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        // The scan below loads the effect into this process, so a crash switch inherited from the
        // shell would end the whole test run.
        unsetenv ("VEXA_TEST_FX_CRASH");
        setenv ("VEXADAW_ROOT", home->getChildFile ("root").getFullPathName().toRawUTF8(), 1);

        auto installed = home->getChildFile (".vst3").getChildFile (builtBundle().getFileName());
        installed.getParentDirectory().createDirectory();
        ASSERT_TRUE (builtBundle().copyDirectoryTo (installed)) << builtBundle().getFullPathName();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;

        // The default locations also include system-wide folders. The prefix check keeps plug-ins
        // installed on the machine from being loaded and counted.
        for (auto& file : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false))
            if (file.startsWith (home->getFullPathName()))
                format.findAllTypesForFile (found, file);

        ASSERT_EQ (found.size(), 1);
        // Copied because the array deletes its descriptions when it goes out of scope.
        description = new juce::PluginDescription (*found[0]);
    }

    static void TearDownTestSuite()
    {
        setenv ("HOME", oldHome->toRawUTF8(), 1);
        unsetenv ("VEXADAW_ROOT");
        home->deleteRecursively();
        deleteAndZero (home);
        deleteAndZero (oldHome);
        deleteAndZero (description);
    }

    void SetUp() override
    {
        // A failed assertion in SetUpTestSuite leaves the description null; this stops each test
        // before it dereferences it.
        ASSERT_NE (description, nullptr);
        // The root is shared by the suite, so a quarantine entry from the crash test would
        // otherwise make later tests fail to create the plug-in.
        flightFile().deleteFile();
        quarantineFile().deleteFile();
        installCrashGuard (*engine);
    }

    // Null if creation is refused, as it is for a quarantined plug-in.
    juce::ReferenceCountedObjectPtr<ExternalPlugin> create (Edit& e)
    {
        auto p = e.createNewPlugin (ExternalPlugin::xmlTypeName, *description);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    // The tests run on the message thread, so changes posted to it are delivered only while this
    // loop runs.
    static void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Asks the hosted instance itself and not the edit's tree, so the two can be compared. The
    // instance must exist.
    static juce::MemoryBlock stateOf (ExternalPlugin& p)
    {
        juce::MemoryBlock block;
        p.getAudioPluginInstance()->getStateInformation (block);
        return block;
    }

    static inline juce::File* home = nullptr;
    static inline juce::String* oldHome = nullptr;
    static inline juce::PluginDescription* description = nullptr;

    // Declared first so that JUCE's message manager is there before the engine and the edit are
    // built and outlives both.
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
};
} // namespace

TEST_F (HostedPlugin, KnownListComesBackFromTheScanCache)
{
    juce::KnownPluginList scanned;
    scanned.addType (*description);
    // The same place below VEXADAW_ROOT that loadPluginCache reads from.
    auto cache = home->getChildFile ("root/app/plugins_cache.xml");
    cache.getParentDirectory().createDirectory();
    ASSERT_TRUE (scanned.createXml()->writeTo (cache));

    auto fresh = makeEngine();
    EXPECT_TRUE (loadPluginCache (*fresh));
    ASSERT_EQ (fresh->getKnownPluginList().getNumTypes(), 1);
    const auto known = fresh->getKnownPluginList().getTypes()[0];
    EXPECT_EQ (known.name, pluginName);
    EXPECT_EQ (known.pluginFormatName, "VST3");
    EXPECT_TRUE (known.isDuplicateOf (*description));

    // Cut off in the middle of a tag, so it does not parse; the type loaded before must remain in
    // the list.
    cache.replaceWithText ("<KNOWNPLUGINS><PLUGIN");
    EXPECT_FALSE (loadPluginCache (*fresh)) << "an unreadable cache changes nothing";
    EXPECT_EQ (fresh->getKnownPluginList().getNumTypes(), 1);
    // Removed because the later tests use the same root.
    cache.deleteFile();
}

TEST_F (HostedPlugin, ExposesParametersProgramsAndLatency)
{
    auto plugin = create (*edit);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);
    EXPECT_EQ (plugin->getName(), pluginName);
    EXPECT_EQ (plugin->getLoadError(), "");
    EXPECT_FALSE (plugin->isSynth());

    juce::StringArray names;

    for (auto* p : plugin->getAutomatableParameters())
        names.add (p->getParameterName());

    for (auto expected : { "Output Gain", "Low-Cut Freq", "Dry/Wet Mix" })
        EXPECT_TRUE (names.contains (expected)) << names.joinIntoString (", ").toStdString();

    // Setting an automatable parameter sets the hosted one.
    const int gainIndex = names.indexOf ("Output Gain");
    auto gain = plugin->getAutomatableParameter (gainIndex);
    gain->setParameter (0.25f, juce::sendNotification);
    // The same index is used on both sides: the automatable parameters stand in the order of the
    // hosted ones.
    auto& hosted = *plugin->getAudioPluginInstance()->getParameters()[gainIndex];
    EXPECT_FLOAT_EQ (hosted.getValue(), 0.25f);
    EXPECT_EQ (hosted.getName (64), "Output Gain");

    // Callers set values by text through the hosted parameter's own conversion.
    auto& lowCut = *plugin->getAudioPluginInstance()->getParameters()[names.indexOf ("Low-Cut Freq")];
    EXPECT_FLOAT_EQ (lowCut.getValueForText ("0.250000"), 0.25f);

    ASSERT_EQ (plugin->getNumPrograms(), 3);
    EXPECT_EQ (plugin->getProgramName (0), "Init");
    EXPECT_EQ (plugin->getProgramName (1), "  Warm Room  ") << "names come as the plug-in gives them";
    EXPECT_EQ (plugin->getProgramName (2), "Bright");
    EXPECT_EQ (plugin->getProgramName (3), "");

    // The latency in seconds needs a sample rate, so the plug-in is initialised first; 64 samples
    // at 48000 Hz are about 1.33 ms.
    plugin->baseClassInitialise ({ 48000.0, 256 });
    EXPECT_DOUBLE_EQ (plugin->getLatencySeconds(), 64.0 / 48000.0);
    plugin->baseClassDeinitialise();
}

TEST_F (HostedPlugin, StateRoundTripsThroughTheEditsTreeByteForByte)
{
    edit->ensureNumberOfAudioTracks (1);
    auto plugin = create (*edit);
    ASSERT_NE (plugin, nullptr);
    edit->getAudioTracks()[0]->getPluginList().insertPlugin (plugin.get(), 0);

    plugin->setCurrentProgram (2);
    plugin->getAutomatableParameter (1)->setParameter (0.125f, juce::sendNotification);
    // Writes the instance's current state into the tree; the edit's state copied below is only as
    // fresh as this call.
    flushPluginStates (*edit);

    const auto saved = stateOf (*plugin);
    juce::MemoryBlock inTree;
    ASSERT_TRUE (inTree.fromBase64Encoding (plugin->state[ExternalPlugin::stateProperty].toString()));
    EXPECT_EQ (inTree, saved);

    auto reloaded = Edit::createEditFromState (*engine, edit->getState().createCopy(), Edit::EditRole::forEditing);
    auto* copy = dynamic_cast<ExternalPlugin*> (reloaded->getAudioTracks()[0]->getPluginList()[0].get());
    ASSERT_NE (copy, nullptr);
    ASSERT_NE (copy->getAudioPluginInstance(), nullptr);
    EXPECT_EQ (stateOf (*copy), saved);
    EXPECT_EQ (copy->getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ (copy->getAutomatableParameter (1)->getCurrentValue(), 0.125f);

    // Saving the reloaded plug-in gives the same bytes again.
    copy->flushPluginStateToValueTree();
    EXPECT_EQ (copy->state[ExternalPlugin::stateProperty], plugin->state[ExternalPlugin::stateProperty]);
}

TEST_F (HostedPlugin, ChangesFromThePluginsOwnThreadReachTheTreeOnTheMessageThread)
{
    auto plugin = create (*edit);
    ASSERT_NE (plugin, nullptr);
    // Gives the tree a state to start from, so that the comparison at the end shows the new value
    // and not just the first write.
    plugin->flushPluginStateToValueTree();
    const auto before = plugin->state[ExternalPlugin::stateProperty].toString();

    auto& hosted = *plugin->getAudioPluginInstance()->getParameters()[0];
    // The join makes sure the change has happened before the checks. As no message loop has run
    // since, the update must still be pending.
    std::thread ([&hosted] { hosted.setValueNotifyingHost (0.9f); }).join();

    EXPECT_EQ (plugin->state[ExternalPlugin::stateProperty].toString(), before) << "nothing written on that thread";
    EXPECT_NE (plugin->getAutomatableParameter (0)->getCurrentValue(), 0.9f);

    runMessageLoop (50);
    EXPECT_FLOAT_EQ (plugin->getAutomatableParameter (0)->getCurrentValue(), 0.9f);
    EXPECT_NE (plugin->state[ExternalPlugin::stateProperty].toString(), before);
}

TEST_F (HostedPlugin, RendersWithItsLatencyCompensated)
{
    // Replaces the fixture's editing edit with one in the rendering role; plug-ins must be created
    // from this one.
    edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    edit->ensureNumberOfAudioTracks (2);
    auto& wet = *edit->getAudioTracks()[0];
    auto& dry = *edit->getAudioTracks()[1];
    // Beat 1 at 120 bpm is 0.5 s, or sample 22050 at 44100 Hz, where the onsets are expected
    // below.
    addTone (wet, { { 69, 1.0, 1.0 } }, 2.0, ToneGeneratorPlugin::square, 0.5f);
    addTone (dry, { { 69, 1.0, 1.0 } }, 2.0, ToneGeneratorPlugin::square, 0.5f);
    auto plugin = create (*edit);
    ASSERT_NE (plugin, nullptr);
    wet.getPluginList().insertPlugin (plugin.get(), 1);

    auto both = renderEdit (*edit, { 0.0, 1.0 });
    // The last argument is a track mask: 1 is the wet track, 2 the dry one.
    auto wetOnly = renderEdit (*edit, { 0.0, 1.0 }, 512, 1);
    auto dryOnly = renderEdit (*edit, { 0.0, 1.0 }, 512, 2);

    EXPECT_EQ (onsetSample (wetOnly, 0), 22050) << "delayed by the plug-in, then aligned";
    EXPECT_EQ (onsetSample (dryOnly, 0), 22050);
    // Each track contributes 0.5 here. If the wet one were even a sample late, this would read
    // 0.5.
    EXPECT_FLOAT_EQ (both.getSample (0, 22050), 1.0f) << "both tracks arrive on the same sample";

    // Gain 0.5 is unity in the test effect: the wet track equals the dry one.
    for (int i = 0; i < wetOnly.getNumSamples(); ++i)
        ASSERT_NEAR (wetOnly.getSample (0, i), dryOnly.getSample (0, i), 1.0e-6) << i;
}

TEST_F (HostedPlugin, ACallersFlightRecordCoversTheInstantiation)
{
    // A record opened by the caller must come through the creation unchanged: the engine neither
    // replaces it with its own nor closes it.
    beginPluginFlight (pluginName, "source-instantiate");
    auto plugin = create (*edit);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (currentPluginFlight(), pluginName + " (source-instantiate)") << "left for the caller to close";
    endPluginFlight();

    // With no outer record open, the engine writes one of its own and has to remove it again after
    // success.
    auto other = create (*edit);
    ASSERT_NE (other, nullptr);
    EXPECT_FALSE (flightFile().existsAsFile()) << "the engine's own record is gone once the instance exists";
}

namespace
{
/** The probe's own lines: without JUCE's version banner, which debug builds
    print, or the report a sanitizer prints when the child dies. */
juce::StringArray probeLines (const juce::String& output)
{
    juce::StringArray lines;

    for (auto& line : juce::StringArray::fromLines (output.trim()))
        if (line.isNotEmpty() && ! line.startsWith ("JUCE v"))
            lines.add (line);

    return lines;
}
} // namespace

TEST_F (HostedPlugin, ACrashOnInstantiationIsQuarantinedAtTheNextStart)
{
    auto descriptionFile = home->getChildFile ("description.xml");
    ASSERT_TRUE (description->createXml()->writeTo (descriptionFile));

    // Without the switch the child instantiates the plug-in and exits cleanly.
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray{ VEXA_GUARD_PROBE, descriptionFile.getFullPathName() }));
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (probeLines (child.readAllProcessOutput()), juce::StringArray ("instantiated"));
        EXPECT_FALSE (flightFile().existsAsFile());
    }

    // The child inherits the environment when it starts, so the switch is set just before. It is
    // cleared before the assertion on the result, so that a failed start cannot leave it set for
    // plug-ins loaded into this process.
    setenv ("VEXA_TEST_FX_CRASH", "1", 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray{ VEXA_GUARD_PROBE, descriptionFile.getFullPathName() });
    unsetenv ("VEXA_TEST_FX_CRASH");
    ASSERT_TRUE (started);
    // Reading goes on until the child's output ends, so a long crash report cannot fill the pipe
    // and hold the child up.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_FALSE (probeLines (output).contains ("instantiated")) << "the child died inside the plug-in";

    // The dead child left its flight record; the next start moves it on.
    EXPECT_EQ (currentPluginFlight(), pluginName + " (fx-instantiate)");
    // Names the plug-in from the dead child's record and puts it in quarantine; from here on
    // creation is refused in this process too.
    EXPECT_EQ (promoteFlightToQuarantine(), pluginName);
    EXPECT_TRUE (isQuarantined (pluginName));

    EXPECT_EQ (edit->createNewPlugin (ExternalPlugin::xmlTypeName, *description), nullptr);
    EXPECT_FALSE (flightFile().existsAsFile()) << "a refused plug-in writes no record";

    // An edit that already holds the plug-in keeps its node but gets no instance.
    auto node = ExternalPlugin::createStateFor (*description);
    node.setProperty (ExternalPlugin::stateProperty, "AAAA", nullptr);
    auto loaded = engine->getPluginManager().createPlugin (*edit, node, false);
    auto* external = dynamic_cast<ExternalPlugin*> (loaded.get());
    ASSERT_NE (external, nullptr);
    EXPECT_EQ (external->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (external->getLoadError().contains ("quarantined")) << external->getLoadError();
    // The stored state must come through the refused load untouched, so that saving the edit does
    // not lose the plug-in's settings.
    EXPECT_EQ (node[ExternalPlugin::stateProperty].toString(), "AAAA");
}
