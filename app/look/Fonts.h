#pragma once

#include <juce_graphics/juce_graphics.h>

/** The four faces compiled into the program (Inter Regular and SemiBold,
    JetBrains Mono Regular and Bold) and the rule that maps a font to one of them.

    Each face is created from memory the first time it is asked for and kept for
    the life of the process. Message thread. */
namespace VexaFonts
{
enum class Face
{
    interRegular,
    interSemiBold,
    monoRegular,
    monoBold,
    framework ///< none of ours: the framework looks the name up itself
};

/** Which face serves a font of this typeface name and weight: names equal to
    "<Monospaced>" or containing "mono" in any case go to the monospaced faces,
    the framework's default sans-serif and serif names to Inter, anything else
    to the framework. */
Face faceFor (const juce::String& typefaceName, bool bold);

/** The embedded face, or nullptr for Face::framework or a face whose data
    does not load. */
juce::Typeface::Ptr typeface (Face face);

/** The typeface for a font by the rule above; a bold face that is missing
    falls back to the regular face of its family. nullptr means "ask the
    framework". */
juce::Typeface::Ptr typefaceForFont (const juce::Font& font);

/** A font in the program's sans-serif face, height in pixels. */
juce::Font sans (float height, bool bold = false);

/** A font in the program's monospaced face, height in pixels. */
juce::Font mono (float height, bool bold = false);
} // namespace VexaFonts
