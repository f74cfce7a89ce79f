#pragma once

#include "ScoreModel.h"

namespace vexadaw::score
{
/** The score probe's result for a song: the score built with the automatic
    grid and merged drums, its counts and the engraving checks, as the text
    after "SCORE_JSON " (one-line JSON, keys in their fixed order). */
juce::String scoreProbeJson (const Song& song);

/** The engraving checks alone, in the order found (see ScoreProbe.cpp). */
juce::StringArray checkEngraving (const ScoreLayout& layout);
} // namespace vexadaw::score
