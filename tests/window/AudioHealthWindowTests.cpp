// The audio device's health reaches the user: when the JACK server counts
// xruns while the window plays, the listening tap writes them into the
// ears file under the window's own project root and the window's XRUN chip
// shows. The xruns are real: a callback of the test's on the window's device
// manager overruns its blocks, so the JACK dummy server misses its periods.
#include "WindowTestSupport.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace audio_health
{
/** Sleeps through a number of blocks, each longer than the block lasts. */
struct OverrunningCallback final : juce::AudioIODeviceCallback
{
    std::atomic<int> blocksToOverrun{ 0 };

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        if (blocksToOverrun.load() > 0)
        {
            --blocksToOverrun;
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

/** The newest "xruns" figure in the ears file (-1: no line yet). */
int newestXruns (const juce::File& ears)
{
    juce::StringArray lines;
    lines.addLines (ears.loadFileAsString());
    for (int i = lines.size(); --i >= 0;)
        if (auto line = juce::JSON::parse (lines[i]); line.hasProperty ("xruns"))
            return (int)line["xruns"];
    return -1;
}

/** Pixels of the chip's orange (its outline and text) inside the window's load chip area. */
int orangePixels (MainComponent& mc)
{
    const auto area = mc.getLayout().loadChipArea;
    const auto shot = mc.createComponentSnapshot (area);
    int count = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            count += c.getRed() > 200 && c.getGreen() > 130 && c.getGreen() < 215 && c.getBlue() < 150 ? 1 : 0;
        }
    return count;
}
} // namespace audio_health

TEST (AudioHealth, XrunsOfTheJackServerShowTheXrunChip)
{
    FixtureRoot root;
    ScopedEnv songVariable ("VEXADAW_SONG", "health");
    ScopedEnv noSidecar ("VEXADAW_NO_SIDECAR", "1");
    ScopedEnv noIpc ("VEXADAW_IPC", nullptr);
    root.song ("health").replaceWithText (
        R"({"bpm": 120, "lengthBars": 64, "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
            "notes": [{"start": 0, "len": 4, "pitch": 60}]}]})");

    MainComponent mc;
    mc.setSize (1400, 900);
    auto& devices = mc.getDeviceManager();
    VEXA_NEED_AUDIO_DEVICE (devices.getCurrentAudioDevice() != nullptr && mc.getLiveEdit()->getEdit() != nullptr,
                            "no audio device");
    ASSERT_FALSE (mc.getLayout().loadChipArea.isEmpty());
    EXPECT_EQ (audio_health::orangePixels (mc), 0) << "no chip before any xrun";

    // The tap writes under the window's own root, where the window reads.
    const auto ears = root.root.getChildFile ("agent/ipc/ears.jsonl");
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
    ASSERT_TRUE (waitFor ([&] { return audio_health::newestXruns (ears) >= 0; }))
        << "the tap writes " << ears.getFullPathName();
    ASSERT_TRUE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying());
    const int before = audio_health::newestXruns (ears);
    waitFor ([] { return false; }, 300); // the window's reader takes the count before as its baseline

    audio_health::OverrunningCallback overrun;
    devices.addAudioCallback (&overrun);
    overrun.blocksToOverrun = 12;
    EXPECT_TRUE (waitFor ([&] { return audio_health::newestXruns (ears) > before; }))
        << "the ears file counts the xruns";
    EXPECT_TRUE (waitFor ([&] { return audio_health::orangePixels (mc) > 20; }, 10000)) << "the XRUN chip shows";
    devices.removeAudioCallback (&overrun);
}

TEST (AgentFolderLinks, LinksPlantedAtTheEarsAndReceiptsFilesAreNotWrittenThrough)
{
    FixtureRoot root;
    ScopedEnv songVariable ("VEXADAW_SONG", "linked");
    ScopedEnv noSidecar ("VEXADAW_NO_SIDECAR", "1");
    ScopedEnv noIpc ("VEXADAW_IPC", nullptr);
    root.song ("linked").replaceWithText (
        R"({"bpm": 120, "lengthBars": 64, "sections": [{"name": "intro", "startBar": 0}, {"name": "verse", "startBar": 2}],
            "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
            "notes": [{"start": 0, "len": 4, "pitch": 60}]}]})");
    // The agent writes into agent/ipc: it can leave links there that lead
    // out of the project.
    const auto ipc = root.root.getChildFile ("agent/ipc");
    ASSERT_TRUE (ipc.createDirectory());
    std::vector<std::pair<juce::File, juce::File>> planted;
    const juce::String original ("not the program's\n");
    for (auto* name : { "ears.jsonl", "receipts.jsonl" })
    {
        const auto target = root.base.getChildFile ("outside").getChildFile (name);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (original, false, false, "\n"));
        ASSERT_TRUE (target.createSymbolicLink (ipc.getChildFile (name), true));
        planted.emplace_back (ipc.getChildFile (name), target);
    }

    MainComponent mc;
    mc.setSize (1400, 900);
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr &&
                                mc.getLiveEdit()->getEdit() != nullptr,
                            "no audio device");

    // A hand edit writes its receipt; playing runs the listening tap.
    mc.sectionOp ("remove_marker", 1);
    ASSERT_EQ (mc.getSession().song().sections.size(), 1u);
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
    ASSERT_TRUE (waitFor ([&] { return mc.getLiveEdit()->getEdit()->getTransport().getPosition() > 1.0; }));
    mc.getTransport().stop();

    for (const auto& [link, target] : planted)
    {
        EXPECT_TRUE (link.isSymbolicLink()) << link.getFullPathName();
        EXPECT_EQ (target.loadFileAsString(), original) << target.getFullPathName();
    }
}

TEST (AgentFolderLinks, AReceiptTheLinkRefusesIsSaidWithItsReasonAndWrittenOnceTheFileIsBack)
{
    FixtureRoot root;
    ScopedEnv songVariable ("VEXADAW_SONG", "refused");
    ScopedEnv noSidecar ("VEXADAW_NO_SIDECAR", "1");
    ScopedEnv noIpc ("VEXADAW_IPC", nullptr);
    root.song ("refused").replaceWithText (
        R"({"bpm": 120, "lengthBars": 64, "sections": [{"name": "intro", "startBar": 0}, {"name": "verse", "startBar": 2}],
            "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
            "notes": [{"start": 0, "len": 4, "pitch": 60}]}]})");
    const auto ipc = root.root.getChildFile ("agent/ipc");
    ASSERT_TRUE (ipc.createDirectory());
    const auto receipts = ipc.getChildFile ("receipts.jsonl");
    const auto target = root.base.getChildFile ("outside/receipts.jsonl");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("not the program's\n", false, false, "\n"));
    ASSERT_TRUE (target.createSymbolicLink (receipts, true));

    MainComponent mc;
    mc.setSize (1400, 900);
    juce::StringArray said;
    mc.onChatLine = [&] (const juce::String& line) { said.add (line); };

    // Two hand edits while the link is there: the refusal is said once, with
    // its reason, and the edits stand.
    mc.sectionOp ("remove_marker", 1);
    ASSERT_EQ (mc.getSession().song().sections.size(), 1u);
    EXPECT_TRUE (mc.getStatus().contains ("receipt not written")) << mc.getStatus();
    EXPECT_TRUE (mc.getStatus().contains ("link")) << mc.getStatus();
    mc.insertTime (0.0, 4.0, -1.0, {});
    const auto told = said.joinIntoString ("\n");
    int refusals = 0;
    for (const auto& line : said)
        refusals += line.contains ("the agent was not told of your edit") && line.contains ("it is a link") ? 1 : 0;
    EXPECT_EQ (refusals, 1) << told;
    EXPECT_EQ (target.loadFileAsString(), "not the program's\n");

    // With the link gone, the next edit's receipt comes with the two held.
    ASSERT_TRUE (receipts.deleteFile());
    mc.deleteTime (0.0, 4.0);
    juce::StringArray lines;
    lines.addLines (receipts.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << receipts.loadFileAsString();
    EXPECT_TRUE (lines[0].contains ("hand.section_marker"));
    EXPECT_TRUE (lines[1].contains ("hand.insert_time"));
    EXPECT_TRUE (lines[2].contains ("hand.delete_time"));
    EXPECT_EQ (target.loadFileAsString(), "not the program's\n");
}
