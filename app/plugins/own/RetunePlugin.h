#pragma once

#include "SlotParams.h"

#include "engine/plugins/Plugin.h"
#include "engine/util/LockFreeHandoff.h"

#include <array>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace vexadaw
{

namespace engine
{
class TempoMap;
}

/** The harmony the retune effect follows: one pitch-class mask per half
    quarter-note beat (bit p = pitch class p, C = 0), and the key's mask.
    Immutable once built; handed to the audio thread whole. */
struct RetuneGrid : juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<RetuneGrid>;

    /** At most this many cells are kept (about 145 hours at 120 bpm); later
        cells read as "no harmony known", so the key alone applies there. */
    static constexpr int maxCells = 1 << 20;

    std::vector<juce::uint16> cells;
    juce::uint16 keyMask = 0;

    /** The cell covering a quarter-note beat; 0 outside the table. */
    juce::uint16 cellAt (double quarterBeat) const noexcept;

    /** Decimal integers joined by ",": token i is cell i. A token reads like
        atoi (leading blanks and a sign allowed, stops at the first non-digit,
        no digits give 0), kept as its low 16 bits; an empty text gives no
        cells. Tokens past maxCells are ignored. */
    static std::vector<juce::uint16> parseCells (const juce::String& grid);

    /** The major (or natural minor) scale above the root; 0 for a negative root. */
    static juce::uint16 keyMaskFor (int keyRoot, bool minor);
};

/** "vexaRetune": pitch correction of a monophonic voice towards the notes of
    the chord sounding at each beat (or the song key).

    Per block: the mono input, low-passed at 5 kHz and decimated to half
    rate, feeds a 4096-sample ring; a YIN detector (60..1300 Hz) estimates the fundamental; with a
    confidence above 0.55 the nearest allowed note within eleven semitones
    (notes 24..108; classes of the chord cell or the key, all twelve when
    neither is known; a note outside a known chord costs 0.6 semitones extra;
    ties go to the lower note) sets the target ratio, raised to the power
    "amount" and limited to seven semitones either way. The applied ratio
    glides towards it with the time constant "retuneMs" (30 ms back to 1
    when nothing is detected). A Rubber Band real-time pitch shifter (finer
    engine, formants preserved) applies the ratio to the first two channels.

    Latency: the shifter's own delay is compensated inside, and its output
    is held back by a fixed amount so that every block can be delivered
    whole: getLatencySeconds() reports the total (about 116 ms at 44.1 kHz),
    which the engine compensates.

    State: "amount" 0..1 (1), "retuneMs" 0..400 (8) (both also automatable
    parameters, which processing reads), "keyRoot" (-1 = no key), "keyMinor",
    "grid" (written by the edit builder). A change of "grid", "keyRoot" or
    "keyMinor" is parsed on the message thread into a new table that the
    audio thread picks up atomically; it never frees one.

    Threads: construction, initialise, setParams, restore and parseGrid on
    the thread that owns the edit; applyToBuffer on the audio thread
    (allocation-free for any block size). */
class RetunePlugin : public engine::Plugin, public SlotParamsReceiver
{
public:
    static constexpr const char* xmlTypeName = "vexaRetune";
    static constexpr int ringSize = 4096;

    explicit RetunePlugin (const engine::PluginCreationInfo&);
    ~RetunePlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "VexaRetune"; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;
    double getLatencySeconds() override { return latencySeconds; }

    /** Copies the five stored values from the tree (defaults for missing
        ones) and parses the grid; the parameters are left alone. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    /** "amount" and "retuneMs" set the stored value and the parameter. */
    void setParams (const std::map<juce::String, float>&) override;

    /** Builds a new table from "grid", "keyRoot" and "keyMinor" and hands it
        to the audio thread. Message thread. */
    void parseGrid();

    /** The table the message thread built last. */
    RetuneGrid::Ptr getGrid() const { return latestGrid; }

    /** YIN on the ring's newest samples: the fundamental in Hz (0 when none)
        and its confidence 0..1. Audio thread (or a test between blocks). */
    float yinPitch (float& confidence);

    /** The same detector on a history of a half-rate signal: x[0 .. L1 + 768],
        newest last, where L1 = min(trunc(h / 60), 3326) for the rate h.
        table and differences must hold L1 + 1 entries each. */
    static float yinPitchOf (const float* history, double halfRate, double* table, double* differences,
                             float& confidence);

    /** The note the voice at fractional note v goes to, or -1. */
    static int chooseTarget (double voiceNote, juce::uint16 cellMask, juce::uint16 keyMask);

    /** The ratio the glide follows now, and the one applied last. */
    double getCurrentRatio() const noexcept { return currentRatio; }

    juce::CachedValue<float> amount, retuneMs;
    juce::CachedValue<int> keyRoot, keyMinor;
    juce::CachedValue<juce::String> grid;

protected:
    void statePropertyChanged (const juce::Identifier&) override;

private:
    void feedRing (const juce::AudioBuffer<float>&, int start, int n, int channels, bool silent);
    void shiftChunk (juce::AudioBuffer<float>&, int start, int n, int channels, bool silent);
    void drainStretcher();

    engine::AutomatableParameter::Ptr amountParam, retuneMsParam;
    engine::LockFreeHandoff<RetuneGrid> gridHandoff;
    RetuneGrid::Ptr latestGrid;
    std::shared_ptr<const engine::TempoMap> tempoMap;

    double sampleRate = 44100.0, currentRatio = 1.0, latencySeconds = 0.0;
    std::array<float, ringSize> ring{};
    int ringWrite = 0;
    std::vector<double> diffTable, rawDiffTable;

    // Low-pass ahead of the decimation into the ring (two biquads, 5 kHz).
    struct LowPass
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        float process (float x) noexcept;
    };
    std::array<LowPass, 2> antiAlias;
    std::vector<float> history;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int maxChunk = 512, discardRemaining = 0;
    std::vector<float> inScratch[2], retrieveScratch[2];

    // Shifted output held back by the fixed latency: a ring per channel.
    std::vector<float> outRing[2];
    int outRead = 0, outCount = 0;

    int debugBlocks = 0;
    bool debug = false;

    JUCE_DECLARE_NON_COPYABLE (RetunePlugin)
};

} // namespace vexadaw
