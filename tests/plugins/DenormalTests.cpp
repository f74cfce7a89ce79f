// Denormal flags on every thread that runs DSP: tails that decay into the
// denormal range must render to the same bits whatever thread runs them.

#include "PluginTestSupport.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <atomic>

using namespace vexadaw;
using namespace vexadaw::engine;
using namespace vexadaw::plugintest;

namespace
{
/** Records whether flush-to-zero and denormals-are-zero were set on the
    thread of every call to applyToBuffer. */
struct FlagProbe : Plugin
{
    static constexpr const char* xmlTypeName = "testFlagProbe";
    // Static, so the probes on all twelve tracks add to the same two counters; atomic, because
    // several render threads may increment them at once.
    static inline std::atomic<int> calls{ 0 }, callsWithoutFlags{ 0 };

    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Flag probe"; }
    void initialise (const PluginInitialisationInfo&) override {}

    void applyToBuffer (const PluginRenderContext&) override
    {
        ++calls;
#if defined(__SSE__) || defined(__x86_64__)
        // Bit 15 (0x8000) of the SSE control register is flush-to-zero and bit 6 (0x0040) is
        // denormals-are-zero. The comparison with the whole mask needs both: a register with
        // 0x8000 alone counts as a call without flags.
        constexpr unsigned int ftzAndDaz = 0x8040;
        if ((_mm_getcsr() & ftzAndDaz) != ftzAndDaz)
            ++callsWithoutFlags;
#endif
    }
};
} // namespace

// On builds without SSE the flag counter stays at 0, so there the call count alone is tested.
TEST (DenormalFlags, EveryTrackRunsWithFlushToZeroOnEveryThread)
{
    auto engine = makeEngine();
    engine->getPluginManager().registerBuiltInType<FlagProbe>();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    edit->ensureNumberOfAudioTracks (12);
    for (auto* track : edit->getAudioTracks())
        track->getPluginList().insertPlugin (edit->createNewPlugin (FlagProbe::xmlTypeName), 0);

    // The counters outlive a render, so they are cleared before the one that is measured.
    FlagProbe::calls = 0;
    FlagProbe::callsWithoutFlags = 0;
    Renderer::Parameters p (*edit);
    p.time = { 0.0, 2.0 };
    p.tracksToDo = Renderer::allTracks (*edit);
    p.numThreads = 8;
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (Renderer::renderToBuffer (p, out));
    // More than 100 calls per track on average must have happened, or the zero below would mean
    // nothing.
    EXPECT_GT (FlagProbe::calls.load(), 12 * 100);
    EXPECT_EQ (FlagProbe::callsWithoutFlags.load(), 0);
}

TEST (DenormalFlags, DecayingDrumTailsRenderTheSameOnOneOrEightThreads)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    const char* voices[] = { "kick_gabber", "timpani", "clap_909", "clave" };
    edit->ensureNumberOfAudioTracks (8);
    // Each of the four voices sits on two tracks at different pitches: track 0 and track 4 both
    // play kick_gabber, with first notes 48 and 52.
    for (int t = 0; t < 8; ++t)
    {
        auto* track = edit->getAudioTracks()[t];
        insertFaust<FaustInstrumentPlugin> (*track, voices[t % 4]);
        // One hit held into its tail, then retriggers after long silences.
        addNotes (*track, { { 48 + t, 0.0, 6.0 }, { 50 + t, 7.0, 0.25 }, { 45 + t, 11.0, 0.5 } }, 16.0);
    }

    auto render = [&] (int threads)
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 8.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.numThreads = threads;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    };
    const auto one = render (1);
    const auto eight = render (8);
    // Two silent renders would also be identical, so the reference must hold sound.
    ASSERT_GT (rms (one, 0, 0, one.getNumSamples()), 1.0e-4);
    EXPECT_TRUE (identical (one, eight));
}
