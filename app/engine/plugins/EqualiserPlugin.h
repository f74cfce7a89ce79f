#pragma once

#include "Plugin.h"

#include <array>

namespace vexadaw::engine
{

/** Four-band equaliser ("4bandEq"): a low shelf, two peaking (bell) bands and
    a high shelf in series, each a second-order filter from the RBJ audio-EQ
    cookbook (bilinear transform with the corner pre-warped, so a bell's gain
    at its centre frequency and a shelf's gain at its far end are exact).

    Parameters (ids as the effect rack and the edit builder use them):
    | id               | unit | range          | default |
    | "Low-pass freq"  | Hz   | 20 .. 20000    | 80      |  low shelf corner
    | "Low-pass gain"  | dB   | -20 .. 20      | 0       |
    | "Low-pass Q"     |      | 0.1 .. 4       | 0.707   |
    | "Mid freq 1"     | Hz   | 20 .. 20000    | 500     |  bell 1 centre
    | "Mid gain 1"     | dB   | -20 .. 20      | 0       |
    | "Mid Q 1"        |      | 0.1 .. 4       | 0.707   |
    | "Mid freq 2"     | Hz   | 20 .. 20000    | 3000    |  bell 2 centre
    | "Mid gain 2"     | dB   | -20 .. 20      | 0       |
    | "Mid Q 2"        |      | 0.1 .. 4       | 0.707   |
    | "High-pass freq" | Hz   | 20 .. 20000    | 12000   |  high shelf corner
    | "High-pass gain" | dB   | -20 .. 20      | 0       |
    | "High-pass Q"    |      | 0.1 .. 4       | 0.707   |
    The shelf corner is the frequency where the shelf has half its gain in dB.
    Corners above 0.49 of the sample rate are held there.

    Parameter changes glide over 20 ms (frequencies on a log scale), with the
    filters recomputed every 32 samples while a value moves. A band whose gain
    is 0 dB is left out of the chain, so an equaliser with every gain at 0 dB
    passes its input through unchanged. Latency 0. Processes up to 8 channels
    independently; channels past the eighth pass through. */
class EqualiserPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "4bandEq";

    explicit EqualiserPlugin (const PluginCreationInfo&);
    ~EqualiserPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "4-Band Equaliser"; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; }
    void clearAudioState() noexcept override;

    enum BandIndex
    {
        lowShelf = 0,
        mid1,
        mid2,
        highShelf,
        numBands
    };

    /** The frequency, gain and Q parameters of a band. */
    struct BandParams
    {
        AutomatableParameter::Ptr freq, gain, q;
    };

    std::array<BandParams, numBands> bands;

    static constexpr int maxChannels = 8;

private:
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct BandState
    {
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> freq;
        juce::SmoothedValue<double> gainDb, q;
        Coefficients coeffs;
        std::array<std::array<double, 2>, maxChannels> z{};
        bool active = false;
    };

    void updateTargets() noexcept;
    void advanceBand (BandState&, int band, int numSamples) noexcept;
    Coefficients makeCoefficients (int band, double freq, double gainDb, double q) const noexcept;

    std::array<BandState, numBands> bandStates;
    double sampleRate = 44100.0;
};

} // namespace vexadaw::engine
