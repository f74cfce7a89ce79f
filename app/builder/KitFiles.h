#pragma once

#include "NoteRules.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** What the kit loader needs of a sampler: the three operations of the
    engine's sampler plug-in. An adapter over the engine's sampler implements
    it; tests use a recording fake. Calls come from the thread that builds
    the edit. */
class KitSampler
{
public:
    virtual ~KitSampler() = default;

    /** Adds a sound from a file (start and length in seconds, length 0 for
        the whole file; gain in dB). Returns an error text, empty on success. */
    virtual juce::String addSound (const juce::String& filePath, const juce::String& name, double startSeconds,
                                   double lengthSeconds, float gainDb) = 0;

    /** Key note, lowest and highest note of the sound at an index. */
    virtual void setSoundParams (int index, int keyNote, int minNote, int maxNote) = 0;

    /** Whether the sound at an index ignores note-off and plays to its end. */
    virtual void setSoundOpenEnded (int index, bool openEnded) = 0;
};

/** The kits folder: "kits" under the project root. */
juce::File kitsFolder();

/** Loads the kit of that name (the folder of that name in kitsFolder(),
    described by its "kit.json") into an empty sampler. With a map, also
    reads "velLayers": layer samples go onto the private sampler notes 100 to
    127 (one per sample, across the kit; later ones are dropped) and the map
    gets each kit note's layers in ascending velHi (limited to 0..1.01).

    Returns an empty text on success, else the problem:
    - "kit not found or empty: " + name when kit.json is missing, empty or
      holds no "samples" array (nothing is loaded);
    - "kit " + name + " refused: " + the reason when kit.json exists but is no
      regular file, is larger than maxKitFileBytes, or is not JSON the
      reader accepts ("kit.json " + the parser's message, e.g. nested too
      deeply) (nothing is loaded);
    - "kit name outside the kits folder: " + name when the name leads out of
      kitsFolder() (nothing is read);
    - the sampler's error text when it refuses a "samples" sound (loading
      stops; earlier sounds stay);
    - "sample path outside the kits folder: " + path for the first sample
      path that leads out of kitsFolder(), or "kit sample is not a regular
      file: " + path for the first one that names a FIFO or a device;
      such samples are skipped like missing files and the rest of the kit
      still loads.
    Missing sample files are skipped silently. */
juce::String loadKit (KitSampler& sampler, const juce::String& kitName, KitNoteMap* map);

} // namespace vexadaw
