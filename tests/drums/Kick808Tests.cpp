// kick_808 leaves out its drive's exponential where its envelope is 0. Held
// against the voice written without that shortcut (compiled by libfaust's
// interpreter): every silent sample must be the very same zero, sign
// included, and every sounding one the same sample up to the interpreter's
// own rounding.

#include "DrumTestSupport.h"

#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/JitDsp.h"

#include <cmath>

using namespace drumtest;

TEST (Kick808, SkippingTheDriveBetweenHitsChangesNoSample)
{
    const std::string unskipped = R"(vx = library("vexa_voice.lib");
decay = hslider("decay", 0.9, 0.2, 3, 0.01);
drive = hslider("drive", 1.4, 0.5, 5, 0.01);
freq = hslider("freq", 55, 20, 400, 0.001);
gain = hslider("gain", 0.9, 0, 1, 0.01);
gate = button("gate");
glide = hslider("glide", 3, 0, 8, 0.1);
pitchEnv = vx.ar(0.001, 0.07, gate);
body = vx.oscInc((1 / vx.SR) * freq * (pitchEnv * glide + 1));
ampEnv = vx.adsr(0.001, decay, 0, 0.15, gate);
process = vx.tanhExp(drive * body) * gain * ampEnv <: _, _;
)";
    // Hits of 50 ms every quarter second, then a second of silence and a
    // last hit held until the end.
    GateEvents gate;
    for (int hit = 0; hit < 8; ++hit)
        gate.insert (gate.end(), { { frames (0.25 * hit), 1.0f }, { frames (0.25 * hit + 0.05), 0.0f } });
    gate.push_back ({ frames (3.0), 1.0f });

    const Controls settings[] = {
        {},                                                         // the defaults
        { { "drive", 5.0f }, { "gain", 1.0f }, { "freq", 40.0f } }, // the most drive
        { { "decay", 3.0f }, { "glide", 0.0f } },                   // a decay longer than the gaps
        { { "gain", 0.0f } },                                       // silent throughout: zeros of both signs
    };

    for (const auto& controls : settings)
    {
        SCOPED_TRACE (controls.empty() ? std::string ("defaults") : controls.begin()->first);
        std::string error;
        auto reference = vexadaw::compileFaustSource ("kick_unskipped", unskipped, {}, error);
        ASSERT_NE (reference, nullptr) << error;
        auto kick = vexadaw::createBuiltinDsp ("kick_808");
        ASSERT_NE (kick, nullptr);

        vexadaw::probe::RenderSpec spec;
        spec.sampleRate = rate;
        spec.frames = frames (3.5);
        spec.controls = controls;
        spec.gate = gate;
        const auto want = vexadaw::probe::render (*reference, spec)[0];
        const auto got = vexadaw::probe::render (*kick, spec)[0];
        ASSERT_EQ (want.size(), got.size());

        int silent = 0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            if (want[i] == 0.0f)
            {
                ++silent;
                ASSERT_EQ (got[i], 0.0f) << "frame " << i;
                ASSERT_EQ (std::signbit (got[i]), std::signbit (want[i])) << "frame " << i;
            }
            else
            {
                ASSERT_NEAR (got[i], want[i], 1.0e-6f + 1.0e-5f * std::abs (want[i])) << "frame " << i;
            }
        }
        EXPECT_GT (silent, frames (0.5)) << "the gaps between hits are silent";
    }
}
