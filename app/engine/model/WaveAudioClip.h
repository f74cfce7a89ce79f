#pragma once

#include "MidiClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw::engine
{

/** What the engine knows of an audio file without decoding it. */
struct AudioFileInfo
{
    bool isValid = false;
    juce::int64 lengthInSamples = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::String error; ///< one line naming the file when isValid is false

    double getLengthInSeconds() const noexcept { return sampleRate > 0.0 ? (double)lengthInSamples / sampleRate : 0.0; }

    /** Reads the header of any format the engine decodes (WAV, AIFF, FLAC,
        Ogg Vorbis). A missing, empty or unreadable file gives isValid false
        and a message; never throws. Any thread. */
    static AudioFileInfo read (const juce::File&);
};

/** The formats the engine reads (WAV, AIFF, FLAC, Ogg Vorbis). Any thread. */
juce::AudioFormatManager& getAudioFormats();

/** A clip playing part of an audio file.

    The clip plays the file from `offset` seconds at its start. The gain is in
    dB. Fades are times in seconds from the clip's start and to its end, each
    with a shape (t runs 0..1 through the fade-in; a fade-out mirrors it):
    - linear (1):   g = t
    - convex (2):   g = sin (t·π/2)       rises fast; with a convex fade-out
                                          the powers of a crossfade sum to 1
    - concave (3):  g = 1 − cos (t·π/2)   rises slowly
    - S-curve (4):  g = (1 − cos (t·π))/2 with its mirror the gains sum to 1
    Where a fade-in and a fade-out overlap, both apply.

    Looping: with a loop length above 0 the clip repeats the file's range
    [loop start, loop start + loop length) beats, entering it at loop start
    + offset. Beats of the file are converted through the file's tempo (the
    loop information) when known, else the edit's tempo at the clip's start.

    Loop information: the number of beats the whole file holds; with the
    file's length it gives the file's tempo. Auto-tempo (with that tempo
    known) time-stretches the file to the edit's tempo at the clip's start,
    keeping the pitch, through the stretch mode: 4 fast (SoundTouch), 15
    default (Rubber Band). Auto-pitch is stored for the edit's key matching
    and does not change playback.

    The clip's node is the only store. Message thread only. */
class WaveAudioClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;

    enum FadeType
    {
        linear = 1,
        convex = 2,
        concave = 3,
        sCurve = 4
    };

    enum StretchMode
    {
        soundtouchBetter = 4,
        defaultMode = 15
    };

    WaveAudioClip (const juce::ValueTree&, AudioTrack* track);

    juce::File getSourceFile() const;
    void setSourceFile (const juce::File&);

    /** Seconds into the file at the clip's start; false (unchanged) when negative or not finite. */
    double getOffset() const;
    bool setOffset (double seconds);

    float getGainDb() const;
    void setGainDb (float dB);

    /** Seconds, >= 0; false (unchanged) when negative or not finite. */
    double getFadeIn() const;
    double getFadeOut() const;
    bool setFadeIn (double seconds);
    bool setFadeOut (double seconds);

    /** FadeType; a stored value outside 1..4 reads as linear. */
    FadeType getFadeInType() const;
    FadeType getFadeOutType() const;
    void setFadeInType (FadeType);
    void setFadeOutType (FadeType);

    /** The loop range in beats of the file; a length of 0 plays straight through.
        False (unchanged) for negative or non-finite values. */
    bool setLoopRangeBeats (double startBeat, double lengthBeats);
    double getLoopStartBeats() const;
    double getLoopLengthBeats() const;

    bool getAutoTempo() const;
    void setAutoTempo (bool);
    bool getAutoPitch() const;
    void setAutoPitch (bool);

    /** Beats the whole file holds (0 = unknown). */
    double getLoopInfoBeats() const;
    bool setLoopInfoBeats (double beats);

    /** StretchMode; any stored value other than 4 reads as 15. */
    StretchMode getTimeStretchMode() const;
    void setTimeStretchMode (StretchMode);

    /** Renders read the source files when false. */
    bool getUsesProxy() const;
    void setUsesProxy (bool);

    /** Gain of a fade shape at t (0..1, limited). */
    static double fadeGain (FadeType, double t) noexcept;

    static const juce::Identifier clipType;
};

} // namespace vexadaw::engine
