#pragma once

// Render and measurement helpers shared by the drum-voice behaviour tables.
// Every render runs at 48 kHz from a fresh instance; a render whose two
// outputs differ or hold a non-finite sample fails the calling test.

#include "support/DspProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace drumtest
{
using vexadaw::probe::Buffer;
using Controls = std::map<std::string, float>;
using GateEvents = std::vector<std::pair<int, float>>;

constexpr int rate = 48000;

inline int frames (double seconds)
{
    return (int)std::lround (seconds * rate);
}

/** A new instance of the generated class of id, or an empty pointer. */
std::unique_ptr<dsp> makeVoice (const std::string& id);

/** Renders seconds of the voice with the given controls and gate changes and
    returns its (mono) output. */
Buffer play (const std::string& id, const Controls& controls, double seconds, const GateEvents& gate);

/** A rise at frame 0; the gate falls after holdSeconds, or never when < 0. */
Buffer hit (const std::string& id, const Controls& controls, double seconds, double holdSeconds = -1.0);

/** Index of the last sample whose magnitude is above threshold, or -1. */
int lastAbove (const Buffer& b, double threshold);

/** RMS between two times in seconds. */
double rmsBetween (const Buffer& b, double fromSeconds, double toSeconds);

/** Amplitude of the sinusoid at hz in the window (Goertzel, Hann window). */
double toneAmplitude (const Buffer& b, double hz, double fromSeconds, double toSeconds);

/** Share of the spectral energy of 2^order samples from fromSeconds that lies
    between loHz and hiHz. */
double bandShare (const Buffer& b, double fromSeconds, int order, double loHz, double hiHz);

/** Spectral centroid of 2^order samples from fromSeconds. */
double centroid (const Buffer& b, double fromSeconds = 0.0, int order = 12);

/** Pitch from zero crossings between two times. */
double pitchBetween (const Buffer& b, double fromSeconds, double toSeconds);

// Checks shared by the tables.

/** A gate held for the whole render and one that falls after one frame give
    the same, audible, sound. */
void expectOneShot (const std::string& id, const Controls& controls = {});

/** The sound ends endSeconds after the rise (gate falling after holdSeconds,
    never when < 0). exact: the envelope is the last stage, so the output is
    exactly 0 afterwards; otherwise a filter after the envelope lets the tail
    fall below a thousandth of the peak. */
void expectEndsAt (const std::string& id, const Controls& controls, double holdSeconds, double endSeconds,
                   bool exact = true);

/** Raising label from lo to hi moves the spectral centre of the hit upwards
    by at least the factor minRatio. */
void expectCentroidRises (const std::string& id, const Controls& base, const std::string& label, float lo, float hi,
                          double minRatio = 1.2, double fromSeconds = 0.0, int order = 12);

/** One named row of a behaviour table. */
struct Behaviour
{
    std::string name;
    std::function<void()> check;
};

inline void PrintTo (const Behaviour& b, std::ostream* os)
{
    *os << b.name;
}

inline std::string behaviourName (const testing::TestParamInfo<Behaviour>& info)
{
    return info.param.name;
}
} // namespace drumtest
