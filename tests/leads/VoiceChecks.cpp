/*
 * Checks synth voices and measures their sound; a fresh voice is made by id for each render, so no
 * state passes between renders. The control check compares the declared interface with a table,
 * while the limit sweep and the stereo render hand a spec to the probe renderer. Phrases are
 * rendered here in slices instead, so that pitch and gate can change at chosen samples. The two
 * pitch measurements work on finished buffers and assume the shared rate, and the retrigger ratio
 * compares two phrase renders.
 */
#include "VoiceChecks.h"

#include <faust/gui/UI.h>

#include <cmath>

namespace voicetest
{
using vexadaw::voicetest::ControlRecorder;

void expectControls (const VoiceControls& expected)
{
    auto voice = makeVoice (expected.id);
    ASSERT_NE (voice, nullptr) << expected.id;
    EXPECT_EQ (voice->getNumInputs(), 0);
    EXPECT_EQ (voice->getNumOutputs(), 2);
    voice->init (rate);

    ControlRecorder ui;
    voice->buildUserInterface (&ui);
    EXPECT_EQ (ui.boxes, std::vector<std::string>{ expected.id });
    EXPECT_EQ (ui.closes, 1);
    EXPECT_TRUE (ui.otherKinds.empty()) << ui.otherKinds.size() << " controls of another kind";
    // The loop indexes both lists with the same i, so a differing count has to stop here; field
    // mismatches inside the loop are only recorded, and one run shows them together.
    ASSERT_EQ (ui.controls.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i)
    {
        const auto& want = expected.controls[i];
        const auto& got = ui.controls[i];
        SCOPED_TRACE (want.label);
        EXPECT_EQ (got.label, want.label);
        EXPECT_EQ (got.init, want.init);
        EXPECT_EQ (got.min, want.min);
        EXPECT_EQ (got.max, want.max);
        EXPECT_EQ (got.step, want.step);
    }
}

void expectFiniteEverywhere (const VoiceControls& voice)
{
    // Setting 0 stays empty and means the defaults, 1 collects the minimums and 2 the maximums;
    // the loop appends two settings per control. Appending can move the vector, so keep no
    // reference to an element across it.
    std::vector<Controls> settings (3);
    for (const auto& c : voice.controls)
    {
        // The render spec drives pitch and gate itself.
        if (c.label == "gate" || c.label == "freq")
            continue;
        settings[1][c.label] = c.min;
        settings[2][c.label] = c.max;
        settings.push_back ({ { c.label, c.min } });
        settings.push_back ({ { c.label, c.max } });
    }

    for (int sampleRate : { 8000, 22050, 44100, 96000, 192000 })
        for (float pitch : { 8.1757989f, 440.0f, 4186.0f, 12543.854f })
            for (const auto& controls : settings)
            {
                auto d = makeVoice (voice.id);
                ASSERT_NE (d, nullptr);
                auto spec = vexadaw::probe::note (sampleRate, sampleRate / 2, pitch, 1.0f);
                // The gate drops halfway through and returns 8 samples later: at 8000 Hz, off at
                // sample 2000 and on at 2008.
                spec.gate.push_back ({ sampleRate / 4, 0.0f });
                spec.gate.push_back ({ sampleRate / 4 + 8, 1.0f });
                spec.controls = controls;
                const auto out = vexadaw::probe::render (*d, spec);
                // The setting's index comes from pointer distance, which works only while the loop
                // takes settings by reference. From 3 on, odd indices are minimums and even ones
                // maximums: for pluck, 5 is decay at its minimum.
                SCOPED_TRACE (voice.id + " at " + std::to_string (sampleRate) + " Hz, pitch " + std::to_string (pitch) +
                              ", setting " + std::to_string (&controls - &settings[0]));
                ASSERT_EQ (out.size(), 2u);
                ASSERT_TRUE (vexadaw::probe::allFinite (out));
                // Catches a filter that runs away while its values are still finite.
                ASSERT_LT (vexadaw::probe::peak (out[0]), 4.0);
                ASSERT_LT (vexadaw::probe::peak (out[1]), 4.0);
            }
}

vexadaw::probe::Channels playStereo (const std::string& id, const Controls& controls, double seconds,
                                     const GateEvents& gate)
{
    auto voice = makeVoice (id);
    if (voice == nullptr)
    {
        ADD_FAILURE() << "no generated class for " << id;
        // Two empty channels let callers index both outputs after the failure.
        return vexadaw::probe::Channels (2);
    }
    vexadaw::probe::RenderSpec spec;
    spec.sampleRate = rate;
    spec.frames = frames (seconds);
    spec.controls = controls;
    spec.gate = gate;
    auto out = vexadaw::probe::render (*voice, spec);
    EXPECT_TRUE (vexadaw::probe::allFinite (out)) << id;
    return out;
}

double peakHz (const Buffer& b, double fromSeconds, int order, double minHz)
{
    const int n = 1 << order;
    const int from = frames (fromSeconds);
    // JUCE's frequency-only transform works in place and needs room for 2n floats. Samples past
    // the end of the buffer stay zero, and the Hann window below limits leakage between bins.
    std::vector<float> data ((size_t)(2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        if ((size_t)(from + i) < b.size())
            data[(size_t)i] = (float)(b[(size_t)(from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1))));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    int best = -1;
    // The range leaves a neighbour on both sides of the best bin for the interpolation.
    for (int k = 2; k < n / 2 - 1; ++k)
        if ((double)k * rate / n >= minHz && (best < 0 || data[(size_t)k] > data[(size_t)best]))
            best = k;
    if (best < 0)
        return 0.0;
    // The floor keeps the logarithm finite for empty bins.
    const double l = std::log (std::max (1.0e-30f, data[(size_t)best - 1]));
    const double c = std::log (std::max (1.0e-30f, data[(size_t)best]));
    const double r = std::log (std::max (1.0e-30f, data[(size_t)best + 1]));
    const double den = l - 2.0 * c + r;
    // Vertex of the parabola through the three log magnitudes: -1, 0 and -0.5 give 0.5 * -0.5 /
    // -1.5, about 0.17 bins towards the stronger right side.
    const double shift = den != 0.0 ? 0.5 * (l - r) / den : 0.0;
    return (best + shift) * rate / n;
}

double periodPitch (const Buffer& b, double fromSeconds, double toSeconds, double minHz, double maxHz)
{
    const int from = std::max (0, frames (fromSeconds));
    const int to = std::min ((int)b.size(), frames (toSeconds));
    const int minLag = std::max (2, (int)std::floor (rate / maxHz));
    const int maxLag = (int)std::ceil (rate / minHz);
    // Leaves room for the longest shift: at lag maxLag + 1 the last sample read is to - 1. For 40
    // ms and 100 to 1000 Hz, 1920 - 480 - 1 = 1439 samples are compared.
    const int n = to - from - maxLag - 1;
    if (n < minLag)
        return 0.0;
    std::vector<double> r ((size_t)maxLag + 2, 0.0);
    double best = 0.0;
    // One extra lag at either end gives the edge lags neighbours; the extras do not count towards
    // best.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + n; ++i)
        {
            const double x = b[(size_t)i], y = b[(size_t)(i + lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        r[(size_t)lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
        if (lag >= minLag && lag <= maxLag)
            best = std::max (best, r[(size_t)lag]);
    }
    // A periodic wave also matches at multiples of its period: 220 Hz repeats after about 218
    // samples and again after 436. Taking the first peak near the best avoids reporting 110 Hz.
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const double c = r[(size_t)lag], l = r[(size_t)lag - 1], h = r[(size_t)lag + 1];
        if (c >= 0.95 * best && c >= l && c >= h)
        {
            const double den = l - 2.0 * c + h;
            const double shift = den != 0.0 ? 0.5 * (l - h) / den : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}

double retriggerDip (const std::string& id, const Controls& controls, float freq)
{
    const auto legato = playNotes (id, controls, 0.35, { { 0.0, freq, false }, { 0.3, freq, false } });
    const auto again = playNotes (id, controls, 0.35, { { 0.0, freq, false }, { 0.3, freq, true } });
    // Both notes have the same pitch, so the runs differ only in the gap. It ends at sample 14408,
    // where the 16 measured samples begin.
    const int rise = frames (0.3) + 8;
    const double held = vexadaw::probe::rms (legato, rise, rise + 16);
    EXPECT_GT (held, 1.0e-4) << id << " is silent";
    return vexadaw::probe::rms (again, rise, rise + 16) / held;
}

Buffer playNotes (const std::string& id, const Controls& controls, double seconds, const std::vector<Note>& notes)
{
    auto voice = makeVoice (id);
    if (voice == nullptr)
    {
        ADD_FAILURE() << "no generated class for " << id;
        return {};
    }
    voice->init (rate);
    vexadaw::probe::ProbeUI ui;
    voice->buildUserInterface (&ui);
    for (const auto& [label, value] : controls)
        ui.set (label, value);

    const int total = frames (seconds);
    vexadaw::probe::Channels out (2, Buffer ((size_t)total, 0.0f));
    int pos = 0;
    // Continues from pos and never goes back, so notes must be in time order; one past the end is
    // cut to total.
    auto renderTo = [&] (int end)
    {
        end = std::min (end, total);
        if (end <= pos)
            return;
        float* outs[2] = { out[0].data() + pos, out[1].data() + pos };
        voice->compute (end - pos, nullptr, outs);
        pos = end;
    };
    for (const auto& n : notes)
    {
        renderTo (frames (n.atSeconds));
        // Set before the gap, so its 8 samples already play at the new pitch.
        ui.set ("freq", n.freq);
        if (n.retrigger)
        {
            ui.set ("gate", 0.0f);
            // The voice sees the gate only while computing; without this slice the drop would pass
            // unnoticed.
            renderTo (pos + 8);
        }
        ui.set ("gate", 1.0f);
    }
    renderTo (total);
    EXPECT_TRUE (vexadaw::probe::allFinite (out)) << id;
    // Only the first output is returned, so it has to stand for both; stereo voices go through
    // playStereo.
    EXPECT_TRUE (out[0] == out[1]) << id << ": the two outputs differ";
    return out[0];
}
} // namespace voicetest
