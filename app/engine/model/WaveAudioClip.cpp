/*
 * Keeps an audio clip's settings as properties of its ValueTree and reads audio file headers. No
 * setting is cached, so a getter goes back to the tree and sees changes made there directly.
 * Number setters refuse or limit bad input, and the matching getters check again, because a tree
 * can also be filled without the setters. The setters pass no undo manager, so these writes are
 * not recorded for undo. The fade shapes are a pure function of type and position and use no clip
 * state.
 */
#include "WaveAudioClip.h"

#include <cmath>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier source ("source"), offset ("offset"), gain ("gain");
static const juce::Identifier fadeIn ("fadeIn"), fadeOut ("fadeOut"), fadeInType ("fadeInType"),
    fadeOutType ("fadeOutType");
static const juce::Identifier loopStart ("loopStartBeats"), loopLength ("loopLengthBeats");
static const juce::Identifier autoTempo ("autoTempo"), autoPitch ("autoPitch"), loopInfoBeats ("loopInfoBeats");
static const juce::Identifier stretchMode ("elastiqueMode"), proxy ("proxyAllowed");
} // namespace ids

const juce::Identifier WaveAudioClip::clipType ("AUDIOCLIP");

// The static's initialiser runs once even when several threads call first: the others wait until
// registration has finished. The manager is never deleted, so it stays usable while other statics
// are destroyed at exit.
juce::AudioFormatManager& getAudioFormats()
{
    // Built once; registering formats is not thread-safe, reading from the manager is.
    static juce::AudioFormatManager* formats = []
    {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *formats;
}

// Each early return leaves isValid false and the numeric fields at 0, with error set. The fields
// are filled only after the last check.
AudioFileInfo AudioFileInfo::read (const juce::File& file)
{
    AudioFileInfo info;

    if (! file.existsAsFile())
    {
        info.error = "Audio file not found: " + file.getFullPathName();
        return info;
    }

    // createReaderFor returns null when no registered format accepts the file. The caller owns the
    // reader, so the unique_ptr frees it on each way out.
    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormats().createReaderFor (file));

    if (reader == nullptr)
    {
        info.error = "Not a readable audio file: " + file.getFullPathName();
        return info;
    }

    // The finite test is needed besides the sign test: a NaN rate compares false with <= 0 and
    // would otherwise pass into the length calculation.
    if (reader->sampleRate <= 0.0 || ! std::isfinite (reader->sampleRate) || reader->numChannels == 0 ||
        reader->lengthInSamples < 0)
    {
        info.error = "Audio file has no usable format: " + file.getFullPathName();
        return info;
    }

    info.isValid = true;
    info.lengthInSamples = reader->lengthInSamples;
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int)reader->numChannels;
    return info;
}

//==============================================================================
WaveAudioClip::WaveAudioClip (const juce::ValueTree& v, AudioTrack* t)
    : Clip (v, t)
{
}

static bool validNonNegative (double v)
{
    return std::isfinite (v) && v >= 0.0;
}

// A missing, negative or non-finite property reads as 0. The tree keeps the stored value; only the
// result is corrected.
static double readNonNegative (const juce::ValueTree& v, const juce::Identifier& id)
{
    const double d = v.getProperty (id, 0.0);
    return validNonNegative (d) ? d : 0.0;
}

// A missing or relative path gives a default File, because juce::File expects an absolute path and
// a relative one would depend on the working directory.
juce::File WaveAudioClip::getSourceFile() const
{
    const auto path = state.getProperty (ids::source).toString();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
void WaveAudioClip::setSourceFile (const juce::File& f)
{
    state.setProperty (ids::source, f.getFullPathName(), nullptr);
}

double WaveAudioClip::getOffset() const
{
    return readNonNegative (state, ids::offset);
}
bool WaveAudioClip::setOffset (double s)
{
    if (! validNonNegative (s))
        return false;

    state.setProperty (ids::offset, s, nullptr);
    return true;
}

// A missing gain reads as 0 dB. A stored 30 reads as 24, but infinity reads as 0 dB because the
// finite test comes before the limit.
float WaveAudioClip::getGainDb() const
{
    const float g = state.getProperty (ids::gain, 0.0f);
    return std::isfinite (g) ? juce::jlimit (-100.0f, 24.0f, g) : 0.0f;
}
// Out-of-range values are limited and stored, unlike the time setters, which refuse them. A
// non-finite value leaves the old gain in place.
void WaveAudioClip::setGainDb (float dB)
{
    if (std::isfinite (dB))
        state.setProperty (ids::gain, juce::jlimit (-100.0f, 24.0f, dB), nullptr);
}

double WaveAudioClip::getFadeIn() const
{
    return readNonNegative (state, ids::fadeIn);
}
double WaveAudioClip::getFadeOut() const
{
    return readNonNegative (state, ids::fadeOut);
}
bool WaveAudioClip::setFadeIn (double s)
{
    if (! validNonNegative (s))
        return false;

    state.setProperty (ids::fadeIn, s, nullptr);
    return true;
}
bool WaveAudioClip::setFadeOut (double s)
{
    if (! validNonNegative (s))
        return false;

    state.setProperty (ids::fadeOut, s, nullptr);
    return true;
}

// Shared by the getters and setters, so both apply the same range: 3 gives concave, while 7 or a
// missing property gives linear.
static WaveAudioClip::FadeType fadeTypeOf (const juce::var& v)
{
    const int t = v.isVoid() ? 1 : (int)v;
    return t >= 1 && t <= 4 ? (WaveAudioClip::FadeType)t : WaveAudioClip::linear;
}

WaveAudioClip::FadeType WaveAudioClip::getFadeInType() const
{
    return fadeTypeOf (state.getProperty (ids::fadeInType));
}
WaveAudioClip::FadeType WaveAudioClip::getFadeOutType() const
{
    return fadeTypeOf (state.getProperty (ids::fadeOutType));
}
// Going through fadeTypeOf means that an integer cast to FadeType outside 1..4 is stored as 1.
void WaveAudioClip::setFadeInType (FadeType t)
{
    state.setProperty (ids::fadeInType, (int)fadeTypeOf ((int)t), nullptr);
}
void WaveAudioClip::setFadeOutType (FadeType t)
{
    state.setProperty (ids::fadeOutType, (int)fadeTypeOf ((int)t), nullptr);
}

// Both values are checked before either is written, so a refused call keeps the old pair. The
// writes are separate: a tree listener hears of the new start while the old length is still
// stored.
bool WaveAudioClip::setLoopRangeBeats (double startBeat, double lengthBeats)
{
    if (! validNonNegative (startBeat) || ! validNonNegative (lengthBeats))
        return false;

    state.setProperty (ids::loopStart, startBeat, nullptr);
    state.setProperty (ids::loopLength, lengthBeats, nullptr);
    return true;
}
double WaveAudioClip::getLoopStartBeats() const
{
    return readNonNegative (state, ids::loopStart);
}
double WaveAudioClip::getLoopLengthBeats() const
{
    return readNonNegative (state, ids::loopLength);
}

bool WaveAudioClip::getAutoTempo() const
{
    return state.getProperty (ids::autoTempo, false);
}
void WaveAudioClip::setAutoTempo (bool b)
{
    state.setProperty (ids::autoTempo, b, nullptr);
}
bool WaveAudioClip::getAutoPitch() const
{
    return state.getProperty (ids::autoPitch, false);
}
void WaveAudioClip::setAutoPitch (bool b)
{
    state.setProperty (ids::autoPitch, b, nullptr);
}

// An invalid stored count reads as 0, the same as an unknown one.
double WaveAudioClip::getLoopInfoBeats() const
{
    return readNonNegative (state, ids::loopInfoBeats);
}
bool WaveAudioClip::setLoopInfoBeats (double beats)
{
    if (! validNonNegative (beats))
        return false;

    state.setProperty (ids::loopInfoBeats, beats, nullptr);
    return true;
}

// Comparing with 4 alone keeps unsupported stored numbers out of the enum.
WaveAudioClip::StretchMode WaveAudioClip::getTimeStretchMode() const
{
    return (int)state.getProperty (ids::stretchMode, 15) == 4 ? soundtouchBetter : defaultMode;
}
void WaveAudioClip::setTimeStretchMode (StretchMode m)
{
    state.setProperty (ids::stretchMode, m == soundtouchBetter ? 4 : 15, nullptr);
}

// A clip without the property allows the proxy, unlike auto-tempo and auto-pitch, which default to
// off.
bool WaveAudioClip::getUsesProxy() const
{
    return state.getProperty (ids::proxy, true);
}
void WaveAudioClip::setUsesProxy (bool b)
{
    state.setProperty (ids::proxy, b, nullptr);
}

// Halfway through, at t = 0.5, linear and S-curve give 0.5, convex about 0.707 and concave about
// 0.293.
double WaveAudioClip::fadeGain (FadeType type, double t) noexcept
{
    // Without the limit the curves would turn back beyond the fade: convex at t = 2 would be sin
    // (π) = 0 instead of 1.
    t = juce::jlimit (0.0, 1.0, t);

    switch (type)
    {
        case convex:
            return std::sin (t * juce::MathConstants<double>::halfPi);
        case concave:
            return 1.0 - std::cos (t * juce::MathConstants<double>::halfPi);
        case sCurve:
            return 0.5 * (1.0 - std::cos (t * juce::MathConstants<double>::pi));
        case linear:
        default:
            return t;
    }
}

} // namespace vexadaw::engine
