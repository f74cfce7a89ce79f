#pragma once

#include "editors/score/ScorePage.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ScoreTest
{
/** A song from JSON text (fails the test when it does not parse). */
vexadaw::Song songFrom (const juce::String& json);

/** The engraving showcase: ties across bars and systems, triplets, beams
    with sixteenth stubs, ledger lines, accidentals, dots, a kit, lyrics,
    dynamics, chords, sections and a tempo change. */
vexadaw::Song showcase();

/** Paints the page (already sized) into an image. */
juce::Image paint (vexadaw::ScorePage& page);

/** Writes a PNG into the build tree's score gallery; returns the file. */
juce::File writeGallery (const juce::Image& image, const juce::String& name);

/** A fresh temporary folder that is the HOME of the test process. */
juce::File home();

/** Removes the score preferences file, so that a page starts from the defaults. */
void prefsReset();

/** A synthetic mouse event at a point of the page. */
juce::MouseEvent mouse (vexadaw::ScorePage& page, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1);
} // namespace ScoreTest
