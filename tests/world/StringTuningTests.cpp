// Tuning of the waveguide strings (oud, pluck2, tanpura_drone) over their
// ranges: each loop holds a low-pass whose delay shortens the loop delay, so
// a note must sound at its pitch, not below it.

#include "DrumTestSupport.h"

#include <cmath>

namespace
{
using drumtest::Buffer;
using drumtest::makeVoice;

// Hann-windowed amplitude of the sinusoid at hz between two frames.
double amplitudeAt (const Buffer& b, double hz, double sampleRate, int from, int to)
{
    const int n = to - from;
    const double w = 2.0 * M_PI * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = b[(size_t)(from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1)));
        re += x * std::cos (w * i);
        im -= x * std::sin (w * i);
    }
    return std::sqrt (re * re + im * im);
}

// The frequency of the strongest sinusoid within 80 cents of near: a scan in
// steps of 2 cents, then a parabola through the log amplitudes around the
// best step.
double fundamentalNear (const Buffer& b, double near, double sampleRate, int from, int to)
{
    const double step = std::pow (2.0, 2.0 / 1200.0);
    std::vector<double> level;
    for (int k = -40; k <= 40; ++k)
        level.push_back (std::log (amplitudeAt (b, near * std::pow (step, k), sampleRate, from, to) + 1.0e-30));
    size_t best = 1;
    for (size_t i = 1; i + 1 < level.size(); ++i)
        if (level[i] > level[best])
            best = i;
    const double a = level[best - 1], m = level[best], c = level[best + 1];
    const double shift = (a - 2.0 * m + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * m + c) : 0.0;
    return near * std::pow (step, (double)best - 40.0 + shift);
}

Buffer pluck (const std::string& id, double sampleRate, float freq, const drumtest::Controls& controls, double seconds)
{
    auto voice = makeVoice (id);
    EXPECT_NE (voice, nullptr) << id;
    if (voice == nullptr)
        return {};
    auto spec = vexadaw::probe::note ((int)sampleRate, (int)(seconds * sampleRate), freq, 0.8f);
    spec.controls = controls;
    return vexadaw::probe::render (*voice, spec)[0];
}
} // namespace

TEST (StringTuning, PluckedStringsSoundAtTheirPitchOverTheirRange)
{
    // The loop gains and pluck2's loop filter at their longest ring (the
    // delay is tuned for whatever the filter is), so that the highest notes
    // still sound over the window; the
    // tanpura without its bridge buzz, whose partials sit at 6 and 15 times
    // the pitch.
    struct Row
    {
        const char* id;
        drumtest::Controls controls;
        std::vector<float> notes;
    } rows[] = {
        { "oud", { { "ring", 0.999f } }, { 65.41f, 110.0f, 220.0f, 440.0f, 659.26f, 880.0f, 1174.66f } },
        { "pluck2",
          { { "sustain", 0.999f }, { "damp", 10000.0f } },
          { 41.2f, 110.0f, 220.0f, 440.0f, 880.0f, 1760.0f, 2637.02f } },
        { "tanpura_drone",
          { { "sustain", 0.9999f }, { "buzz", 0.0f } },
          { 32.7f, 110.0f, 220.0f, 440.0f, 880.0f, 1760.0f, 3520.0f } },
    };
    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& row : rows)
            for (float freq : row.notes)
            {
                const auto out = pluck (row.id, sampleRate, freq, row.controls, 0.6);
                ASSERT_FALSE (out.empty());
                // After the pluck's burst, over 400 ms or 150 periods, which
                // a high note (losing more in its loop filter each second)
                // still rings through.
                const double from = 0.04, length = std::min (0.4, 150.0 / freq);
                const double heard = fundamentalNear (out, freq, sampleRate, (int)(from * sampleRate),
                                                      (int)((from + length) * sampleRate));
                const double cents = 1200.0 * std::log2 (heard / freq);
                EXPECT_LT (std::abs (cents), 3.0)
                    << row.id << " at " << freq << " Hz, " << sampleRate << " Hz: " << cents << " cents";
            }
}
