#pragma once

// Signals and measurements for the dynamics-effect tests, on top of the
// shared render probe: effect creation by id, test tones, tone amplitude by
// correlation and true-peak estimation by oversampling.

#include "DspProbe.h"

#include <map>
#include <memory>
#include <string>

namespace effecttest
{
using vexadaw::probe::Buffer;
using Controls = std::map<std::string, float>;

/** Stereo output of one render. */
struct Stereo
{
    Buffer left, right;
};

/** Creates the built-in effect id, renders the two inputs through it at
    sampleRate in blocks of blockSize frames (init first, then the controls),
    and returns both outputs. Fails the current test when id is unknown. */
Stereo renderEffect (const std::string& id, const Controls& controls, const Buffer& left, const Buffer& right,
                     int sampleRate, int blockSize = 512);

Buffer constant (int frames, float value);
Buffer sine (int frames, double frequency, double sampleRate, double amplitude, double phase = 0.0);
Buffer add (const Buffer& a, const Buffer& b);

/** Amplitude of the component at frequency over b[from, to). */
double toneAmplitude (const Buffer& b, double frequency, double sampleRate, int from, int to);

/** Largest magnitude of the band-limited waveform through b[from, to),
    between the samples included (8-times windowed-sinc interpolation). */
double truePeak (const Buffer& b, int from, int to);

double toDb (double gain);
float dbToGain (float db);
} // namespace effecttest
