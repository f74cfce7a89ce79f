#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw
{

/** The frames an audio file really holds, where its header's count is not
    to be trusted: the framework's readers take the length from the header
    (WAV and AIFF data size, FLAC's stream info, Ogg's last granule position)
    and read silence past the real end, so a small file can claim hours.

    - WAV and AIFF: the header's count limited to the frames the file maps.
    - FLAC and Ogg Vorbis: the frames the file decodes to (the header's
      count when that is smaller).

    Returns the frames, or -1 with `problem` set ("its audio cannot be
    decoded"). `reader` is a reader the framework made for the same file.
    Any thread; a FLAC or Ogg file costs a pass of its decoder. */
juce::int64 checkedAudioFrames (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader,
                                const juce::File& file, juce::String& problem);

} // namespace vexadaw
