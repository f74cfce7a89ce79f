#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace vexadaw::selftest
{

/** Writes an image as PNG over `file`: into a temporary file beside it
    first, moved into place only when the whole PNG was written, so an older
    shot is replaced whole or kept. False when the folder cannot be written. */
bool writePngReplacing (const juce::Image&, const juce::File& file);

/** Paints a component's whole area at scale 1 into an image. Message thread. */
juce::Image paintWhole (juce::Component&);

/** Paints a component and writes it as `fileName` in `folder`; on success the
    state line "[snapshot] <file name> <width>x<height>", else no value.
    Message thread. */
std::optional<juce::String> writeShot (juce::Component&, const juce::File& folder, const juce::String& fileName);

} // namespace vexadaw::selftest
