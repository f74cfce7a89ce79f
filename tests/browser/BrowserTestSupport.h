#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>

namespace juce
{
/** Readable failures for lists of texts. */
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{" << a.joinIntoString (" | ") << "}";
}
} // namespace juce

namespace BrowserTest
{

/** A fresh project root in the temporary folder, deleted with the object. */
struct FixtureRoot
{
    FixtureRoot();
    ~FixtureRoot();

    /** Writes a file below the root (folders created). */
    juce::File write (const juce::String& relativePath, const juce::String& text) const;
    juce::File folder (const juce::String& relativePath) const;

    juce::File root;
};

/** A mouse event on a component at a point. */
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1,
                          juce::Point<float> downAt = { -1.0f, -1.0f });

/** The component painted whole into an image. */
juce::Image paintToImage (juce::Component& c, float scale = 1.0f);

} // namespace BrowserTest
