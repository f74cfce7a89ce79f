/*
 * Checks what a capture slot does when no model can be loaded: audio comes out bit for bit, the
 * failure is printed to stderr and a later initialise tries again. The first two tests drive the
 * plug-in through an edit; the others call the shim functions with a null model and the decibel
 * conversion directly.
 */
#include "OwnTestSupport.h"

#include "plugins/own/NamPlugin.h"
#include "plugins/own/NamShim.h"

namespace vexadaw::owntest
{

TEST (NamPlugin, SlotWithoutARuntimePassesAudioBitExactAndReportsTheLoadFailure)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    auto& source = addSignalTrack (*edit, sine (330.0));
    source.setRightSignal (sine (550.0, 0.3f));
    auto* track = edit->getAudioTracks()[0];
    // The dry render has to come before the slot is inserted, since both renders use the same
    // edit.
    const auto dry = render (*edit, 0.5);

    auto plugin = edit->createNewPlugin (NamPlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "namCapture");
    EXPECT_EQ (plugin->getName(), "NamCapture");
    auto& nam = dynamic_cast<NamPlugin&> (*plugin);
    nam.file = "/models/amp.nam";
    nam.setParams ({ { "input_db", -6.0f }, { "output_db", 6.0f }, { "other", 1.0f } });
    EXPECT_FLOAT_EQ ((float)nam.state["input_db"], -6.0f);
    EXPECT_FLOAT_EQ (nam.getAutomatableParameterByID ("output_db")->getCurrentValue(), 6.0f);
    track->getPluginList().insertPlugin (plugin, 1);

    ::testing::internal::CaptureStderr();
    const auto wet = render (*edit, 0.5);
    const auto printed = ::testing::internal::GetCapturedStderr();

    // The -6 and +6 dB gains cancel on paper, but applying them could still round the last bits,
    // so the byte comparison asks for a real bypass.
    EXPECT_TRUE (identical (dry, wet));
    EXPECT_FALSE (nam.hasModel());
    EXPECT_NE (printed.find ("[nam] LOAD FAILED /models/amp.nam: neural-amp core not present"), std::string::npos)
        << printed;
    EXPECT_NE (printed.find ("requested /models/amp.nam"), std::string::npos) << printed;
}

TEST (NamPlugin, EveryInitialiseWithoutAModelRetriesAndAnEmptyFileTriesNothing)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    auto plugin = edit->createNewPlugin (NamPlugin::xmlTypeName);

    ::testing::internal::CaptureStderr();
    plugin->initialise ({ 48000.0, 32 });
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");

    dynamic_cast<NamPlugin&> (*plugin).file = "a.nam";
    ::testing::internal::CaptureStderr();
    plugin->initialise ({ 48000.0, 32 });
    plugin->initialise ({ 48000.0, 32 });
    const auto printed = ::testing::internal::GetCapturedStderr();
    // fromLines adds an empty entry after the final newline, so two messages give three entries.
    EXPECT_EQ (juce::StringArray::fromLines (printed.c_str()).size() - 1, 2) << printed;
}

TEST (NamPlugin, ShimMessagesAreCutToTheBufferAndProcessingCopies)
{
    char small[16];
    // Filling with x leaves no zero byte, so a length of 15 shows that the shim wrote the
    // terminator itself.
    std::memset (small, 'x', sizeof (small));
    EXPECT_EQ (namShimLoad ("/very/long/path/to/a/capture.nam", small, (int)sizeof (small)), nullptr);
    EXPECT_EQ (std::strlen (small), sizeof (small) - 1);
    EXPECT_EQ (namShimLoad ("x", nullptr, 0), nullptr);
    EXPECT_LE (namShimSampleRate (nullptr), 0.0);

    // Overlapping lists copy front to back.
    float data[6] = { 1, 2, 3, 4, 5, 6 };
    // A write feeds the next read, so the 1 runs through; an overlap-aware copy would give 1, 1,
    // 2, 3, 4, 5.
    namShimProcess (nullptr, data, data + 1, 5);
    EXPECT_EQ (std::vector<float> (data, data + 6), std::vector<float> ({ 1, 1, 1, 1, 1, 1 }));
}

TEST (NamPlugin, StageGainsFollowDecibelsAndSilenceAtMinusOneHundred)
{
    EXPECT_NEAR (NamPlugin::stageGain (-6.0f), 0.5012f, 1.0e-4f);
    EXPECT_NEAR (NamPlugin::stageGain (6.0f), 1.9953f, 1.0e-4f);
    // The plain formula would give 0.00001 here, but exact zero is required.
    EXPECT_EQ (NamPlugin::stageGain (-100.0f), 0.0f);
    EXPECT_EQ (NamPlugin::stageGain (-140.0f), 0.0f);
}

} // namespace vexadaw::owntest
