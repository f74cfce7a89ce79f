#pragma once

// Shared helpers of the own plug-in tests: an engine with the program's types
// plus a test signal source, offline rendering, direct block calls and signal
// measurements.

#include "engine/VexaEngine.h"
#include "plugins/faust_plugins/PluginRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace vexadaw::owntest
{
using namespace vexadaw::engine;

constexpr double sampleRate = 44100.0;

/** "ownTestSignal": adds a signal of the edit time in seconds to channel 0 and
    a right-hand one (the same when none) to channel 1. Renders work on a copy
    of the edit, so the functions live in a table and the state holds their
    numbers ("signal", "rightSignal"). */
class SignalSourcePlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "ownTestSignal";
    using Signal = std::function<float (double)>;

    explicit SignalSourcePlugin (const PluginCreationInfo& info)
        : Plugin (info)
    {
    }
    ~SignalSourcePlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Test Signal"; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    void initialise (const PluginInitialisationInfo& info) override
    {
        rate = info.sampleRate;
        left = lookUp (state["signal"]);
        right = lookUp (state["rightSignal"]);
    }

    void setSignal (Signal s) { state.setProperty ("signal", store (std::move (s)), nullptr); }
    void setRightSignal (Signal s) { state.setProperty ("rightSignal", store (std::move (s)), nullptr); }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;

        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            const double t = rc.editTime.getStart() + i / rate;
            const float l = left ? left (t) : 0.0f;
            const float r = right ? right (t) : l;

            rc.destBuffer->addSample (0, rc.bufferStartSample + i, l);

            if (rc.destBuffer->getNumChannels() > 1)
                rc.destBuffer->addSample (1, rc.bufferStartSample + i, r);
        }
    }

private:
    static std::vector<Signal>& table()
    {
        static std::vector<Signal> signals;
        return signals;
    }

    static int store (Signal s)
    {
        table().push_back (std::move (s));
        return (int)table().size();
    }

    static Signal lookUp (const juce::var& number)
    {
        const int n = number.isVoid() ? 0 : (int)number;
        return n >= 1 && n <= (int)table().size() ? table()[(size_t)n - 1] : Signal();
    }

    Signal left, right;
    double rate = 44100.0;
};

inline std::unique_ptr<Engine> makeEngine()
{
    auto engine = std::make_unique<Engine> ("own-plugin-tests");
    registerBuiltinPlugins (*engine);
    engine->getPluginManager().registerBuiltInType<SignalSourcePlugin>();
    return engine;
}

inline std::function<float (double)> sine (double hz, float amplitude = 0.5f)
{
    return [=] (double t) { return amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * t); };
}

inline double centsBetween (double hz, double referenceHz)
{
    return 1200.0 * std::log2 (hz / referenceHz);
}

/** A track with the test signal at the head of its list; the source is returned. */
inline SignalSourcePlugin& addSignalTrack (Edit& edit, SignalSourcePlugin::Signal signal)
{
    auto track = edit.insertNewAudioTrack (nullptr);
    auto source = edit.createNewPlugin (SignalSourcePlugin::xmlTypeName);
    auto& typed = dynamic_cast<SignalSourcePlugin&> (*source);
    typed.setSignal (std::move (signal));
    track->getPluginList().insertPlugin (source, 0);
    return typed;
}

inline juce::AudioBuffer<float> render (Edit& edit, double seconds, int blockSize = 512, double rate = sampleRate)
{
    Renderer::Parameters p (edit);
    p.time = { 0.0, seconds };
    p.tracksToDo = Renderer::allTracks (edit);
    p.blockSizeSamples = blockSize;
    p.sampleRate = rate;
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (Renderer::renderToBuffer (p, out));
    return out;
}

/** Calls applyToBuffer on consecutive blocks of a buffer, as the player does. */
inline void processInBlocks (Plugin& plugin, juce::AudioBuffer<float>& buffer, int blockSize, double rate = sampleRate,
                             bool playing = true)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = juce::jmin (blockSize, buffer.getNumSamples() - start);
        rc.editTime = TimeRange (start / rate, (start + rc.bufferNumSamples) / rate);
        rc.isPlaying = playing;
        plugin.applyToBuffer (rc);
    }
}

/** Frequency in Hz from the rising zero crossings in [start, end), with the
    crossing times interpolated between samples; 0 without two crossings. */
inline double zeroCrossingHz (const juce::AudioBuffer<float>& b, int channel, int start, int end,
                              double rate = sampleRate)
{
    auto* d = b.getReadPointer (channel);
    double first = -1.0, last = -1.0;
    int count = 0;

    for (int i = juce::jmax (1, start); i < juce::jmin (end, b.getNumSamples()); ++i)
    {
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
        {
            const double t = (i - 1) + (double)-d[i - 1] / (double)(d[i] - d[i - 1]);

            if (first < 0.0)
                first = t;

            last = t;
            ++count;
        }
    }

    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

inline double rms (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return (double)b.getRMSLevel (channel, start, num);
}

/** First sample at or after `from` whose magnitude exceeds the threshold, or -1. */
inline int onsetSample (const juce::AudioBuffer<float>& b, int channel, int from = 0, float threshold = 1.0e-3f)
{
    auto* d = b.getReadPointer (channel);

    for (int i = juce::jmax (0, from); i < b.getNumSamples(); ++i)
        if (std::abs (d[i]) > threshold)
            return i;

    return -1;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

/** A folder in the temporary directory, removed with the object. */
struct TempFolder
{
    TempFolder()
    {
        static int counter = 0;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vexadaw-own-" + juce::String ((int)::getpid()) + "-" + juce::String (++counter));
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

} // namespace vexadaw::owntest
