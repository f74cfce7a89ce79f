#pragma once

// Measurements used by the behaviour tables of the WORLD + MORE voices, on top
// of the drum-voice render helpers (48 kHz, fresh instance per render).

#include "DrumTestSupport.h"

#include <initializer_list>
#include <string>

namespace worldtest
{
using namespace drumtest;

/** Fundamental between two times from the autocorrelation peak (parabolic
    interpolation), searched between loHz and hiHz. 0 for a silent window. */
double periodPitch (const Buffer& b, double fromSeconds, double toSeconds, double loHz, double hiHz);

/** Frequency between loHz and hiHz (in steps of stepHz) of the strongest
    sinusoid in the window: the pitch of a sound whose partials are not
    harmonic. */
double strongestTone (const Buffer& b, double fromSeconds, double toSeconds, double loHz, double hiHz,
                      double stepHz = 0.25);

/** Level in dB of the RMS between two times relative to the RMS of another
    window (positive: the first window is louder). */
double levelDb (const Buffer& b, double fromA, double toA, double fromB, double toB);

/** Each id plucks or strikes once: a gate held for the render and one that
    falls after one frame give the same, audible, sound. */
void expectOneShots (std::initializer_list<const char*> ids, const Controls& controls = {});
} // namespace worldtest
