#pragma once

#include "Renderer.h"

namespace vexadaw::engine
{

/** Writes the MIDI of the selected tracks over the render range as a Standard
    MIDI File (format 1, 960 ticks per quarter note) to `file`.

    Track 0 carries the time signatures and the tempo: one tempo event at each
    tempo piece and time-signature boundary, set so that every boundary falls
    at its exact time (a tempo ramp becomes steps at the ramp's 32 pieces);
    a quarter note slower than the format can store (about 16.8 s) is written
    at that slowest tempo.
    Then one track per selected audio track that has notes in the range, named
    after it, channel 1; muted tracks, and tracks that are not soloed while
    another track is, are left out as in an audio render. Notes follow the playback rules (cut at their clip's
    end, starts outside the clip skipped) and are cut at the range's end.
    Launched slots (the parameters' launch script, follow actions included)
    play as in the audio render: the launcher runs over the range, a slot's
    notes replace the track's timeline while it plays, a timeline note
    sounding when a slot starts ends there, and slot notes end at their loop
    end, at the next launch on the track and where the timeline resumes.
    Returns false with a one-line error when the file cannot be written. */
bool writeMidiFileForRender (const Renderer::Parameters&, const juce::File& file, juce::String& error);

} // namespace vexadaw::engine
