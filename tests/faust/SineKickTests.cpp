// The four sine kicks: pitch envelope depth and fall, one-shot against gated
// behaviour, and their documented edge cases.

#include "plugins/faust/BuiltinDsp.h"
#include "support/DspProbe.h"

#include <gtest/gtest.h>

using namespace vexadaw;
namespace pr = vexadaw::probe;

namespace
{
constexpr int rate = 48000;

pr::Buffer renderKick (const std::string& id, pr::RenderSpec spec)
{
    auto d = createBuiltinDsp (id);
    EXPECT_NE (d, nullptr) << id;
    if (d == nullptr)
        return {};
    return pr::render (*d, spec)[0];
}

int risingCrossings (const pr::Buffer& b, int from, int to)
{
    int n = 0;
    for (int i = std::max (1, from); i < to && i < (int)b.size(); ++i)
        n += (b[(size_t)i - 1] < 0.0f && b[(size_t)i] >= 0.0f) ? 1 : 0;
    return n;
}
} // namespace

TEST (SineKicks, Kick808PitchEnvelopeDepthAndFall)
{
    // glide 0: a plain sine at freq.
    auto plain = pr::note (rate, rate, 100.0f, 1.0f);
    plain.controls = { { "glide", 0.0f }, { "decay", 3.0f }, { "drive", 0.5f } };
    auto flat = renderKick ("kick_808", plain);
    EXPECT_EQ (flat[0], 0.0f); // phase 0 on the first note
    EXPECT_NEAR (pr::zeroCrossingPitch (flat, rate, 0, 4800), 100.0, 0.5);

    // glide 8: the pitch peaks at 9 x freq 1 ms after the rise and is back at
    // freq within 71 ms. Extra cycles over the envelope: f * glide * (a + r) / 2.
    auto swept = plain;
    swept.controls["glide"] = 8.0f;
    auto kick = renderKick ("kick_808", swept);
    const double early = pr::zeroCrossingPitch (kick, rate, 40, 40 + 160);
    EXPECT_GT (early, 820.0);
    EXPECT_LT (early, 900.0);
    const int cycles = risingCrossings (kick, 0, (int)(0.071 * rate));
    EXPECT_NEAR (cycles, 100 * 0.071 + 100 * 8 * 0.0355, 2.0);
    EXPECT_NEAR (pr::zeroCrossingPitch (kick, rate, (int)(0.08 * rate), (int)(0.4 * rate)), 100.0, 0.5);
}

TEST (SineKicks, GatedKicksFadeOutAfterReleaseOneShotIgnoresIt)
{
    struct Case
    {
        const char* id;
        double fadeSeconds; // release after the gate falls; < 0 for one-shot
    };
    for (auto c : { Case{ "kick_808", 0.15 }, Case{ "kick_punch", 0.1 }, Case{ "kick_punch_tight", 0.1 },
                    Case{ "kick_psy", -1.0 } })
    {
        SCOPED_TRACE (c.id);
        const int fall = rate / 20; // 50 ms
        auto held = renderKick (c.id, pr::note (rate, rate / 2, 50.0f, 1.0f));
        auto released = renderKick (c.id, pr::note (rate, rate / 2, 50.0f, 1.0f, fall));
        EXPECT_EQ (std::vector<float> (held.begin(), held.begin() + fall),
                   std::vector<float> (released.begin(), released.begin() + fall));
        if (c.fadeSeconds < 0.0)
        {
            EXPECT_EQ (held, released);
            continue;
        }
        const int silentFrom = fall + (int)(c.fadeSeconds * rate) + 2;
        EXPECT_EQ (pr::peak (released, silentFrom), 0.0);
        EXPECT_GT (pr::rms (held, silentFrom - rate / 50, silentFrom), 1.0e-3);
        EXPECT_GT (pr::rms (released, fall, fall + rate / 50), 1.0e-3);
    }
}

TEST (SineKicks, KickPsyPlaysItsWholeEnvelopeFromTheRise)
{
    const float decay = 0.26f;
    auto blip = pr::note (rate, rate * 2, 50.0f, 0.9f, 1); // gate drops after one sample
    auto held = pr::note (rate, rate * 2, 50.0f, 0.9f);
    auto a = renderKick ("kick_psy", blip);
    auto b = renderKick ("kick_psy", held);
    EXPECT_EQ (a, b);
    EXPECT_GT (pr::rms (a, 0, rate / 10), 0.1);
    const int end = (int)((0.0008 + decay) * rate) + 2;
    EXPECT_GT (pr::peak (b, end - rate / 100, end - 2), 0.0);
    EXPECT_EQ (pr::peak (b, end), 0.0);
}

TEST (SineKicks, KickPunchTailAndBody)
{
    // Tail alone (body gone after its short decay, no click): peaks about 5 ms
    // after the rise and is silent from 0.555 s on even while the gate is held.
    auto spec = pr::note (rate, rate, 52.0f, 1.0f);
    spec.controls = { { "punch", 0.0f }, { "tail", 1.0f }, { "decay", 0.05f }, { "drive", 0.2f }, { "drop", 0.0f } };
    auto tail = renderKick ("kick_punch", spec);
    EXPECT_GT (pr::rms (tail, (int)(0.1 * rate), (int)(0.4 * rate)), 1.0e-3);
    EXPECT_EQ (pr::peak (tail, (int)(0.555 * rate) + 2), 0.0);

    // Tail 0 and punch 0: the body alone, which ends after decay + nothing.
    spec.controls = { { "punch", 0.0f }, { "tail", 0.0f }, { "decay", 0.05f } };
    auto body = renderKick ("kick_punch", spec);
    EXPECT_GT (pr::rms (body, 0, rate / 50), 0.05);
    EXPECT_EQ (pr::peak (body, (int)(0.052 * rate)), 0.0);

    // Punch adds the noise click: more high-frequency energy in the first 8 ms.
    spec.controls = { { "punch", 1.5f }, { "tail", 0.0f } };
    auto click = renderKick ("kick_punch", spec);
    spec.controls = { { "punch", 0.0f }, { "tail", 0.0f } };
    auto noClick = renderKick ("kick_punch", spec);
    EXPECT_GT (pr::spectralCentroid (click, rate, 0, 9), 2.0 * pr::spectralCentroid (noClick, rate, 0, 9));
}

TEST (SineKicks, TightKickDiffersOnlyInHowFastThePitchFalls)
{
    auto spec = pr::note (rate, rate / 2, 52.0f, 1.0f);
    spec.controls = { { "drop", 4.5f }, { "tail", 0.5f }, { "punch", 0.0f }, { "drive", 0.3f } };
    auto punch = renderKick ("kick_punch", spec);
    auto tight = renderKick ("kick_punch_tight", spec);
    const int window = (int)(0.06 * rate);
    const int a = risingCrossings (punch, 0, window);
    const int b = risingCrossings (tight, 0, window);
    // Extra cycles f * drop * (a + r) / 2 over the base 52 * 0.06.
    EXPECT_NEAR (a, 52 * 0.06 + 52 * 4.5 * 0.023, 1.5);
    EXPECT_NEAR (b, 52 * 0.06 + 52 * 4.5 * 0.0085, 1.5);
    EXPECT_GT (a, b);

    // With no drop the two are the same voice.
    spec.controls["drop"] = 0.0f;
    EXPECT_EQ (renderKick ("kick_punch", spec), renderKick ("kick_punch_tight", spec));
}

TEST (SineKicks, NewRiseRestartsEnvelopesButNotThePhase)
{
    auto spec = pr::note (rate, rate, 60.0f, 1.0f, rate / 4);
    spec.gate.push_back ({ rate / 2, 1.0f });
    auto out = renderKick ("kick_808", spec);
    EXPECT_GT (pr::rms (out, rate / 2, rate / 2 + rate / 20), 0.1);
    // The second note starts from the running phase, not from 0.
    EXPECT_NE (out[(size_t)rate / 2], 0.0f);
}
