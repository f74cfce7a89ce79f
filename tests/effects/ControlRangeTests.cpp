// Every built-in effect at the ends of its control ranges and at engine rates
// from 8 kHz to 192 kHz, on hot and harsh input: finite output everywhere,
// and the limiters' ceilings hold on every sample.

#include "EffectHarness.h"

#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/FaustZoneUI.h"

#include <faust/dsp/dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace effecttest;
using vexadaw::probe::allFinite;
using vexadaw::probe::peak;

namespace
{
// Silence, a full-scale square wave, noise 12 dB over full scale, a tone
// near Nyquist, then silence again: each a fifth of the frames.
std::pair<Buffer, Buffer> harshInput (int frames)
{
    Buffer left ((size_t)frames), right ((size_t)frames);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-4.0f, 4.0f);
    for (int i = 0; i < frames; ++i)
    {
        float l = 0.0f, r = 0.0f;
        switch (i * 5 / frames)
        {
            case 1:
                l = (i % 7) < 3 ? 1.0f : -1.0f;
                r = (i % 8) < 4 ? -1.0f : 1.0f;
                break;
            case 2:
                l = noise (rng);
                r = noise (rng);
                break;
            case 3:
                l = (float)std::sin (2.0 * M_PI * 0.45 * i + 0.3);
                r = -l;
                break;
            default:
                break;
        }
        left[(size_t)i] = l;
        right[(size_t)i] = r;
    }
    return { left, right };
}

// Largest output sample a limiter may give at its ceiling control, or 0 for
// an effect that is not a limiter.
float largestSample (const std::string& id, float ceilingDb)
{
    if (id == "fx_brickwall" || id == "master_limiter")
        return dbToGain (ceilingDb);
    if (id == "fx_truepeak")
        return dbToGain (ceilingDb - 0.1f);
    return 0.0f;
}
} // namespace

TEST (Effects, StayFiniteAndLimitersHoldTheirCeilingsAtEveryRateAndControlLimit)
{
    const char* ids[] = { "fx_comp",     "fx_gate",        "fx_pump",      "fx_transient", "fx_brickwall",
                          "fx_truepeak", "master_limiter", "fx_multiband", "fx_deess",     "fx_softclip",
                          "fx_saturate", "fx_bass_grit",   "fx_crush",     "fx_filter",    "fx_hipass",
                          "fx_djfilter", "fx_bell",        "fx_match_eq",  "fx_ms_eq",     "fx_delay",
                          "fx_dubdelay", "fx_reverb",      "fx_chorus",    "fx_flanger",   "fx_tremolo",
                          "fx_trim",     "fx_polarity",    "fx_widen" };
    for (const std::string id : ids)
    {
        auto probe = vexadaw::createBuiltinDsp (id);
        ASSERT_NE (probe, nullptr) << id;
        probe->init (48000);
        vexadaw::FaustZoneUI ui;
        probe->buildUserInterface (&ui);

        // All controls at their minimum, all at their maximum, then each
        // control alone at either end (the others at their defaults).
        std::vector<Controls> settings (2);
        for (const auto& [label, spec] : ui.specs)
        {
            settings[0][label] = spec.min;
            settings[1][label] = spec.max;
            settings.push_back ({ { label, spec.min } });
            settings.push_back ({ { label, spec.max } });
        }

        for (int sampleRate : { 8000, 22050, 44100, 96000, 192000 })
        {
            const int frames = sampleRate / 8;
            const auto [left, right] = harshInput (frames);
            for (const auto& controls : settings)
            {
                const auto out = renderEffect (id, controls, left, right, sampleRate);
                const auto setting = [&]
                {
                    std::string text;
                    for (const auto& [label, value] : controls)
                        text += " " + label + "=" + std::to_string (value);
                    return id + " at " + std::to_string (sampleRate) + ":" + text;
                };
                ASSERT_TRUE (allFinite (out.left) && allFinite (out.right)) << setting();

                const auto ceiling = controls.count ("ceiling") ? controls.at ("ceiling") : ui.specs["ceiling"].init;
                if (const auto limit = largestSample (id, ceiling); limit > 0.0f)
                {
                    EXPECT_LE (peak (out.left), limit * 1.000001) << setting();
                    EXPECT_LE (peak (out.right), limit * 1.000001) << setting();
                }
            }
        }
    }
}
