#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::tools
{

/** What the status badge shows of a running connector job. */
struct JobProgress
{
    juce::String stage = "STARTING"; ///< upper-case stage label
    juce::String detail;
    float progress = -1.0f; ///< 0..1; below 0 while nothing is known
};

/** Applies import_progress.json (an object with "ts" in seconds since 1970,
    "stage", "pct" 0..1 and "detail") to the progress. The file is trusted
    only when its "ts" is at least two seconds before the job's start or
    later; a stale, missing or broken file changes nothing and returns
    false. */
bool applyProgressFile (const juce::File& file, double jobStartEpochSeconds, JobProgress& progress);

/** Guesses the stage from the job's output (its last 4000 characters are
    read): the marker met last among "separating", "transcribing",
    "drum sketch", "structure" and "chords" (ignoring case) decides the label
    and the progress; a "NN%|" progress bar refines the separation, and the
    number of "transcribing" lines the transcription. False, with nothing
    changed, when no marker occurs. */
bool applyOutputGuess (const juce::String& output, JobProgress& progress);

} // namespace vexadaw::tools
