#pragma once

#include "arrange/TrackLane.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw::test
{

/** A lane of this size showing a track, with a clock the test moves. */
struct LaneFixture
{
    TrackLane lane;
    SongTrack track;
    juce::uint32 nowMs = 100000;

    LaneFixture (int width, int height)
    {
        lane.clock = [this] { return nowMs; };
        lane.setSize (width, height);
    }
    void show (double totalBeats = 16.0) { lane.setTrack (&track, totalBeats); }
};

/** Writes a 16-bit WAV: channel c holds samples(c, i). */
juce::File writeWav (const juce::File& file, int channels, juce::int64 length, double sampleRate,
                     const std::function<float (int channel, juce::int64 index)>& samples);

SongNote note (double start, int pitch, double len = 0.25, double vel = 0.8);

} // namespace vexadaw::test
