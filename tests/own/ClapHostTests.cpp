/*
 * Runs ClapPlugin against a small CLAP library whose plug-ins have known gains or fail on purpose.
 * A test builds a host with makeHost, calls initialise to load and activate the plug-in, sends a
 * signal through process and compares the result with input. The library's counters belong to the
 * whole process, not to one host, so values left by earlier tests are still visible to later ones.
 */
#include "OwnTestSupport.h"

#include "plugins/own/ClapPlugin.h"
#include "plugins/own/ClapShim.h"

#include <dlfcn.h>

namespace vexadaw::owntest
{

namespace
{
struct Stats
{
    // The maximum is that of the last successful activation, while the largest block and the
    // oversized count only grow as blocks are processed.
    uint32_t maximum = 0, largest = 0, oversized = 0;
};

/** The test library's own record of what the host did. */
Stats libraryStats()
{
    // Opening a library that is already loaded yields the same instance, so these are the counters
    // the host's plug-ins changed. The handle is never closed, which keeps the counts alive after
    // a host lets go of the library.
    static void* module = ::dlopen (VEXA_CLAP_TEST_GAIN, RTLD_NOW | RTLD_LOCAL);
    using Fn = void (*) (uint32_t*, uint32_t*, uint32_t*);
    auto fn = reinterpret_cast<Fn> (::dlsym (module, "vexaClapTestStats"));
    Stats s;

    if (fn != nullptr)
        fn (&s.maximum, &s.largest, &s.oversized);

    return s;
}

struct ClapHostTest : ::testing::Test
{
    TempFolder temp;
    // Declared before the edit, which is built on it, so that the edit is destroyed first.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    // Only sets the file and parameters; nothing is loaded until the caller runs initialise. The
    // index travels as a float like the other parameters.
    juce::ReferenceCountedObjectPtr<ClapPlugin> makeHost (const juce::String& file, int index = 0, float mix = 1.0f)
    {
        auto plugin = edit->createNewPlugin (ClapPlugin::xmlTypeName);
        juce::ReferenceCountedObjectPtr<ClapPlugin> host (dynamic_cast<ClapPlugin*> (plugin.get()));
        host->file = file;
        host->setParams ({ { "index", (float)index }, { "mix", mix } });
        return host;
    }

    /** A stereo block of two different signals, processed in place. */
    static juce::AudioBuffer<float> process (ClapPlugin& host, int channels = 2, int length = 2048, int block = 512)
    {
        juce::AudioBuffer<float> buffer (channels, length);

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, (ch == 0 ? 0.1f : -0.2f) * (float)std::sin (0.01 * i + ch));

        processInBlocks (host, buffer, block);
        return buffer;
    }

    // The dry signal, recomputed because process overwrites its buffer. It must stay the same
    // expression as the one there, since some tests compare the two for exact equality.
    static float input (int ch, int i) { return (ch == 0 ? 0.1f : -0.2f) * (float)std::sin (0.01 * i + ch); }
};
} // namespace

TEST_F (ClapHostTest, MixBlendsThePluginOutputWithTheDrySignal)
{
    auto host = makeHost (VEXA_CLAP_TEST_GAIN, 0, 0.25f);
    EXPECT_EQ (host->getPluginType(), "clapHost");
    EXPECT_EQ (host->getName(), "ClapHost");
    host->initialise ({ sampleRate, 512 });
    ASSERT_TRUE (host->isActive());
    EXPECT_EQ (host->getLoadedName(), "Test Gain");

    auto out = process (*host);

    // 0.75 dry + 0.25 x (2 left, 3 right).
    for (int i = 0; i < out.getNumSamples(); i += 7)
    {
        EXPECT_NEAR (out.getSample (0, i), 1.25f * input (0, i), 1.0e-6f) << i;
        EXPECT_NEAR (out.getSample (1, i), 1.5f * input (1, i), 1.0e-6f) << i;
    }

    // A mono block feeds both inputs and keeps the left output.
    auto mono = process (*host, 1);

    for (int i = 0; i < mono.getNumSamples(); i += 7)
        EXPECT_NEAR (mono.getSample (0, i), 1.25f * input (0, i), 1.0e-6f) << i;
}

TEST_F (ClapHostTest, InARenderTheSlotProcessesTheTrack)
{
    auto& source = addSignalTrack (*edit, sine (300.0, 0.2f));
    // A silent right channel would expose any leak from the left one.
    source.setRightSignal ([] (double) { return 0.0f; });
    auto host = makeHost (VEXA_CLAP_TEST_GAIN, 0, 0.5f);
    edit->getAudioTracks()[0]->getPluginList().insertPlugin (host.get(), 1);
    const auto out = render (*edit, 0.3);
    // At mix 0.5 the left gain is 0.5 + 0.5 x 2 = 1.5, and a sine's RMS is its amplitude over the
    // square root of 2: about 0.212.
    EXPECT_NEAR (rms (out, 0, 0, out.getNumSamples()), 1.5 * 0.2 / std::sqrt (2.0), 1.0e-3);
    EXPECT_EQ (out.getMagnitude (1, 0, out.getNumSamples()), 0.0f);
}

TEST_F (ClapHostTest, IndexesOutOfRangeLoadPluginZeroAndAChangeReloadsAtTheNextInitialise)
{
    for (int index : { 5, -1 })
    {
        auto host = makeHost (VEXA_CLAP_TEST_GAIN, index);
        host->initialise ({ sampleRate, 256 });
        EXPECT_EQ (host->getLoadedName(), "Test Gain") << index;
    }

    auto host = makeHost (VEXA_CLAP_TEST_GAIN, 0);
    host->initialise ({ sampleRate, 256 });
    // 1.9 is cut to 1, not rounded to 2, which would pick the plug-in that refuses activation. The
    // loaded name stays the old one until initialise runs again.
    host->setParams ({ { "index", 1.9f } });
    EXPECT_EQ (host->getLoadedName(), "Test Gain");
    host->initialise ({ sampleRate, 256 });
    EXPECT_EQ (host->getLoadedName(), "Test Error");

    // The error status hands the dry input through for that block.
    auto out = process (*host);

    // The mix is 1 here, so no dry share is blended in, and the input can only come from the
    // fallback.
    for (int i = 0; i < out.getNumSamples(); i += 7)
        EXPECT_FLOAT_EQ (out.getSample (1, i), input (1, i));
}

TEST_F (ClapHostTest, FailuresLeaveTheSlotPassingAudioAndSayWhy)
{
    const auto textFile = temp.folder.getChildFile ("fake.clap");
    textFile.replaceWithText ("not a library");
    const auto insideRoot = juce::File (VEXA_CLAP_TEST_GAIN).getSiblingFile ("missing.clap");

    struct Case
    {
        juce::String file;
        int index;
        const char* printed;
    };

    // The cases stop at different stages: opening the file, finding its entry symbol, activating
    // the plug-in and checking the path.
    const Case cases[] = {
        { insideRoot.getFullPathName(), 0, "dlopen failed: " },
        { VEXA_CLAP_TEST_NOENTRY, 0, ": no clap_entry symbol" },
        { VEXA_CLAP_TEST_GAIN, 2, "[clap] activate failed for " },
        // Outside the project root and the CLAP folders: never opened.
        { textFile.getFullPathName(), 0, ": path outside the project and plug-in folders" },
    };

    for (auto& c : cases)
    {
        auto host = makeHost (c.file, c.index, 0.5f);
        ::testing::internal::CaptureStderr();
        host->initialise ({ sampleRate, 512 });
        const auto printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE (printed.find (c.printed), std::string::npos) << printed;
        EXPECT_NE (printed.find (c.file.toStdString()), std::string::npos) << printed;

        // A refused activation comes after a successful load, so the slot counts as loaded though
        // it passes audio unprocessed.
        if (juce::String (c.printed).contains ("activate"))
            EXPECT_TRUE (host->isLoaded());
        else
            EXPECT_NE (printed.find ("[clap] LOAD FAILED "), std::string::npos) << printed;

        auto out = process (*host);

        // Exact equality at mix 0.5 shows that the whole input passes, not just its half-weighted
        // dry share.
        for (int i = 0; i < out.getNumSamples(); i += 7)
            ASSERT_EQ (out.getSample (0, i), input (0, i)) << c.file;

        // A failed load is tried again, and reported again, at every initialise.
        if (! host->isLoaded())
        {
            ::testing::internal::CaptureStderr();
            host->initialise ({ sampleRate, 512 });
            EXPECT_NE (::testing::internal::GetCapturedStderr().find ("LOAD FAILED"), std::string::npos);
        }
    }

    // The shim's own message for a file that is not a library.
    char error[256] = {};
    // Called directly, the shim gets as far as dlopen with the very file the host turned away
    // because of its path.
    EXPECT_EQ (clapShimLoad (textFile.getFullPathName().toRawUTF8(), 0, error, (int)sizeof (error)), nullptr);
    EXPECT_TRUE (juce::String (error).startsWith ("dlopen failed: ")) << error;
    char tiny[8];
    EXPECT_EQ (clapShimLoad ("/no/such/file.clap", 0, tiny, (int)sizeof (tiny)), nullptr);
    // Eight bytes hold seven characters and the terminator, so the message is cut after "dlopen "
    // and still ends properly.
    EXPECT_STREQ (tiny, "dlopen ");
}

TEST_F (ClapHostTest, SmallBlocksActivateWithSixtyFourFramesAndLongBlocksAreSplit)
{
    auto host = makeHost (VEXA_CLAP_TEST_GAIN);
    host->initialise ({ sampleRate, 32 });
    ASSERT_TRUE (host->isActive());
    // The announced 32 frames are raised to 64 for the activation.
    EXPECT_EQ (libraryStats().maximum, 64u);

    // Longer blocks than announced reach the plug-in in pieces of at most 64.
    const auto before = libraryStats().oversized;
    // A block of 1000 frames needs at least 16 pieces: 15 of 64 and one of 40.
    auto out = process (*host, 2, 5000, 1000);
    // Compared with the earlier reading, because the count is never reset.
    EXPECT_EQ (libraryStats().oversized, before);
    EXPECT_LE (libraryStats().largest, 512u); // earlier tests activated with up to 512

    // The right gain of 3 must hold throughout, so a piece skipped, repeated or misplaced at a
    // join would show.
    for (int i = 0; i < out.getNumSamples(); i += 13)
        EXPECT_NEAR (out.getSample (1, i), 3.0f * input (1, i), 1.0e-6f) << i;
}

TEST_F (ClapHostTest, AnEmptyFileLoadsNothingQuietly)
{
    auto host = makeHost ({});
    ::testing::internal::CaptureStderr();
    host->initialise ({ sampleRate, 512 });
    // Having no file is a valid state, unlike a failed load, which prints its reason.
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE (host->isLoaded());
    // The shim's load returns null on failure, and these calls accept that null: an empty name, a
    // refused activation and a destroy that does nothing.
    EXPECT_STREQ (clapShimName (nullptr), "");
    EXPECT_FALSE (clapShimActivate (nullptr, sampleRate, 64));
    clapShimDestroy (nullptr);
}

} // namespace vexadaw::owntest
