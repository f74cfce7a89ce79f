#include "EngineTestSupport.h"
#include "LivePlayback.h"
#include "engine/playback/TrackWorkers.h"
#include "engine/util/AsymmetricFence.h"
#include "engine/util/BlockOps.h"
#include "engine/util/GainRamp.h"
#include "engine/util/LargePageBlock.h"
#include "engine/util/OrderedSum.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr double sr = 44100.0;

/** Delays its input by `delaySamples` and reports that latency only once it
    has been initialised, like a plug-in that learns it when prepared.
    Counts its initialisations. */
struct LateLatencyDelay : Plugin
{
    static constexpr const char* xmlTypeName = "testLateDelay";
    static constexpr int delaySamples = 100;
    static inline std::atomic<int> initialisations{ 0 };

    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Late delay"; }
    double getLatencySeconds() override { return isInitialised() ? delaySamples / getSampleRate() : 0.0; }

    void initialise (const PluginInitialisationInfo& info) override
    {
        ++initialisations;
        line.prepare (delaySamples, info.blockSizeSamples);
    }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        line.process (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
    }

    DelayLine line;
};

/** An effect that holds every block for at least `clocksPerBlock` ticks of
    the player's clock, leaving the sound alone: work whose time is known. */
struct ClockHolder : Plugin
{
    static constexpr const char* xmlTypeName = "testClockHolder";
    static constexpr juce::int64 clocksPerBlock = 20'000;

    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Clock holder"; }
    void initialise (const PluginInitialisationInfo&) override {}

    void applyToBuffer (const PluginRenderContext&) override
    {
        const auto start = PlaybackPlan::readPluginClock();

        while (PlaybackPlan::readPluginClock() - start < clocksPerBlock)
        {
        }
    }
};

std::unique_ptr<Engine> makeTestEngine()
{
    auto engine = makeEngine();
    engine->getPluginManager().registerBuiltInType<LateLatencyDelay>();
    engine->getPluginManager().registerBuiltInType<ClockHolder>();
    return engine;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

} // namespace

//==============================================================================
// A render's chunk storage: zero-filled, whole, starting on a 2 MB boundary
// where it is mapped on its own (so huge pages can back it), and moved
// without copying or freeing twice.
TEST (LargePageBlock, IsZeroFilledWritableAlignedAndMovable)
{
    for (const size_t bytes : { (size_t)1, (size_t)4096, (size_t)3 << 20, ((size_t)16 << 20) + 12 })
    {
        LargePageBlock block (bytes);
        ASSERT_NE (block.getData(), nullptr) << bytes;
        ASSERT_GE (block.getSize(), bytes);
#if JUCE_LINUX
        EXPECT_EQ ((std::uintptr_t)block.getData() % ((std::uintptr_t)2 << 20), 0u) << bytes;
#endif
        auto* data = static_cast<unsigned char*> (block.getData());
        size_t nonZero = 0;

        for (size_t i = 0; i < bytes; i += 511)
            nonZero += data[i] != 0;

        EXPECT_EQ (nonZero + (data[bytes - 1] != 0), 0u) << bytes;
        std::memset (data, 0x5a, bytes);

        LargePageBlock moved (std::move (block));
        EXPECT_EQ (block.getData(), nullptr);
        EXPECT_EQ (moved.getData(), data);
        EXPECT_EQ (static_cast<unsigned char*> (moved.getData())[bytes - 1], 0x5a);

        LargePageBlock other (4096);
        other = std::move (moved);
        EXPECT_EQ (other.getData(), data);
    }

    EXPECT_EQ (LargePageBlock (0).getData(), nullptr);
}

//==============================================================================
// A delay line delays exactly, whether its blocks are silent (cleared, which
// a line holding only silence passes without writing) or sounding, mono or
// stereo, with or without kept history; a line taking over another's state
// goes on with the other's samples, silent or not, and a cleared line is
// silent again.
TEST (DelayLine, DelaysExactlyThroughSilenceAndSoundAndHandsOverWhatItHolds)
{
    struct Case
    {
        int delay, history, channels;
    };

    const Case cases[] = { { 0, 0, 2 }, { 3, 0, 2 }, { 700, 0, 2 }, { 0, 30000, 2 }, { 5, 30000, 2 }, { 700, 0, 1 } };
    constexpr int block = 64, blocks = 60;
    // Which blocks sound: silence first, sound, a long silence (longer than
    // the shorter lines), sound again, silence to the end.
    const auto sounds = [] (int b) { return (b >= 3 && b < 9) || (b >= 30 && b < 33); };
    // Blocks written with negative zeros (a silent instrument's sign): a line
    // that delays gives those very bits back.
    const auto negativeZeros = [] (int b) { return b >= 12 && b < 15; };
    const auto input = [] (int ch, juce::int64 t) { return std::sin (0.01f * (float)t + (float)ch) * 0.5f; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("delay " + std::to_string (c.delay) + ", history " + std::to_string (c.history) + ", channels " +
                      std::to_string (c.channels));
        DelayLine line, takenOver;
        line.prepare (c.delay, block, c.history);
        takenOver.prepare (c.delay, block, c.history);
        juce::AudioBuffer<float> buffer (c.channels, block);

        for (int b = 0; b < blocks; ++b)
        {
            // Half way, a second line of the same shape takes over.
            auto& running = b < blocks / 2 ? line : takenOver;

            if (b == blocks / 2)
                EXPECT_TRUE (takenOver.copyStateFrom (line));

            buffer.clear();

            if (sounds (b) || negativeZeros (b))
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, sounds (b) ? input (ch, (juce::int64)b * block + i) : -0.0f);

            running.process (buffer, 0, block);
            // A line with nothing to keep leaves the buffer alone; any other
            // writes it, silent or not.
            EXPECT_EQ (buffer.hasBeenCleared(), c.delay == 0 && c.history == 0 && ! sounds (b) && ! negativeZeros (b))
                << "block " << b;

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const auto t = (juce::int64)b * block + i - c.delay;
                    const int from = t >= 0 ? (int)(t / block) : -1;
                    const float expected =
                        from >= 0 && sounds (from) ? input (ch, t) : (from >= 0 && negativeZeros (from) ? -0.0f : 0.0f);
                    const float got = buffer.getSample (ch, i);
                    ASSERT_EQ (std::memcmp (&got, &expected, sizeof got), 0)
                        << "block " << b << ", sample " << i << ": " << got << " for " << expected;
                }
        }

        // Cleared, it gives back silence at once, however recent its sound.
        buffer.clear();

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f);

        takenOver.process (buffer, 0, block);
        takenOver.clear();
        buffer.clear();
        takenOver.process (buffer, 0, block);
        EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
    }
}

//==============================================================================
// The mix sums track blocks in one pass; it must give the bits of one
// juce::AudioBuffer::addFrom after another, signed zeros and all, so renders
// stay identical to the sums they replaced. A block given gains must sum as
// if juce::AudioBuffer::applyGain had scaled it first (a track's volume left
// to the mix).
TEST (OrderedSum, GivesTheBitsOfAddFromInTurn)
{
    struct Case
    {
        int blocks, samples;
        bool destCleared;
        float leftGain = 1.0f, rightGain = 1.0f;
    };

    // Blocks past one batch of 32, lengths off the 64-, 32- and 16-sample tiles, a
    // destination holding audio already, and nothing to add; then gains:
    // 0 (silence, whose zeros are positive even where the block's were
    // negative), a plain gain, and 1 beside 0.
    const Case cases[] = { { 1, 64, true },
                           { 8, 64, true },
                           { 33, 70, true },
                           { 5, 7, true },
                           { 3, 64, false },
                           { 40, 13, false },
                           { 0, 64, true },
                           { 0, 64, false },
                           { 1, 64, true, 0.0f, 0.0f },
                           { 1, 64, false, 0.0f, 0.0f },
                           { 8, 64, true, 0.7071f, 0.35f },
                           { 33, 70, false, 0.0f, 1.0f },
                           { 5, 7, true, 1.0f, 0.0f },
                           { 40, 13, false, 1.9953f, 0.5f },
                           { 3, 50, true, 0.5f, 1.0f },
                           { 9, 150, false, 0.7071f, 1.0f } };
    juce::Random random (7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("blocks " + std::to_string (c.blocks) + ", samples " + std::to_string (c.samples) +
                      (c.destCleared ? ", cleared" : ", holding audio") + ", gains " + std::to_string (c.leftGain) +
                      " " + std::to_string (c.rightGain));
        std::vector<juce::AudioBuffer<float>> blocks;

        for (int b = 0; b < c.blocks; ++b)
        {
            juce::AudioBuffer<float> block (2, c.samples + 3);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    // Every few samples a negative zero, which 0 + x would turn positive.
                    const int pick = random.nextInt (5);
                    block.setSample (ch, i, pick == 0 ? -0.0f : random.nextFloat() * 2.0f - 1.0f);
                }

            blocks.push_back (std::move (block));
        }

        juce::AudioBuffer<float> expected (2, c.samples), summed (2, c.samples), onCleared (2, c.samples);
        onCleared.clear();

        for (auto* dest : { &expected, &summed })
        {
            dest->clear();

            if (! c.destCleared)
                for (int i = 0; i < c.samples; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        dest->setSample (ch, i, i % 3 == 0 ? -0.0f : 0.25f * (float)i);
        }

        for (auto& block : blocks)
        {
            juce::AudioBuffer<float> scaled (block);
            scaled.applyGain (0, 3, c.samples, c.leftGain);
            scaled.applyGain (1, 3, c.samples, c.rightGain);

            for (int ch = 0; ch < 2; ++ch)
            {
                expected.addFrom (ch, 0, scaled, ch, 3, c.samples);
                onCleared.addFrom (ch, 0, scaled, ch, 3, c.samples);
            }
        }

        // The eight-lane path where the processor has it, and the four-lane one.
        const bool hasAvx = OrderedSum::useAvx();
        const juce::AudioBuffer<float> start (summed);

        for (const bool avx : { hasAvx, false })
        {
            SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
            OrderedSum::useAvx() = avx;
            summed.makeCopyOf (start);

            {
                OrderedSum sum (summed, c.samples);

                for (auto& block : blocks)
                    sum.add (block, 3, c.leftGain, c.rightGain);
            }

            EXPECT_TRUE (identical (summed, expected));
            EXPECT_EQ (summed.hasBeenCleared(), expected.hasBeenCleared());

            // Replacing, whatever the buffer held: the bits and the flag of
            // the sum onto a cleared buffer.
            summed.makeCopyOf (start);

            {
                OrderedSum sum (summed, c.samples, true);

                for (auto& block : blocks)
                    sum.add (block, 3, c.leftGain, c.rightGain);
            }

            OrderedSum::useAvx() = hasAvx;
            EXPECT_TRUE (identical (summed, onCleared));
            EXPECT_EQ (summed.hasBeenCleared(), onCleared.hasBeenCleared());
        }
    }
}

// A send into its bus and a return into its track go through
// blockops::addFrom: it must leave what juce::AudioBuffer::addFrom leaves,
// bit for bit (negative zeros included) and with the same cleared flag, in
// eight lanes and in four, at lengths off the vector width.
TEST (BlockOps, AddFromGivesTheBitsAndFlagOfTheBuffersOwn)
{
    juce::Random random (11);
    const bool hasAvx = OrderedSum::useAvx();

    for (const int n : { 1, 7, 64, 67 })
        for (const float gain : { 1.0f, 0.0f, 0.7071f, -1.5f })
            for (const bool destCleared : { true, false })
            {
                SCOPED_TRACE ("samples " + std::to_string (n) + ", gain " + std::to_string (gain) +
                              (destCleared ? ", cleared" : ", holding audio"));
                std::vector<float> source ((size_t)n + 5);

                for (auto& x : source)
                    x = random.nextInt (4) == 0 ? -0.0f : random.nextFloat() * 2.0f - 1.0f;

                juce::AudioBuffer<float> expected (2, n + 5);
                expected.clear();

                if (! destCleared)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n + 5; ++i)
                            expected.setSample (ch, i, i % 3 == 0 ? -0.0f : 0.125f * (float)(i - ch));

                const juce::AudioBuffer<float> start (expected);

                // Both channels in turn, as a send adds a block: the second
                // finds the buffer no longer cleared.
                for (int ch = 0; ch < 2; ++ch)
                    expected.addFrom (ch, 2, source.data() + ch, n, gain);

                for (const bool avx : { hasAvx, false })
                {
                    SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
                    juce::AudioBuffer<float> added;
                    added.makeCopyOf (start);
                    OrderedSum::useAvx() = avx;

                    for (int ch = 0; ch < 2; ++ch)
                        blockops::addFrom (added, ch, 2, source.data() + ch, n, gain);

                    OrderedSum::useAvx() = hasAvx;
                    EXPECT_TRUE (identical (added, expected));
                    EXPECT_EQ (added.hasBeenCleared(), expected.hasBeenCleared());
                }
            }
}

TEST (BlockOps, CopyOntoZerosGivesTheBitsOfAddingToAClearedChannel)
{
    // What a send leaves in the second channel of its cleared buffer, written
    // without reading (or clearing) what the buffer held: -0 comes out as 0.
    juce::Random random (12);
    const bool hasAvx = OrderedSum::useAvx();

    for (const int n : { 1, 7, 64, 67 })
        for (const float gain : { 1.0f, 0.7071f, -1.5f })
        {
            SCOPED_TRACE ("samples " + std::to_string (n) + ", gain " + std::to_string (gain));
            std::vector<float> source ((size_t)n);

            for (auto& x : source)
                x = random.nextInt (3) == 0 ? -0.0f : random.nextFloat() * 2.0f - 1.0f;

            juce::AudioBuffer<float> expected (2, n);
            expected.clear();
            expected.addFrom (0, 0, source.data(), n, gain);
            expected.addFrom (1, 0, source.data(), n, gain);

            for (const bool avx : { hasAvx, false })
            {
                SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
                std::vector<float> written ((size_t)n, -0.5f);
                OrderedSum::useAvx() = avx;
                blockops::copyOntoZeros (written.data(), source.data(), gain, n);
                OrderedSum::useAvx() = hasAvx;
                EXPECT_EQ (std::memcmp (written.data(), expected.getReadPointer (1), sizeof (float) * (size_t)n), 0);
            }
        }
}

TEST (HeldGains, ThePlayerWritesHeldSendsWithTheBitsOfTheSendsOwnProcessing)
{
    // Sends at unity, at a gain, at silence, bypassed, to a bus no return
    // reads and one whose level moves during playback; blocks of 100 frames
    // over a length that leaves a short one; a live plan (fades kept) and a
    // render. The player writing held sends itself must change no bit.
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (7);
    auto tracks = edit->getAudioTracks();
    const float levelsDb[] = { 0.0f, -6.0f, -100.0f, 3.0f, -9.0f, -2.0f };
    std::vector<AuxSendPlugin*> sends;

    for (int t = 0; t < 6; ++t)
    {
        addTone (*tracks[t], { { 48 + 5 * t, 0.25 * t, 1.5 }, { 60 + t, 2.0, 0.75 } }, 4.0, t % 4, 0.3f);
        auto send = edit->createNewPlugin ("auxsend");
        auto* aux = dynamic_cast<AuxSendPlugin*> (send.get());
        aux->setBusNumber (t == 4 ? 2 : 1);
        aux->setGainDb (levelsDb[t]);
        tracks[t]->getPluginList().insertPlugin (send, 1);
        sends.push_back (aux);
    }

    sends[3]->setEnabled (false);
    auto ret = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    tracks[6]->getPluginList().insertPlugin (ret, 0);
    tracks[6]->getVolumePlugin()->setVolumeDb (-3.0f);
    edit->getMasterVolumePlugin()->setVolumeDb (-1.5f);

    constexpr int blockSize = 100, length = 44'100 * 3 + 37;
    const bool writes = EditPlayer::writesHeldSends();

    for (const bool rendering : { true, false })
    {
        SCOPED_TRACE (rendering ? "render" : "live plan");

        auto play = [&] (bool playerWrites)
        {
            sends[5]->setGainDb (-2.0f);
            PlanOptions options;
            options.isRendering = rendering;
            options.blockSize = blockSize;
            auto plan = PlaybackPlan::compile (*edit, options);
            plan->initialisePlugins (true);
            EditPlayer::writesHeldSends() = playerWrites;
            juce::AudioBuffer<float> out (2, length);
            {
                EditPlayer player;
                player.setPlan (plan);

                for (int done = 0; done < length; done += blockSize)
                {
                    if (done == 300 * blockSize)
                        sends[5]->setGainDb (-20.0f);

                    player.process (out, done, juce::jmin (blockSize, length - done), done, true);
                }
            }
            EditPlayer::writesHeldSends() = writes;
            plan->deinitialisePlugins();
            return out;
        };

        const auto bySends = play (false);
        ASSERT_GT (bySends.getMagnitude (0, 0, length), 0.05f);
        EXPECT_TRUE (identical (bySends, play (true)));
    }
}

TEST (HeldGains, TheMasterAtAHeldGainIsScaledExactlyAndFollowsAMove)
{
    // While its gain holds, the player scales the master at the master
    // volume's gain itself: sample for sample the unity render times that
    // gain, until a move, which ramps over one block and then holds.
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    addTone (*edit->getAudioTracks()[0], { { 57, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::saw, 0.3f);
    addTone (*edit->getAudioTracks()[1], { { 64, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);
    constexpr int block = 512;

    LivePlayback unity (*edit);
    unity.run (60);

    auto* master = edit->getMasterVolumePlugin().get();
    master->setVolumeDb (-6.0f);
    const float gain = volumeFaderPositionToGain (master->getSliderPos());
    LivePlayback quieter (*edit);
    quieter.run (30);
    master->setVolumeDb (0.0f);
    quieter.run (30);

    ASSERT_GT (unity.recorded.getMagnitude (0, 0, 60 * block), 0.1f);
    ASSERT_LT (gain, 0.9f);

    const auto scaledBy = [&] (int firstBlock, int endBlock, float g)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = firstBlock * block; i < endBlock * block; ++i)
                if (quieter.recorded.getSample (ch, i) != unity.recorded.getSample (ch, i) * g)
                    return false;

        return true;
    };

    EXPECT_TRUE (scaledBy (0, 30, gain));
    EXPECT_FALSE (scaledBy (30, 31, 1.0f)) << "the block after the move ramps";
    EXPECT_TRUE (scaledBy (31, 60, 1.0f));
}

//==============================================================================
// The store-buffer litmus test: each thread stores its flag, passes its half
// of the fence and loads the other's. Without a fence on both sides a
// processor may let each load pass its own store, and both threads read 0:
// the hazard-pointer handshake of a Faust host would then free an instance
// a block is about to run. With light() on one side and heavy() on the other
// that outcome must never happen.
TEST (AsymmetricFence, NoRoundSeesNeitherStore)
{
    constexpr int rounds = 50000;
    std::vector<std::atomic<int>> lightFlags (rounds), heavyFlags (rounds);
    std::vector<int> lightSaw (rounds, -1), heavySaw (rounds, -1);
    std::atomic<int> lightArrived{ 0 }, heavyArrived{ 0 };

    // Both threads meet before every round, so that their stores race.
    auto meet = [] (std::atomic<int>& mine, const std::atomic<int>& theirs, int round)
    {
        mine.store (round + 1, std::memory_order_release);

        while (theirs.load (std::memory_order_acquire) <= round)
        {
        }
    };

    std::thread heavySide (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                meet (heavyArrived, lightArrived, i);
                heavyFlags[(size_t)i].store (1, std::memory_order_relaxed);
                AsymmetricFence::heavy();
                heavySaw[(size_t)i] = lightFlags[(size_t)i].load (std::memory_order_relaxed);
            }
        });

    for (int i = 0; i < rounds; ++i)
    {
        meet (lightArrived, heavyArrived, i);
        lightFlags[(size_t)i].store (1, std::memory_order_relaxed);
        AsymmetricFence::light();
        lightSaw[(size_t)i] = heavyFlags[(size_t)i].load (std::memory_order_relaxed);
    }

    heavySide.join();
    int neither = 0;

    for (int i = 0; i < rounds; ++i)
        neither += lightSaw[(size_t)i] == 0 && heavySaw[(size_t)i] == 0 ? 1 : 0;

    EXPECT_EQ (neither, 0) << (AsymmetricFence::isSplit() ? "split fence" : "full fences");
}

//==============================================================================
TEST (PlanSwap, RemovedNotesEndAtTheSwapAndTheRestSoundsOnUntouched)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    addTone (*edit->getAudioTracks()[0], { { 60, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);
    addTone (*edit->getAudioTracks()[1], { { 67, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::saw, 0.3f);

    // Reference: the first track alone, no swap.
    edit->getAudioTracks()[1]->setMute (true);
    juce::AudioBuffer<float> firstAlone;
    {
        LivePlayback live (*edit);
        live.run (60);
        firstAlone = live.recorded;
    }
    edit->getAudioTracks()[1]->setMute (false);

    // Both play; at block 20 the second track's clip goes and the plan is swapped.
    LivePlayback live (*edit);
    live.run (20);
    EXPECT_GT (std::abs (live.recorded.getSample (0, 19 * 512 + 100) - firstAlone.getSample (0, 19 * 512 + 100)), 0.01f)
        << "the second track sounds before the swap";

    auto* second = edit->getAudioTracks()[1];
    ASSERT_TRUE (second->removeClip (second->getClips()[0].get()));
    live.swapIn();
    live.run (40);

    juce::AudioBuffer<float> after (2, 40 * 512), expected (2, 40 * 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        after.copyFrom (ch, 0, live.recorded, ch, 20 * 512, 40 * 512);
        expected.copyFrom (ch, 0, firstAlone, ch, 20 * 512, 40 * 512);
    }

    EXPECT_TRUE (identical (after, expected)) << "the removed note stops at the swap; the other never notices";
}

TEST (PlanSwap, AnUnchangedPlanSwappedInMidNoteChangesNoSample)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    addTone (*edit->getAudioTracks()[0], { { 60, 0.0, 3.0 }, { 64, 1.0, 2.0 } }, 10.0, ToneGeneratorPlugin::saw, 0.3f);
    addTone (*edit->getAudioTracks()[1], { { 48, 0.5, 4.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);
    auto latent = edit->createNewPlugin (LateLatencyDelay::xmlTypeName);
    edit->getAudioTracks()[0]->getPluginList().insertPlugin (latent, 1);

    LivePlayback steady (*edit);
    steady.run (100);

    LivePlayback swapped (*edit);

    for (int i = 0; i < 10; ++i)
    {
        swapped.run (10);
        swapped.swapIn();
    }

    EXPECT_TRUE (identical (steady.recorded, swapped.recorded));
    EXPECT_GT (rms (steady.recorded, 0), 0.05);
}

TEST (PlanSwap, ALatentPluginInsertedWhilePlayingLeavesTheOtherPathsSounding)
{
    // The second track's path keeps its latency; only its compensation
    // grows. It glides to the new delay from what it played, so the mix never
    // goes silent while the first track's new plug-in fills its line.
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    addTone (*edit->getAudioTracks()[0], { { 60, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);
    addTone (*edit->getAudioTracks()[1], { { 67, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);

    LivePlayback live (*edit);
    live.run (20);
    edit->getAudioTracks()[0]->getPluginList().insertPlugin (edit->createNewPlugin (LateLatencyDelay::xmlTypeName), 1);
    live.swapIn();
    live.run (20);

    int longest = 0, run = 0;

    for (int i = 10 * 512; i < 40 * 512; ++i)
    {
        run = std::abs (live.recorded.getSample (0, i)) < 1.0e-6f ? run + 1 : 0;
        longest = juce::jmax (longest, run);
    }

    EXPECT_LT (longest, 8) << "samples of silence in the mix";

    // No step at the swap beyond what the unchanged track's glide and the
    // new plug-in's empty line make: at most the first track's own swing.
    float before = 0.0f, across = 0.0f;

    for (int i = 1; i < 20 * 512; ++i)
        before = juce::jmax (before, std::abs (live.recorded.getSample (0, i) - live.recorded.getSample (0, i - 1)));

    for (int i = 20 * 512; i < 40 * 512; ++i)
        across = juce::jmax (across, std::abs (live.recorded.getSample (0, i) - live.recorded.getSample (0, i - 1)));

    EXPECT_LE (across, before + 0.3f);
}

TEST (Transport, AStoppedTransportNeitherRetriggersNorHoldsNotes)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    addTone (*edit->getAudioTracks()[0], { { 69, 0.0, 4.0 } }, 10.0, ToneGeneratorPlugin::square, 0.5f);

    LivePlayback live (*edit);
    live.run (4, false); // stopped at the note's start
    EXPECT_EQ (live.recorded.getMagnitude (0, live.recorded.getNumSamples()), 0.0f);

    live.run (4, true);
    EXPECT_GT (live.block.getMagnitude (0, 0, 512), 0.4f);

    live.run (1, false); // stopping ends the sounding note at once
    EXPECT_EQ (live.block.getMagnitude (0, 0, 512), 0.0f);
    live.run (3, false);
    EXPECT_EQ (live.block.getMagnitude (0, 0, 512), 0.0f);

    live.run (1, true); // playing on from the same place restarts nothing that began earlier
    EXPECT_EQ (live.block.getMagnitude (0, 0, 512), 0.0f);
}

//==============================================================================
TEST (EditTree, UndoAndRedoOfNotesClipsPluginsAndTracksChangeWhatRenders)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto& um = edit->getUndoManager();
    edit->ensureNumberOfAudioTracks (2); // the second stays silent, so a render has a track when the first goes
    auto* track = edit->getAudioTracks()[0];
    addTone (*track, {}, 4.0, ToneGeneratorPlugin::square, 0.5f);
    auto clip = dynamic_cast<MidiClip*> (track->getClips()[0].get());

    const TimeRange range{ 0.0, 1.0 };
    auto level = [&] { return rms (renderEdit (*edit, range), 0); };
    EXPECT_EQ (level(), 0.0);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool soundsAfterwards;
    };

    um.beginNewTransaction();
    ASSERT_TRUE (clip->getSequence().addNote (69, 0.0, 2.0, 127, 0, &um));
    EXPECT_GT (level(), 0.1);
    um.undo();
    EXPECT_EQ (clip->getSequence().getNumNotes(), 0) << "the note list reads the tree";
    EXPECT_EQ (level(), 0.0);
    um.redo();
    EXPECT_EQ (clip->getSequence().getNumNotes(), 1);
    EXPECT_GT (level(), 0.1);

    const Step steps[] = {
        { "move the note past the range", [&] { clip->getSequence().moveNote (0, 4.0, 69, &um); }, false },
        { "remove the note", [&] { clip->getSequence().removeNote (0, &um); }, false },
        { "remove the clip",
          [&] { edit->getAudioTracks()[0]->removeClip (edit->getAudioTracks()[0]->getClips()[0].get(), &um); }, false },
        { "remove the tone generator",
          [&] {
              edit->getAudioTracks()[0]->getPluginList().removePlugin (
                  edit->getAudioTracks()[0]->getPluginList()[0].get(), &um);
          },
          false },
        { "move the tone generator after the volume",
          [&]
          {
              edit->getAudioTracks()[0]->getPluginList().movePlugin (
                  edit->getAudioTracks()[0]->getPluginList()[0].get(), 1, &um);
          },
          true },
        { "delete the track", [&] { edit->deleteTrack (edit->getAudioTracks()[0], &um); }, false },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        um.beginNewTransaction();
        step.change();
        EXPECT_EQ (level() > 0.1, step.soundsAfterwards);
        ASSERT_TRUE (um.undo());
        EXPECT_GT (level(), 0.1) << "undo brings it back";
        ASSERT_TRUE (um.redo());
        EXPECT_EQ (level() > 0.1, step.soundsAfterwards) << "redo";
        ASSERT_TRUE (um.undo());
        clip = dynamic_cast<MidiClip*> (edit->getAudioTracks()[0]->getClips()[0].get());
    }

    // The track that undo brought back has its old identity.
    const auto id = edit->getAudioTracks()[0]->getItemID();
    EXPECT_GT (id, 0);
    um.beginNewTransaction();
    edit->deleteTrack (edit->getAudioTracks()[0], &um);
    EXPECT_EQ (edit->findTrackByItemID (id), nullptr);
    um.undo();
    EXPECT_NE (edit->findTrackByItemID (id), nullptr);
}

TEST (EditTree, TracksClipsAndPluginsMoveAndRefuseStrangers)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto other = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (3);
    other->ensureNumberOfAudioTracks (1);
    auto tracks = edit->getAudioTracks();

    for (int i = 0; i < 3; ++i)
        tracks[i]->setName (juce::String (i));

    EXPECT_TRUE (edit->moveTrack (tracks[0], 2));
    juce::StringArray names;
    for (auto* t : edit->getAudioTracks())
        names.add (t->getName());
    EXPECT_EQ (names, juce::StringArray ({ "1", "2", "0" }));
    EXPECT_FALSE (edit->moveTrack (other->getAudioTracks()[0], 0));

    auto clip = tracks[1]->insertMIDIClip ("c", 0.0, 1.0);
    clip->getSequence().addNote (60, 0.0, 1.0, 100);
    auto moved = tracks[1]->moveClipToTrack (clip.get(), *tracks[2]);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (tracks[1]->getClips().size(), 0);
    ASSERT_EQ (tracks[2]->getClips().size(), 1);
    EXPECT_EQ (dynamic_cast<MidiClip*> (moved.get())->getSequence().getNumNotes(), 1);
    EXPECT_EQ (moved->getItemID(), clip->getItemID());
    EXPECT_EQ (tracks[2]->moveClipToTrack (moved.get(), *other->getAudioTracks()[0]), nullptr);

    auto& list = tracks[0]->getPluginList();
    EXPECT_FALSE (list.movePlugin (other->getAudioTracks()[0]->getPluginList()[0].get(), 0));
    EXPECT_FALSE (clip->getSequence().removeNote (5));
    EXPECT_FALSE (clip->getSequence().moveNote (0, std::nan (""), 60));
    EXPECT_FALSE (clip->getSequence().moveNote (0, 1.0, 128));
}

TEST (EditTree, ChangesArriveAsOneSignalAndRecompileThePlayersPlan)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    addTone (*edit->getAudioTracks()[0], { { 69, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::square, 0.5f);
    edit->dispatchPendingEditChange();

    EditPlayer player;
    PlanUpdater updater (*edit, player, {});
    juce::AudioBuffer<float> block (2, 512);
    player.process (block, 0, 512, 0, true);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.4f);

    auto* track = edit->getAudioTracks()[0];
    track->setName ("a");
    track->setName ("b");
    track->setMute (true);
    EXPECT_EQ (updater.getNumUpdates(), 1) << "the signal is asynchronous";
    edit->dispatchPendingEditChange();
    EXPECT_EQ (updater.getNumUpdates(), 2) << "three changes, one signal";
    edit->dispatchPendingEditChange();
    EXPECT_EQ (updater.getNumUpdates(), 2);

    player.process (block, 0, 512, 512, true);
    EXPECT_EQ (block.getMagnitude (0, 256, 256), 0.0f); // the mute's fade is over by then
    player.collectGarbage();
}

//==============================================================================
namespace
{
struct LatencyFixture : ::testing::Test
{
    std::unique_ptr<Engine> engine = makeTestEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    AudioTrack& track (int i)
    {
        edit->ensureNumberOfAudioTracks (i + 1);
        return *edit->getAudioTracks()[i];
    }

    Plugin::Ptr addDelay (PluginList& list, int index)
    {
        auto p = edit->createNewPlugin (LateLatencyDelay::xmlTypeName);
        list.insertPlugin (p, index);
        return p;
    }

    void addSend (AudioTrack& t, int bus, int index)
    {
        auto p = edit->createNewPlugin ("auxsend");
        dynamic_cast<AuxSendPlugin*> (p.get())->setBusNumber (bus);
        t.getPluginList().insertPlugin (p, index);
    }

    void addReturn (AudioTrack& t, int bus)
    {
        auto p = edit->createNewPlugin ("auxreturn");
        dynamic_cast<AuxReturnPlugin*> (p.get())->setBusNumber (bus);
        t.getPluginList().insertPlugin (p, 0);
    }
};
} // namespace

TEST_F (LatencyFixture, LatencyKnownOnlyAfterPreparingIsStillCompensated)
{
    addTone (track (0), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.5f);
    addTone (track (1), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.25f);
    auto delay = addDelay (track (0).getPluginList(), 1);

    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "running");
        delay->setEnabled (! bypassed);
        const auto out = renderEdit (*edit, { 0.0, 1.0 });
        EXPECT_EQ (onsetSample (out, 0), 22050) << "the output starts at edit time zero";
        EXPECT_FLOAT_EQ (out.getSample (0, 22050), 0.75f) << "both tracks on the same sample";
        EXPECT_EQ (out.getNumSamples(), 44100);
    }

    EXPECT_EQ (delay->isInitialised(), false) << "renders never prepare the live edit's plug-ins";
}

TEST_F (LatencyFixture, SendsBusesAndTheMasterChainAreCompensated)
{
    // Track 0: tone -> delay -> send to bus 1 (after the delay); track 1: tone -> send to bus 1;
    // track 2 returns bus 1; the master chain holds a delay too.
    addTone (track (0), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.5f);
    addTone (track (1), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.25f);
    addDelay (track (0).getPluginList(), 1);
    addSend (track (0), 1, 2);
    addSend (track (1), 1, 1);
    addReturn (track (2), 1);
    track (0).getVolumePlugin()->setVolumeDb (-100.0f);
    track (1).getVolumePlugin()->setVolumeDb (-100.0f);
    addDelay (edit->getMasterPluginList(), 0);

    const auto out = renderEdit (*edit, { 0.0, 1.0 });
    EXPECT_EQ (onsetSample (out, 0), 22050);
    EXPECT_NEAR (out.getSample (0, 22050), 0.75f, 1.0e-5f) << "both sends reach the bus on the same sample";
    EXPECT_NEAR (out.getSample (0, 22049), 0.0f, 1.0e-6f);
}

TEST_F (LatencyFixture, AnAuxReturnOnTheMasterIsCompensated)
{
    // Track 0 sends to bus 1 before its delay and is silenced after it;
    // track 1 plays directly. The master returns bus 1 behind a delay of its
    // own, so the bus must wait for the track delay and the master delay.
    addTone (track (0), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.5f);
    addTone (track (1), { { 69, 1.0, 1.0 } }, 4.0, ToneGeneratorPlugin::square, 0.25f);
    addSend (track (0), 1, 1);
    addDelay (track (0).getPluginList(), 2);
    track (0).getVolumePlugin()->setVolumeDb (-100.0f);

    for (const bool behindMasterDelay : { false, true })
    {
        SCOPED_TRACE (behindMasterDelay ? "master delay before the return" : "return first in the master chain");
        auto& master = edit->getMasterPluginList();

        while (master.size() > 0)
            master.removePlugin (master.getPlugins().getFirst().get());

        auto ret = edit->createNewPlugin ("auxreturn");
        dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
        master.insertPlugin (ret, 0);

        if (behindMasterDelay)
            addDelay (master, 0);

        for (const int blockSize : { 64, 512 })
        {
            SCOPED_TRACE (blockSize);
            const auto out = renderEdit (*edit, { 0.0, 1.0 }, blockSize);
            EXPECT_EQ (onsetSample (out, 0), 22050);
            EXPECT_NEAR (out.getSample (0, 22050), 0.75f, 1.0e-5f) << "the bus and the tracks meet on one sample";
        }
    }
}

TEST_F (LatencyFixture, RendersNeverPrepareTheLiveEditsPlugins)
{
    addTone (track (0), { { 69, 0.0, 8.0 } }, 10.0, ToneGeneratorPlugin::saw, 0.5f);
    addDelay (track (0).getPluginList(), 1);

    LivePlayback steady (*edit);
    steady.run (40);

    LivePlayback live (*edit);
    live.run (20);
    const int before = LateLatencyDelay::initialisations.load();
    renderEdit (*edit, { 0.0, 1.0 });
    EXPECT_EQ (LateLatencyDelay::initialisations.load(), before + 1) << "only the copy's plug-in was prepared";
    live.run (20);

    EXPECT_TRUE (identical (steady.recorded, live.recorded)) << "live playback did not notice the render";
}

//==============================================================================
TEST (ParallelRender, ThreadCountAndBlockSizeNeverChangeABit)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (10);
    auto tracks = edit->getAudioTracks();
    juce::Random random (7);

    for (int t = 0; t < 8; ++t)
    {
        std::vector<Note> notes;
        auto clip = tracks[t]->insertMIDIClip ("c", 0.0, 4.0);
        auto tone = edit->createNewPlugin (ToneGeneratorPlugin::xmlTypeName);
        tracks[t]->getPluginList().insertPlugin (tone, 0);
        dynamic_cast<ToneGeneratorPlugin*> (tone.get())
            ->oscTypeParam->setParameter ((float)(t % 4), juce::dontSendNotification);

        for (int n = 0; n < 40; ++n)
            clip->getSequence().addNote (40 + random.nextInt (40), random.nextDouble() * 7.0, random.nextDouble() * 0.3,
                                         1 + random.nextInt (127));

        auto send = edit->createNewPlugin ("auxsend");
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1 + t % 2);
        tracks[t]->getPluginList().insertPlugin (send, 1);

        if (t % 3 == 0)
            tracks[t]->getPluginList().insertPlugin (edit->createNewPlugin (LateLatencyDelay::xmlTypeName), 1);

        // Gains other than 1, a hard pan's 0 and silence: one thread leaves a
        // held volume to the mix (where no delay follows it), threads apply it
        // in the track.
        const float volumesDb[] = { -4.5f, 3.0f, 0.0f, -12.0f, -100.0f, 2.0f, -7.0f, -1.5f };
        const float pans[] = { -1.0f, 0.3f, 0.0f, 1.0f, -0.4f, 0.8f, 0.0f, -0.2f };
        tracks[t]->getVolumePlugin()->setVolumeDb (volumesDb[t]);
        tracks[t]->getVolumePlugin()->setPan (pans[t]);
    }

    for (int r = 0; r < 2; ++r)
    {
        auto ret = edit->createNewPlugin ("auxreturn");
        dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1 + r);
        tracks[8 + r]->getPluginList().insertPlugin (ret, 0);
    }

    // A bus only the master returns, behind a latent plug-in of the master chain.
    for (int t : { 1, 6 })
    {
        auto send = edit->createNewPlugin ("auxsend");
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (3);
        tracks[t]->getPluginList().insertPlugin (send, 1);
    }

    auto masterReturn = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (masterReturn.get())->setBusNumber (3);
    edit->getMasterPluginList().insertPlugin (masterReturn, 0);
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin (LateLatencyDelay::xmlTypeName), 0);

    auto render = [&] (int threads, int blockSize)
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 4.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        p.numThreads = threads;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    };

    const auto reference = render (1, 512);
    ASSERT_GT (rms (reference, 0), 0.05);

    for (auto [threads, blockSize] : { std::pair{ 8, 512 }, { 3, 512 }, { 1, 64 }, { 8, 4096 }, { 2, 100 } })
        EXPECT_TRUE (identical (reference, render (threads, blockSize))) << threads << " threads, " << blockSize;
}

TEST (ParallelRender, ASpanOnThreadsEqualsTheSameBlocksOneByOne)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (4);
    auto tracks = edit->getAudioTracks();

    for (int t = 0; t < 3; ++t)
    {
        addTone (*tracks[t], { { 48 + 7 * t, 0.25 * t, 0.5 }, { 60 + t, 1.0, 0.3 } }, 4.0, t, 0.3f);
        auto send = edit->createNewPlugin ("auxsend");
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
        tracks[t]->getPluginList().insertPlugin (send, 1);
    }

    tracks[1]->getPluginList().insertPlugin (edit->createNewPlugin (LateLatencyDelay::xmlTypeName), 1);
    auto ret = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    tracks[3]->getPluginList().insertPlugin (ret, 0);

    PlanOptions options;
    options.isRendering = true;
    options.blockSize = 100;
    auto plan = PlaybackPlan::compile (*edit, options);
    constexpr int length = 60'007, offset = 13;

    // One block at a time on one thread, into a stereo buffer.
    plan->initialisePlugins (true);
    juce::AudioBuffer<float> expected (2, length);
    {
        EditPlayer player;
        player.setPlan (plan);

        for (int done = 0; done < length; done += options.blockSize)
            player.process (expected, done, juce::jmin (options.blockSize, length - done), done, true);
    }

    // One span on four threads, into a wider buffer at an offset, full of leftovers.
    plan->initialisePlugins (true);
    juce::AudioBuffer<float> spanned (4, length + offset);

    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (spanned.getWritePointer (ch), 0.5f, length + offset);

    {
        EditPlayer player;
        player.setNumThreads (4);
        player.setPlan (plan);
        player.process (spanned, offset, length, 0, true);
        EXPECT_EQ (player.getLastPath(), EditPlayer::Path::chunks);
    }

    ASSERT_GT (expected.getMagnitude (0, 0, length), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (expected.getReadPointer (ch), spanned.getReadPointer (ch, offset),
                                sizeof (float) * (size_t)length),
                   0)
            << "channel " << ch;

    EXPECT_EQ (spanned.getMagnitude (2, offset, length), 0.0f) << "further channels are cleared";
    EXPECT_EQ (spanned.getSample (0, offset - 1), 0.5f) << "nothing before the span is touched";
    plan->deinitialisePlugins();
}

TEST (ParallelRender, APlainSongTakesTheChunkPathAndSlotsOrFollowersDoNot)
{
    enum class Extra
    {
        none,
        emptyScenes,
        filledSlot,
        envelopeFollower
    };

    const struct
    {
        Extra extra;
        int threads;
        bool rendering;
        EditPlayer::Path expected;
    } cases[] = {
        { Extra::none, 4, true, EditPlayer::Path::chunks },
        { Extra::emptyScenes, 4, true, EditPlayer::Path::chunks },
        { Extra::none, 1, true, EditPlayer::Path::blocks },
        { Extra::none, 4, false, EditPlayer::Path::blocks },
        { Extra::filledSlot, 4, true, EditPlayer::Path::blocks },
        { Extra::envelopeFollower, 4, true, EditPlayer::Path::blocks },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int)c.extra);
        SCOPED_TRACE (c.threads);
        SCOPED_TRACE (c.rendering);
        auto engine = makeTestEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (3);
        auto tracks = edit->getAudioTracks();

        for (int t = 0; t < 3; ++t)
            addTone (*tracks[t], { { 48 + 5 * t, 0.0, 0.5 } }, 2.0, t, 0.3f);

        if (c.extra == Extra::emptyScenes || c.extra == Extra::filledSlot)
            edit->getLauncher().ensureNumberOfScenes (2);

        if (c.extra == Extra::filledSlot)
            tracks[1]->getClipSlotList().getSlot (0)->insertMIDIClip ("slot", 0.0, 1.0);

        if (c.extra == Extra::envelopeFollower)
        {
            auto follower = tracks[0]->getModifierList().insertEnvelopeFollower();
            ASSERT_TRUE (tracks[1]->getVolumePlugin()->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f));
        }

        PlanOptions options;
        options.isRendering = c.rendering;
        auto plan = PlaybackPlan::compile (*edit, options);
        plan->initialisePlugins (c.rendering);
        juce::AudioBuffer<float> out (2, 16 * plan->blockSize);
        {
            EditPlayer player;
            player.setNumThreads (c.threads);
            EXPECT_EQ (player.getLastPath(), EditPlayer::Path::silent);
            player.setPlan (plan);
            player.process (out, 0, out.getNumSamples(), 0, true);
            EXPECT_EQ (player.getLastPath(), c.expected);
        }
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);
        plan->deinitialisePlugins();
    }
}

TEST (ParallelRender, AChunkedSpanSaysHowBusyItsThreadsWereAndOtherCallsSayNothing)
{
    auto engine = makeTestEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    constexpr int numTracks = 4, threads = 3;
    edit->ensureNumberOfAudioTracks (numTracks);

    for (auto* track : edit->getAudioTracks())
    {
        addTone (*track, { { 60, 0.0, 0.5 } }, 1.0, 0, 0.3f);
        track->getPluginList().insertPlugin (edit->createNewPlugin (ClockHolder::xmlTypeName), 1);
    }

    PlanOptions options;
    options.isRendering = true;
    options.blockSize = 256;
    auto plan = PlaybackPlan::compile (*edit, options);
    plan->initialisePlugins (true);
    constexpr int blocks = 40;
    juce::AudioBuffer<float> out (2, blocks * options.blockSize);
    EditPlayer player;
    player.setNumThreads (threads);
    player.setPlan (plan);
    EXPECT_EQ (player.getLastWorkerLoad().spanClocks, 0) << "nothing ran yet";

    player.process (out, 0, out.getNumSamples(), 0, true);
    ASSERT_EQ (player.getLastPath(), EditPlayer::Path::chunks);
    const auto load = player.getLastWorkerLoad();
    EXPECT_EQ (load.threads, threads);

    // Every held block lies inside some thread's task, whichever ran it.
    EXPECT_GE (load.taskClocks, (juce::int64)numTracks * blocks * ClockHolder::clocksPerBlock);
    // The threads cannot be inside tasks for longer than the span lasted.
    EXPECT_LE (load.taskClocks, load.spanClocks * threads);
    EXPECT_GT (load.getBusyFraction(), 0.0);
    EXPECT_LE (load.getBusyFraction(), 1.0);

    // A block on its own runs block by block: no chunk tasks, no load, and
    // not the last span's figures either.
    player.process (out, 0, options.blockSize, blocks * options.blockSize, true);
    EXPECT_EQ (player.getLastPath(), EditPlayer::Path::blocks);
    EXPECT_EQ (player.getLastWorkerLoad().taskClocks, 0);
    EXPECT_EQ (player.getLastWorkerLoad().spanClocks, 0);
    EXPECT_EQ (player.getLastWorkerLoad().getBusyFraction(), 0.0);
    plan->deinitialisePlugins();
}

// Benchmarks time the plug-ins on some blocks only and scale that to all of
// them: every block of every track still counts, however the render is cut
// into calls (a span, a device's block at a time, odd lengths) and on any
// number of threads.
TEST (ParallelRender, PluginTimeCountsEveryBlockHoweverTheRenderIsCut)
{
    struct Case
    {
        const char* name;
        int threads, samplesPerCall;
    };

    constexpr int numTracks = 3, blockSize = 128, blocks = 45;
    const Case cases[] = {
        { "one span, block by block", 1, blocks * blockSize },
        { "a block per call", 1, blockSize },
        { "calls of a block and a half", 1, blockSize * 3 / 2 },
        { "one span in chunk tasks", 2, blocks * blockSize },
    };

    for (const auto& c : cases)
    {
        auto engine = makeTestEngine();
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (numTracks);

        for (auto* track : edit->getAudioTracks())
        {
            addTone (*track, { { 60, 0.0, 0.5 } }, 1.0, 0, 0.3f);
            track->getPluginList().insertPlugin (edit->createNewPlugin (ClockHolder::xmlTypeName), 1);
        }

        PlanOptions options;
        options.isRendering = true;
        options.blockSize = blockSize;
        options.measurePluginTime = true;
        auto plan = PlaybackPlan::compile (*edit, options);
        plan->initialisePlugins (true);
        juce::AudioBuffer<float> out (2, blocks * blockSize);
        EditPlayer player;
        player.setNumThreads (c.threads);
        player.setPlan (plan);

        for (int done = 0; done < out.getNumSamples();)
        {
            const int n = juce::jmin (c.samplesPerCall, out.getNumSamples() - done);
            player.process (out, done, n, done, true);
            done += n;
        }

        // Every block of every track holds at least that long; the tone
        // generators add their own bit.
        EXPECT_GE (plan->pluginClocks.load(), (juce::int64)numTracks * blocks * ClockHolder::clocksPerBlock) << c.name;
        EXPECT_GT (plan->getPluginSeconds(), 0.0) << c.name;
        plan->deinitialisePlugins();
    }
}

//==============================================================================
namespace
{
/** An effect that takes MIDI: each note-on flips the sign of what follows,
    so it hears a block's notes or the output shows it. */
struct NoteFlipper : Plugin
{
    static constexpr const char* xmlTypeName = "testNoteFlipper";

    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Note flipper"; }
    bool takesMidiInput() override { return true; }
    void initialise (const PluginInitialisationInfo&) override { sign = 1.0f; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        auto events =
            rc.bufferForMidiMessages != nullptr ? rc.bufferForMidiMessages->cbegin() : juce::MidiBufferIterator();
        const auto end =
            rc.bufferForMidiMessages != nullptr ? rc.bufferForMidiMessages->cend() : juce::MidiBufferIterator();

        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            for (; events != end && (*events).samplePosition <= i; ++events)
                if ((*events).getMessage().isNoteOn())
                    sign = -sign;

            for (int ch = 0; ch < 2; ++ch)
                rc.destBuffer->getWritePointer (ch, rc.bufferStartSample)[i] *= sign;
        }
    }

    float sign = 1.0f;
};

Plugin::Ptr insertPlugin (Edit& edit, AudioTrack& track, const char* type, int index)
{
    auto p = edit.createNewPlugin (type);
    track.getPluginList().insertPlugin (p, index);
    return p;
}

Plugin::Ptr insertSend (Edit& edit, AudioTrack& track, int bus, int index)
{
    auto send = edit.createNewPlugin ("auxsend");
    dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (bus);
    track.getPluginList().insertPlugin (send, index);
    return send;
}
} // namespace

TEST (ParallelRender, ATrackSplitsIntoPiecesAfterItsLastMidiPlugin)
{
    // Chains as inserted (before the track's own volume), and where an
    // offline render in chunks cuts them into pipelined tasks.
    const struct
    {
        const char* name;
        std::vector<const char*> chain; // "send" = a send to bus 1
        std::vector<size_t> starts;
    } cases[] = {
        { "instrument, two effects and a send", { "tone", "4bandEq", "compressor", "send" }, { 0, 1, 2 } },
        { "a send between effects rides along", { "tone", "4bandEq", "send", "compressor" }, { 0, 1, 3 } },
        { "a long chain shares its last piece",
          { "tone", "4bandEq", "compressor", "late", "4bandEq", "compressor" },
          { 0, 1, 2, 3 } },
        { "an effect that takes MIDI stays with the instrument",
          { "tone", "4bandEq", "flip", "compressor" },
          { 0, 3 } },
        { "no split before the first plug-in's work", { "send", "4bandEq", "compressor" }, { 0, 2 } },
        { "an instrument alone", { "tone" }, { 0 } },
    };

    auto engine = makeTestEngine();
    engine->getPluginManager().registerBuiltInType<NoteFlipper>();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (2);
        auto& track = *edit->getAudioTracks()[0];
        auto& returns = *edit->getAudioTracks()[1];
        auto ret = edit->createNewPlugin ("auxreturn");
        dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
        returns.getPluginList().insertPlugin (ret, 0);
        int index = 0;

        for (const juce::String type : c.chain)
        {
            if (type == "tone")
                addTone (track, { { 60, 0.0, 0.5 } }, 1.0, ToneGeneratorPlugin::sine, 0.3f);
            else if (type == "send")
                insertSend (*edit, track, 1, index);
            else
                insertPlugin (*edit, track,
                              type == "late"   ? LateLatencyDelay::xmlTypeName
                              : type == "flip" ? NoteFlipper::xmlTypeName
                                               : type.toRawUTF8(),
                              index);
            ++index;
        }

        PlanOptions options;
        options.isRendering = true;
        auto plan = PlaybackPlan::compile (*edit, options);
        ASSERT_EQ (plan->tracks.size(), 2u);
        const auto& trackPlan = plan->tracks[0].trackIndex == 0 ? plan->tracks[0] : plan->tracks[1];
        EXPECT_EQ (EditPlayer::getPieceStarts (trackPlan), c.starts);
    }
}

TEST (ParallelRender, ADominantTrackInPipelinedPiecesRendersTheSameBitsOnAnyThreadsAndBlocks)
{
    // One heavy track (an instrument behind a long chain of stateful effects,
    // a send in the middle of it and an effect that takes MIDI), two light
    // ones, a bus track whose return feeds effects and sends on to a second
    // bus, which the master returns behind a latent plug-in.
    auto engine = makeTestEngine();
    engine->getPluginManager().registerBuiltInType<NoteFlipper>();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (4);
    auto tracks = edit->getAudioTracks();
    juce::Random random (11);

    for (int t = 0; t < 3; ++t)
    {
        addTone (*tracks[t], {}, 6.0, t, 0.3f);
        auto& sequence = dynamic_cast<MidiClip*> (tracks[t]->getClips().getFirst().get())->getSequence();

        for (int n = 0; n < (t == 0 ? 60 : 12); ++n)
            sequence.addNote (36 + random.nextInt (48), random.nextDouble() * 11.0, 0.05 + random.nextDouble() * 0.8,
                              1 + random.nextInt (127));
    }

    auto& heavy = *tracks[0];
    insertPlugin (*edit, heavy, NoteFlipper::xmlTypeName, 1);
    insertPlugin (*edit, heavy, "4bandEq", 2);
    insertSend (*edit, heavy, 1, 3);
    insertPlugin (*edit, heavy, LateLatencyDelay::xmlTypeName, 4);
    insertPlugin (*edit, heavy, "compressor", 5);
    insertPlugin (*edit, heavy, "4bandEq", 6);
    insertSend (*edit, *tracks[1], 1, 1);
    insertPlugin (*edit, *tracks[2], "compressor", 1);

    auto& bus = *tracks[3];
    auto ret = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    bus.getPluginList().insertPlugin (ret, 0);
    insertPlugin (*edit, bus, "compressor", 1);
    insertPlugin (*edit, bus, LateLatencyDelay::xmlTypeName, 2);
    insertSend (*edit, bus, 2, 3);

    auto masterReturn = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (masterReturn.get())->setBusNumber (2);
    edit->getMasterPluginList().insertPlugin (masterReturn, 0);
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin (LateLatencyDelay::xmlTypeName), 0);

    {
        PlanOptions options;
        options.isRendering = true;
        auto plan = PlaybackPlan::compile (*edit, options);

        for (auto& tp : plan->tracks)
        {
            if (tp.trackIndex == 0)
                EXPECT_EQ (EditPlayer::getPieceStarts (tp).size(), EditPlayer::maxPiecesPerTrack)
                    << "the heavy track runs as a pipeline";
        }
    }

    auto render = [&] (int threads, int blockSize)
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 6.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        p.numThreads = threads;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    };

    const auto reference = render (1, 512);
    ASSERT_GT (rms (reference, 0), 0.02);

    for (auto [threads, blockSize] : { std::pair{ 8, 64 }, { 8, 512 }, { 2, 512 }, { 3, 100 }, { 1, 64 }, { 5, 4096 } })
        EXPECT_TRUE (identical (reference, render (threads, blockSize))) << threads << " threads, " << blockSize;
}

namespace
{
/** The scheduling each thread of `workers` has while it runs a job of a
    run() called from a thread with `policy` and `priority` (an ordinary
    thread for SCHED_OTHER); empty when the system refuses that scheduling.
    Every job waits until all threads hold one, so each thread reports once. */
std::vector<std::pair<int, int>> schedulingOfWorkers (TrackWorkers& workers, int policy, int priority)
{
    struct Probe
    {
        std::atomic<int> arrived{ 0 };
        std::vector<std::pair<int, int>> seen;
        int expected = 0;
    } probe;

    probe.expected = workers.getNumThreads();
    probe.seen.assign ((size_t)probe.expected, { -1, -1 });
    bool refused = false;

    std::thread caller (
        [&]
        {
            if (policy != SCHED_OTHER)
            {
                sched_param param{};
                param.sched_priority = priority;

                if (pthread_setschedparam (pthread_self(), policy, &param) != 0)
                {
                    refused = true;
                    return;
                }
            }

            workers.run (
                probe.expected,
                [] (void* context, int index)
                {
                    auto& p = *static_cast<Probe*> (context);
                    p.arrived.fetch_add (1);
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);

                    while (p.arrived.load() < p.expected && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::yield();

                    int ownPolicy = -1;
                    sched_param own{};
                    pthread_getschedparam (pthread_self(), &ownPolicy, &own);
                    p.seen[(size_t)index] = { ownPolicy, own.sched_priority };
                },
                &probe);
        });
    caller.join();

    if (refused)
        return {};

    EXPECT_EQ (probe.arrived.load(), probe.expected) << "a worker never took its job";
    return probe.seen;
}
} // namespace

// A worker that outranks the thread handing out the work preempts it when
// woken on its CPU; an ordinary render thread then waited behind real-time
// workers while one of them rendered alone.
TEST (TrackWorkers, WorkersTakeTheSchedulingOfTheThreadThatRunsThem)
{
    // Started here or in the background (a render's player): a worker still
    // starting when the first run() comes must not undo what it is given.
    for (const bool inBackground : { false, true })
    {
        SCOPED_TRACE (inBackground ? "started in the background" : "started before the constructor returns");
        const int fifo = juce::jmin (5, sched_get_priority_max (SCHED_FIFO));
        TrackWorkers workers (4, inBackground);
        const std::vector<std::pair<int, int>> ordinary (4, { SCHED_OTHER, 0 });
        const auto realTime = schedulingOfWorkers (workers, SCHED_FIFO, fifo);

        if (realTime.empty())
        {
            std::cout << "[  NOTE    ] real-time scheduling is refused here; only the ordinary case ran\n";
            EXPECT_EQ (schedulingOfWorkers (workers, SCHED_OTHER, 0), ordinary);
            continue;
        }

        const std::vector<std::pair<int, int>> expected (4, { SCHED_FIFO, fifo });
        EXPECT_EQ (realTime, expected);
        EXPECT_EQ (schedulingOfWorkers (workers, SCHED_OTHER, 0), ordinary)
            << "the workers kept the real-time scheduling";
    }
}

// Workers started in the background: the first run() right after the
// constructor runs every job once, and workers destroyed while still
// starting end cleanly.
TEST (TrackWorkers, WorkersStartedInTheBackgroundServeTheFirstRunAndEndWhileStarting)
{
    for (int round = 0; round < 20; ++round)
    {
        TrackWorkers workers (6, true);
        std::array<std::atomic<int>, 64> ran{};
        workers.run (
            64,
            [] (void* context, int index)
            { (*static_cast<std::array<std::atomic<int>, 64>*> (context))[(size_t)index]++; },
            &ran);

        for (size_t i = 0; i < ran.size(); ++i)
            ASSERT_EQ (ran[i].load(), 1) << "job " << i << ", round " << round;

        EXPECT_EQ (workers.getNumThreads(), 6);
    }

    for (int round = 0; round < 20; ++round)
        TrackWorkers stillStarting (8, true);
}

TEST (GainRamp, ARampIsPlayedOnceAndALoopBackOverItsSamplesKeepsTheNewGain)
{
    // A fader moved by hand while a loop plays ramps over one block; when the
    // loop comes round to that block again the gain must stay where the
    // fader is, not dip back to the old gain and ramp up again.
    GainRamp ramp;
    juce::AudioBuffer<float> block (1, 100);
    const auto gainsAt = [&] (juce::int64 editSample)
    {
        for (int i = 0; i < 100; ++i)
            block.setSample (0, i, 1.0f);
        ramp.apply (block, 0, 0, 100, editSample);
        return std::make_pair (block.getSample (0, 0), block.getSample (0, 99));
    };

    ramp.moveTo (1.0f, 0, 100);
    ramp.moveTo (0.5f, 1000, 100);
    const auto during = gainsAt (1000);
    EXPECT_EQ (during.first, 1.0f);
    EXPECT_GT (during.second, 0.5f);
    EXPECT_LT (during.second, 1.0f) << "the move ramps over its block";
    EXPECT_FALSE (ramp.holds (0.5f));

    ramp.moveTo (0.5f, 1100, 100); // the next block
    EXPECT_TRUE (ramp.holds (0.5f)) << "a finished ramp holds its gain";
    ramp.moveTo (0.5f, 1000, 100); // the loop comes round again
    EXPECT_EQ (gainsAt (1000), std::make_pair (0.5f, 0.5f));

    // A jump back before a ramp that is still running ends it as well.
    ramp.moveTo (0.25f, 2000, 100);
    ramp.moveTo (0.25f, 400, 100);
    EXPECT_EQ (gainsAt (2000), std::make_pair (0.25f, 0.25f));
    EXPECT_TRUE (ramp.holds (0.25f));
}
