/*
 * Renders single drum voices at a fixed rate and reduces the sound to numbers that the behaviour
 * tables can check. A gate pattern goes from hit to play, which creates the voice, renders it,
 * checks both channels and hands back the first one. The measuring functions take that buffer with
 * times in seconds and convert them to frames themselves. The expect functions join both halves
 * and report through GoogleTest, so they must run inside a test. Nothing is kept between calls,
 * since play makes a new voice each time.
 */
#include "DrumTestSupport.h"

#include "plugins/faust/BuiltinDsp.h"

#include <cmath>

namespace drumtest
{
std::unique_ptr<dsp> makeVoice (const std::string& id)
{
    return vexadaw::createBuiltinDsp (id);
}

Buffer play (const std::string& id, const Controls& controls, double seconds, const GateEvents& gate)
{
    auto voice = makeVoice (id);
    if (voice == nullptr)
    {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and an
        // empty buffer returned.
        ADD_FAILURE() << "no generated class for " << id;
        return {};
    }

    vexadaw::probe::RenderSpec spec;
    spec.sampleRate = rate;
    spec.frames = frames (seconds);
    spec.controls = controls;
    spec.gate = gate;
    auto out = vexadaw::probe::render (*voice, spec);

    EXPECT_EQ (out.size(), 2u) << id;
    EXPECT_TRUE (vexadaw::probe::allFinite (out)) << id;
    if (out.size() == 2)
        EXPECT_TRUE (out[0] == out[1]) << id << ": the two outputs differ";
    return out.empty() ? Buffer{} : out[0];
}

Buffer hit (const std::string& id, const Controls& controls, double seconds, double holdSeconds)
{
    GateEvents gate{ { 0, 1.0f } };
    // The fall is put at frame 1 or later, so that a hold of 0 seconds does not share frame 0 with
    // the rise. A hold of 0.001 s falls at frame 48.
    if (holdSeconds >= 0.0)
        gate.push_back ({ std::max (1, frames (holdSeconds)), 0.0f });
    return play (id, controls, seconds, gate);
}

int lastAbove (const Buffer& b, double threshold)
{
    // The index is signed so that the loop can end below 0; an unsigned one would wrap round.
    for (int i = (int)b.size() - 1; i >= 0; --i)
        if (std::abs (b[(size_t)i]) > threshold)
            return i;
    return -1;
}

double rmsBetween (const Buffer& b, double fromSeconds, double toSeconds)
{
    return vexadaw::probe::rms (b, frames (fromSeconds), frames (toSeconds));
}

double toneAmplitude (const Buffer& b, double hz, double fromSeconds, double toSeconds)
{
    const int from = std::max (0, frames (fromSeconds));
    const int to = std::min ((int)b.size(), frames (toSeconds));
    const int n = to - from;
    // An empty or reversed span gives 0, and a single sample would make the window below divide by
    // n - 1 = 0.
    if (n < 2)
        return 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1));
        windowSum += win;
        const double s = b[(size_t)(from + i)] * win + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A yields a magnitude of about A * windowSum / 2, so this scaling returns
    // A. Rounding can push the power slightly below 0, hence the clamp before the root.
    return 2.0 * std::sqrt (std::max (0.0, power)) / windowSum;
}

double bandShare (const Buffer& b, double fromSeconds, int order, double loHz, double hiHz)
{
    const int n = 1 << order;
    const int from = frames (fromSeconds);
    // The in-place transform needs room for twice its size. Samples past the end of the buffer
    // stay 0, so a short sound is padded.
    std::vector<float> data ((size_t)(2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        if ((size_t)(from + i) < b.size())
            data[(size_t)i] = (float)(b[(size_t)(from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1))));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    double inBand = 0.0, total = 0.0;
    // Bin 0 is left out so that a constant offset counts neither in the band nor in the total.
    // With order 12 the bins are 48000 / 4096, about 11.7 Hz, apart.
    for (int k = 1; k <= n / 2; ++k)
    {
        const double e = (double)data[(size_t)k] * data[(size_t)k];
        const double hz = (double)k * rate / n;
        total += e;
        if (hz >= loHz && hz <= hiHz)
            inBand += e;
    }
    return total > 0.0 ? inBand / total : 0.0;
}

double centroid (const Buffer& b, double fromSeconds, int order)
{
    return vexadaw::probe::spectralCentroid (b, rate, frames (fromSeconds), order);
}

double pitchBetween (const Buffer& b, double fromSeconds, double toSeconds)
{
    return vexadaw::probe::zeroCrossingPitch (b, rate, frames (fromSeconds), frames (toSeconds));
}

void expectOneShot (const std::string& id, const Controls& controls)
{
    // Both renders change the gate at frame 1 so that their blocks line up.
    const auto held = play (id, controls, 1.5, { { 0, 1.0f }, { 1, 1.0f } });
    const auto tapped = play (id, controls, 1.5, { { 0, 1.0f }, { 1, 0.0f } });
    // Two silent renders would also be equal, so audibility is checked first.
    EXPECT_GT (vexadaw::probe::peak (held), 0.01) << id << " is silent";
    EXPECT_TRUE (held == tapped) << id << ": the gate's fall changed the sound";
}

void expectEndsAt (const std::string& id, const Controls& controls, double holdSeconds, double endSeconds, bool exact)
{
    // Rendering 0.3 s past the expected end leaves room to notice a sound that lasts too long.
    const auto out = hit (id, controls, endSeconds + 0.3, holdSeconds);
    const double p = vexadaw::probe::peak (out);
    ASSERT_GT (p, 0.0) << id << " is silent";
    const int last = lastAbove (out, exact ? 0.0 : 1.0e-3 * p);
    const double tolerance = exact ? 0.002 : 0.004;
    // For an exact end at 0.301 s the last non-zero sample may be no later than frame 14448 + 2
    // and no earlier than frame 14352, which is 2 ms before the end.
    EXPECT_LE (last, frames (endSeconds + (exact ? 2.0 / rate : tolerance))) << id << " sounds too long";
    EXPECT_GE (last, frames (endSeconds - tolerance)) << id << " ends too early";
}

void expectCentroidRises (const std::string& id, const Controls& base, const std::string& label, float lo, float hi,
                          double minRatio, double fromSeconds, int order)
{
    auto low = base;
    low[label] = lo;
    auto high = base;
    high[label] = hi;
    const double cLow = centroid (hit (id, low, 0.5), fromSeconds, order);
    const double cHigh = centroid (hit (id, high, 0.5), fromSeconds, order);
    // With a centroid of 0 for the low setting, the ratio check below would accept nearly
    // anything.
    EXPECT_GT (cLow, 0.0) << id;
    EXPECT_GT (cHigh, cLow * minRatio) << id << ": " << label << " " << lo << " -> " << hi;
}
} // namespace drumtest
