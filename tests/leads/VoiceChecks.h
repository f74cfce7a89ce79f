#pragma once

// Checks shared by the melodic voice tables (leads, pads, winds): the
// declared controls against a table, finite output at every host rate and
// pitch, and measurements that the drum support does not offer. The renders
// of the drum support (48 kHz, fresh instance, mono voices) are reused.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <ostream>
#include <string>
#include <vector>

namespace voicetest
{
using namespace drumtest;

using vexadaw::voicetest::Control;
using vexadaw::voicetest::gateButton;
using vexadaw::voicetest::VoiceControls;
using vexadaw::voicetest::voiceName;

/** The voice declares exactly these controls, in this order, in one box
    named by its id. */
void expectControls (const VoiceControls& expected);

/** Finite and bounded output from 8 to 192 kHz, host pitches 8.18 Hz to
    12.5 kHz, every control at its minimum, its maximum, and each control
    alone at either end, with a retrigger on ringing filters. */
void expectFiniteEverywhere (const VoiceControls& voice);

/** Renders both outputs of a voice at 48 kHz (for the stereo voices). */
vexadaw::probe::Channels playStereo (const std::string& id, const Controls& controls, double seconds,
                                     const GateEvents& gate);

/** Frequency of the strongest FFT bin of 2^order samples from fromSeconds,
    refined by parabolic interpolation, ignoring bins below minHz. */
double peakHz (const Buffer& b, double fromSeconds, int order = 14, double minHz = 20.0);

/** Fundamental from the waveform's period: the shortest lag between 48 kHz /
    maxHz and 48 kHz / minHz whose normalised autocorrelation over
    [fromSeconds, toSeconds) comes within 5 % of the best, refined between
    neighbouring lags. Unlike an FFT peak or zero crossings it is not misled
    by strong upper harmonics. */
double periodPitch (const Buffer& b, double fromSeconds, double toSeconds, double minHz = 40.0, double maxHz = 2000.0);

/** One note of a phrase: from atSeconds the voice plays freq; retrigger
    drops the gate for 8 samples first (a new note-on over a sounding one),
    otherwise the pitch changes under the held gate (legato). */
struct Note
{
    double atSeconds;
    float freq;
    bool retrigger;
};

/** Renders a phrase of notes at 48 kHz with the gate held from the first
    note on (mono voices). */
Buffer playNotes (const std::string& id, const Controls& controls, double seconds, const std::vector<Note>& notes);

/** A second note-on at 0.3 s while the first is held: the level over the
    16 samples after the 8-sample gap, relative to the same samples when the
    pitch changes without a gap. Well below 1 when the attack restarts. */
double retriggerDip (const std::string& id, const Controls& controls, float freq);
} // namespace voicetest
