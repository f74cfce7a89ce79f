/*
 * Checks how the engine behaviour picks its audio thread count, edit limits and recordings folder,
 * and how the render epoch ends up in WAV metadata. Most tests set an environment variable through
 * ScopedEnv, call the code that depends on it and compare the result. The environment belongs to
 * the whole process, so ScopedEnv puts the old state back at the end of its scope to keep one case
 * from affecting the next. The tests that write to disk use a temporary folder and delete it as
 * their last step.
 */
#include "EngineTestSupport.h"
#include "program/VexadawEngineBehaviour.h"

#include <cstdlib>
#include <ctime>

using namespace vexadaw;
using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
/** Sets an environment variable for one scope (nullptr unsets it) and restores it. */
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        // The old value is copied before the change, because setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (auto* old = std::getenv (n))
            previous = old, hadPrevious = true;

        value != nullptr ? setenv (n, value, 1) : unsetenv (n);
    }

    ~ScopedEnv() { hadPrevious ? setenv (name, previous.c_str(), 1) : unsetenv (name); }

    // Kept as a pointer, not copied, so the text must outlive this object; the tests pass string
    // literals.
    const char* name;
    std::string previous;
    // Tells a variable that was set but empty from one that was not set; previous is empty in both
    // cases.
    bool hadPrevious = false;
};
} // namespace

TEST (VexadawEngineBehaviour, AudioThreadsFollowTheVariableWithinTheCpuCount)
{
    const int cpus = juce::jmax (1, juce::SystemStats::getNumCpus());

    struct Case
    {
        const char* value;
        int expected;
    };
    // Unset gives all cores, while zero, negative numbers and plain text end at one thread. "3"
    // gives 3 on eight cores but 2 on two.
    const Case cases[] = {
        { nullptr, cpus }, { "3", juce::jmin (3, cpus) },
        { "64", cpus },    { "1", 1 },
        { "0", 1 },        { "-2", 1 },
        { "abc", 1 },      { "", 1 },
    };

    VexadawEngineBehaviour behaviour;

    for (auto& c : cases)
    {
        ScopedEnv env ("VEXADAW_AUDIO_THREADS", c.value);
        EXPECT_EQ (behaviour.getNumberOfCPUsToUseForAudio(), c.expected) << (c.value != nullptr ? c.value : "unset");
    }
}

TEST (VexadawEngineBehaviour, TheWindowsDeviceGetsTheCoresLessOneUnlessTheUserSaidOtherwise)
{
    const int cpus = juce::jmax (1, juce::SystemStats::getNumCpus());
    // One core is left free, but the count never falls to zero: 8 gives 7, while 2 and 1 both give
    // 1.
    EXPECT_EQ (defaultLiveAudioThreads (8), 7);
    EXPECT_EQ (defaultLiveAudioThreads (2), 1);
    EXPECT_EQ (defaultLiveAudioThreads (1), 1);

    // The window sets its threads only when the variable was not set; the
    // variable it then sets for the renders it starts does not count.
    VexadawEngineBehaviour behaviour;
    // Set to 1 so that the live count can be seen to win: on eight cores the next check expects 7.
    // With one or two cores both sources give 1.
    ScopedEnv env ("VEXADAW_AUDIO_THREADS", "1");
    behaviour.setLiveAudioThreads (defaultLiveAudioThreads (cpus));
    EXPECT_EQ (behaviour.getNumberOfCPUsToUseForAudio(), defaultLiveAudioThreads (cpus));
    behaviour.setLiveAudioThreads (1000);
    EXPECT_EQ (behaviour.getNumberOfCPUsToUseForAudio(), cpus);
    behaviour.setLiveAudioThreads (0);
    EXPECT_EQ (behaviour.getNumberOfCPUsToUseForAudio(), 1) << "0: the variable decides again";
}

TEST (VexadawEngineBehaviour, EditLimitsAllowSixteenMasterPlugins)
{
    const auto limits = VexadawEngineBehaviour().getEditLimits();
    EXPECT_EQ (limits.maxNumTracks, 400);
    EXPECT_EQ (limits.maxClipsInTrack, 1500);
    EXPECT_EQ (limits.maxPluginsOnClip, 5);
    EXPECT_EQ (limits.maxPluginsOnTrack, 16);
    EXPECT_EQ (limits.maxNumMasterPlugins, 16);

    // The engine owns the behaviour under test, so the master list enforces its limit: sixteen
    // inserts succeed and the seventeenth returns false.
    Engine engine ("t", std::make_unique<VexadawEngineBehaviour>());
    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forRendering);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (edit->getMasterPluginList().insertPlugin (edit->createNewPlugin ("level"), -1));
    EXPECT_FALSE (edit->getMasterPluginList().insertPlugin (edit->createNewPlugin ("level"), -1));
}

TEST (VexadawEngineBehaviour, RecordingsFolderIsCreatedUnderTheProjectRoot)
{
    auto root = makeTempFolder ("root");
    ScopedEnv env ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8());

    // Asking for the folder must also create it, as nothing else here does.
    auto folder = VexadawEngineBehaviour().getDefaultFolderForAudioRecordings();
    EXPECT_EQ (folder, root.getChildFile ("songs/.recordings"));
    EXPECT_TRUE (folder.isDirectory());
    root.deleteRecursively();
}

TEST (ApplyRenderEpoch, StampsTheEpochOrTheTimeOfWriting)
{
    // Set before today is computed, so that the expected date and the stamped one use the same
    // zone.
    ScopedEnv tz ("TZ", "UTC");
    tzset();
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");

    struct Case
    {
        const char* epoch;
        juce::String date, time;
    };
    // 86461 is one day (86400 s) plus 61 s, hence 00:01:01 on the second. Text that is no number
    // counts as 0.
    const Case cases[] = {
        { "0", "1970-01-01", "00:00:00" },
        { "86461", "1970-01-02", "00:01:01" },
        { "abc", "1970-01-01", "00:00:00" },
        { nullptr, today, {} },
        { "", today, {} },
    };

    for (auto& c : cases)
    {
        ScopedEnv env ("VEXADAW_RENDER_EPOCH", c.epoch);
        juce::StringPairArray metadata;
        metadata.set ("kept", "yes");
        applyRenderEpoch (metadata, 1234);

        EXPECT_EQ (metadata["kept"], "yes");
        EXPECT_EQ (metadata["bwav originator"], "tracktion");
        EXPECT_EQ (metadata["bwav time reference"], "1234");
        EXPECT_EQ (metadata["bwav origination date"], c.date) << (c.epoch != nullptr ? c.epoch : "unset");

        // Rows stamped from the clock leave the time blank, since the second may change before the
        // check.
        if (c.time.isNotEmpty())
        {
            EXPECT_EQ (metadata["bwav origination time"], c.time);
        }
    }

    // Too large for 64 bits, so only the presence of a date is checked, not its value.
    ScopedEnv huge ("VEXADAW_RENDER_EPOCH", "99999999999999999999999");
    juce::StringPairArray metadata;
    applyRenderEpoch (metadata, 0); // must not overflow
    EXPECT_TRUE (metadata.containsKey ("bwav origination date"));
}

TEST (ApplyRenderEpoch, EveryRenderedWavCarriesIt)
{
    ScopedEnv tz ("TZ", "UTC");
    tzset();
    // Stays set until the test ends, so both renders get the same stamp.
    ScopedEnv env ("VEXADAW_RENDER_EPOCH", "0");

    auto engine = makeEngine (std::make_unique<VexadawEngineBehaviour>());
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    edit->ensureNumberOfAudioTracks (1);
    addTone (*edit->getAudioTracks()[0], { { 60, 0.0, 1.0 } }, 1.0);

    auto folder = makeTempFolder ("epoch");
    auto file = folder.getChildFile ("x.wav");
    ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 0.5 }, Renderer::allTracks (*edit)));

    juce::WavAudioFormat wav;
    // release() hands the stream over, and true has it deleted even if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["bwav origination date"], "1970-01-01");
    EXPECT_EQ (reader->metadataValues["bwav origination time"], "00:00:00");
    // Closes the file before it is loaded again and its folder deleted.
    reader.reset();

    // A later render of the same edit differs in no byte, metadata included.
    juce::Thread::sleep (1100);
    // The pause above exceeds one second, so a stamp taken from the clock would differ between the
    // two files.
    auto again = folder.getChildFile ("y.wav");
    ASSERT_TRUE (Renderer::renderToFile ("render", again, *edit, { 0.0, 0.5 }, Renderer::allTracks (*edit)));
    juce::MemoryBlock a, b;
    file.loadFileAsData (a);
    again.loadFileAsData (b);
    EXPECT_TRUE (a == b);
    folder.deleteRecursively();
}
