#pragma once

// Checks shared by the voice sections' tables: the controls exactly as hosts
// and song files see them, finite output at every host rate and pitch, and a
// spectral peak finder. Header-only; link vexa_juce for the FFT.

#include "support/DspProbe.h"

#include <faust/gui/UI.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexadaw::voicetest
{
struct Control
{
    std::string label;
    float init, min, max, step; // all 0 for the "gate" button
};

inline const Control gateButton{ "gate", 0.0f, 0.0f, 0.0f, 0.0f };

struct VoiceControls
{
    std::string id;
    std::vector<Control> controls;
};

inline void PrintTo (const VoiceControls& v, std::ostream* os)
{
    *os << v.id;
}

inline std::string voiceName (const testing::TestParamInfo<VoiceControls>& info)
{
    return info.param.id;
}

/** Records the controls in the order the voice declares them, and the boxes. */
struct ControlRecorder : public UI
{
    std::vector<std::string> boxes;
    int closes = 0;
    std::vector<Control> controls;
    std::vector<std::string> otherKinds;

    void openTabBox (const char* l) override { otherKinds.push_back (std::string ("tab ") + l); }
    void openHorizontalBox (const char* l) override { otherKinds.push_back (std::string ("hbox ") + l); }
    void openVerticalBox (const char* l) override { boxes.push_back (l); }
    void closeBox() override { ++closes; }
    void addButton (const char* l, float*) override { controls.push_back ({ l, 0.0f, 0.0f, 0.0f, 0.0f }); }
    void addCheckButton (const char* l, float*) override { otherKinds.push_back (std::string ("check ") + l); }
    void addVerticalSlider (const char* l, float*, float, float, float, float) override
    {
        otherKinds.push_back (std::string ("vslider ") + l);
    }
    void addHorizontalSlider (const char* l, float*, float init, float min, float max, float step) override
    {
        controls.push_back ({ l, init, min, max, step });
    }
    void addNumEntry (const char* l, float*, float, float, float, float) override
    {
        otherKinds.push_back (std::string ("entry ") + l);
    }
    void addHorizontalBargraph (const char* l, float*, float, float) override { otherKinds.push_back (l); }
    void addVerticalBargraph (const char* l, float*, float, float) override { otherKinds.push_back (l); }
    void addSoundfile (const char* l, const char*, Soundfile**) override { otherKinds.push_back (l); }
};

/** The voice declares exactly these controls, in this order, in one box named
    after its id, with no inputs and two outputs. */
inline void expectTabledControls (dsp& voice, const VoiceControls& expected)
{
    EXPECT_EQ (voice.getNumInputs(), 0);
    EXPECT_EQ (voice.getNumOutputs(), 2);
    voice.init (48000);
    ControlRecorder ui;
    voice.buildUserInterface (&ui);
    EXPECT_EQ (ui.boxes, std::vector<std::string>{ expected.id });
    EXPECT_EQ (ui.closes, 1);
    EXPECT_TRUE (ui.otherKinds.empty()) << ui.otherKinds.size() << " controls of another kind";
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

/** Host notes reach from 8.18 Hz (note 0) to 12544 Hz (note 127), far outside
    most "freq" ranges, and low rates push tuned corners and oscillators past
    half the sample rate: the voice stays finite and bounded everywhere, with
    its controls at their defaults, all at their minimum or all at their
    maximum, through two notes a twentieth of a second long. */
inline void expectFiniteAtHostRates (const std::function<std::unique_ptr<dsp>()>& make, const VoiceControls& voice)
{
    std::vector<std::map<std::string, float>> settings (3);
    for (const auto& c : voice.controls)
    {
        if (c.label == "gate" || c.label == "freq")
            continue;
        settings[1][c.label] = c.min;
        settings[2][c.label] = c.max;
    }

    for (int sampleRate : { 8000, 22050, 44100, 192000 })
        for (float pitch : { 8.1757989f, 12543.854f })
            for (const auto& controls : settings)
            {
                auto d = make();
                ASSERT_NE (d, nullptr);
                auto spec = probe::note (sampleRate, sampleRate / 4, pitch, 1.0f, sampleRate / 20);
                spec.gate.push_back ({ sampleRate / 10, 1.0f });
                spec.controls = controls;
                const auto out = probe::render (*d, spec);
                SCOPED_TRACE (voice.id + " at " + std::to_string (sampleRate) + " Hz, pitch " + std::to_string (pitch) +
                              ", setting " + std::to_string (&controls - &settings[0]));
                ASSERT_EQ (out.size(), 2u);
                EXPECT_TRUE (probe::allFinite (out));
                EXPECT_LT (probe::peak (out[0]), 50.0);
            }
}

struct ControlChange
{
    int frame;
    std::string label;
    float value;
};

/** Renders frames of the first output at sampleRate from a fresh init, with
    controls set before the first block and each change written at its frame
    (any control, the gate included). */
inline probe::Buffer renderWithChanges (dsp& voice, int sampleRate, int frames,
                                        const std::map<std::string, float>& controls,
                                        std::vector<ControlChange> changes)
{
    voice.init (sampleRate);
    probe::ProbeUI ui;
    voice.buildUserInterface (&ui);
    for (const auto& [label, value] : controls)
        ui.set (label, value);
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
    probe::Channels out ((size_t)voice.getNumOutputs(), probe::Buffer ((size_t)std::max (0, frames), 0.0f));
    std::vector<float*> outs ((size_t)std::max (1, voice.getNumOutputs()));
    size_t next = 0;
    int pos = 0;
    while (pos < frames)
    {
        while (next < changes.size() && changes[next].frame <= pos)
        {
            ui.set (changes[next].label, changes[next].value);
            ++next;
        }
        int end = std::min (frames, pos + 256);
        if (next < changes.size())
            end = std::min (end, changes[next].frame);
        for (size_t c = 0; c < out.size(); ++c)
            outs[c] = out[c].data() + pos;
        voice.compute (end - pos, nullptr, outs.data());
        pos = end;
    }
    return out.empty() ? probe::Buffer{} : out[0];
}

/** Frequency in Hz of the strongest bin (parabolic interpolation) of a
    Hann-windowed FFT of 2^order samples from frame from, ignoring bins below
    minHz. */
inline double fftPeakHz (const probe::Buffer& b, double sampleRate, int from, int order = 14, double minHz = 10.0)
{
    const int n = 1 << order;
    std::vector<float> data ((size_t)(2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        if (from + i >= 0 && (size_t)(from + i) < b.size())
            data[(size_t)i] = (float)(b[(size_t)(from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1))));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    int best = -1;
    for (int k = std::max (1, (int)std::ceil (minHz * n / sampleRate)); k < n / 2; ++k)
        if (best < 0 || data[(size_t)k] > data[(size_t)best])
            best = k;
    if (best <= 0)
        return 0.0;
    const double a = data[(size_t)best - 1], m = data[(size_t)best], c = data[(size_t)best + 1];
    const double denom = a - 2.0 * m + c;
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return (best + shift) * sampleRate / n;
}
} // namespace vexadaw::voicetest
