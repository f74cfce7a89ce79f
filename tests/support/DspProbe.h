#pragma once

// Test helper: renders a Faust dsp with scripted gate/control changes and
// measures the result. Header-only; link vexa_juce for the FFT.

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexadaw::probe
{
using Buffer = std::vector<float>;
using Channels = std::vector<Buffer>;

/** Collects control zones by label (a later label replaces an earlier one). */
struct ProbeUI : public UI
{
    std::map<std::string, float*> zones;

    void openTabBox (const char*) override {}
    void openHorizontalBox (const char*) override {}
    void openVerticalBox (const char*) override {}
    void closeBox() override {}
    void addButton (const char* l, float* z) override { zones[l] = z; }
    void addCheckButton (const char* l, float* z) override { zones[l] = z; }
    void addVerticalSlider (const char* l, float* z, float, float, float, float) override { zones[l] = z; }
    void addHorizontalSlider (const char* l, float* z, float, float, float, float) override { zones[l] = z; }
    void addNumEntry (const char* l, float* z, float, float, float, float) override { zones[l] = z; }
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

    bool set (const std::string& label, float value)
    {
        auto it = zones.find (label);
        if (it == zones.end())
            return false;
        *it->second = value;
        return true;
    }
};

/** What to render. Frames are counted from the start of the render. */
struct RenderSpec
{
    int sampleRate = 48000;
    int frames = 4800;
    int blockSize = 256;
    bool callInit = true;                    // init(sampleRate) before rendering
    float freq = -1.0f;                      // written to "freq" when >= 0
    float gain = -1.0f;                      // written to "gain" when >= 0
    std::vector<std::pair<int, float>> gate; // (frame, value) written to "gate"
    std::map<std::string, float> controls;   // written before the first block
    Channels inputs;                         // effect inputs (missing samples are 0)
};

/** Renders spec.frames frames. Blocks are split at every gate change so the
    change takes effect exactly at its frame. Returns one buffer per output.
    Runs with flush-to-zero and denormals-are-zero set, as every DSP thread of
    the program does, so that what a test measures is what the program plays. */
inline Channels render (dsp& d, const RenderSpec& spec)
{
    juce::ScopedNoDenormals noDenormals;
    if (spec.callInit)
        d.init (spec.sampleRate);

    ProbeUI ui;
    d.buildUserInterface (&ui);
    if (spec.freq >= 0.0f)
        ui.set ("freq", spec.freq);
    if (spec.gain >= 0.0f)
        ui.set ("gain", spec.gain);
    for (const auto& [label, value] : spec.controls)
        ui.set (label, value);

    auto events = spec.gate;
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    const int numIn = d.getNumInputs();
    const int numOut = d.getNumOutputs();
    Channels out ((size_t)numOut, Buffer ((size_t)std::max (0, spec.frames), 0.0f));
    Channels in ((size_t)numIn, Buffer ((size_t)std::max (0, spec.frames), 0.0f));
    for (int c = 0; c < numIn && c < (int)spec.inputs.size(); ++c)
        std::copy_n (spec.inputs[(size_t)c].begin(), std::min (spec.inputs[(size_t)c].size(), in[(size_t)c].size()),
                     in[(size_t)c].begin());

    std::vector<float*> inPtrs ((size_t)std::max (1, numIn));
    std::vector<float*> outPtrs ((size_t)std::max (1, numOut));
    size_t next = 0;
    int pos = 0;
    while (pos < spec.frames)
    {
        while (next < events.size() && events[next].first <= pos)
            ui.set ("gate", events[next++].second);

        int end = std::min (spec.frames, pos + std::max (1, spec.blockSize));
        if (next < events.size())
            end = std::min (end, events[next].first);

        for (int c = 0; c < numIn; ++c)
            inPtrs[(size_t)c] = in[(size_t)c].data() + pos;
        for (int c = 0; c < numOut; ++c)
            outPtrs[(size_t)c] = out[(size_t)c].data() + pos;
        d.compute (end - pos, inPtrs.data(), outPtrs.data());
        pos = end;
    }
    return out;
}

/** Convenience: a note at frame 0 held for holdFrames (forever when < 0). */
inline RenderSpec note (int sampleRate, int frames, float freq, float gain, int holdFrames = -1)
{
    RenderSpec s;
    s.sampleRate = sampleRate;
    s.frames = frames;
    s.freq = freq;
    s.gain = gain;
    s.gate.push_back ({ 0, 1.0f });
    if (holdFrames >= 0)
        s.gate.push_back ({ holdFrames, 0.0f });
    return s;
}

inline std::pair<size_t, size_t> clampRange (const Buffer& b, int from, int to)
{
    const size_t f = (size_t)std::clamp (from, 0, (int)b.size());
    const size_t t = (size_t)std::clamp (to < 0 ? (int)b.size() : to, (int)f, (int)b.size());
    return { f, t };
}

/** RMS of b[from, to); to < 0 means the end. */
inline double rms (const Buffer& b, int from = 0, int to = -1)
{
    auto [f, t] = clampRange (b, from, to);
    if (t <= f)
        return 0.0;
    double sum = 0.0;
    for (size_t i = f; i < t; ++i)
        sum += (double)b[i] * (double)b[i];
    return std::sqrt (sum / (double)(t - f));
}

/** Largest absolute sample of b[from, to). */
inline double peak (const Buffer& b, int from = 0, int to = -1)
{
    auto [f, t] = clampRange (b, from, to);
    double p = 0.0;
    for (size_t i = f; i < t; ++i)
        p = std::max (p, (double)std::abs (b[i]));
    return p;
}

/** Index of the first sample whose magnitude exceeds threshold, or -1. */
inline int onset (const Buffer& b, float threshold = 1.0e-6f)
{
    for (size_t i = 0; i < b.size(); ++i)
        if (std::abs (b[i]) > threshold)
            return (int)i;
    return -1;
}

inline bool allFinite (const Buffer& b)
{
    return std::all_of (b.begin(), b.end(), [] (float x) { return std::isfinite (x); });
}

inline bool allFinite (const Channels& c)
{
    return std::all_of (c.begin(), c.end(), [] (const Buffer& b) { return allFinite (b); });
}

/** Pitch in Hz from the rising zero crossings of b[from, to) (interpolated
    crossing times); 0 when fewer than two crossings. */
inline double zeroCrossingPitch (const Buffer& b, double sampleRate, int from = 0, int to = -1)
{
    auto [f, t] = clampRange (b, from, to);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = f + 1; i < t; ++i)
    {
        const float a = b[i - 1], c = b[i];
        if (a < 0.0f && c >= 0.0f)
        {
            const double x = (double)(i - 1) + (double)(-a) / (double)(c - a);
            if (first < 0.0)
                first = x;
            last = x;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0.0;
    return (double)(crossings - 1) * sampleRate / (last - first);
}

/** Spectral centroid in Hz of a Hann-windowed FFT of 2^order samples from
    `from` (zero-padded past the end); 0 for silence. */
inline double spectralCentroid (const Buffer& b, double sampleRate, int from = 0, int order = 12)
{
    const int n = 1 << order;
    std::vector<float> data ((size_t)(2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const size_t src = (size_t)(from + i);
        if (from + i >= 0 && src < b.size())
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
            data[(size_t)i] = (float)(b[src] * w);
        }
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    double weighted = 0.0, total = 0.0;
    for (int k = 1; k <= n / 2; ++k)
    {
        const double mag = data[(size_t)k];
        weighted += mag * k * sampleRate / n;
        total += mag;
    }
    return total > 0.0 ? weighted / total : 0.0;
}
} // namespace vexadaw::probe
