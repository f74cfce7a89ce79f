#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::console
{
/** The SHA-256 of a file's bytes as 64 lower-case hex digits, or "" when
    the file cannot be opened or read to its end. Reads in large blocks and
    hashes with libcrypto, so a render's digest costs a small fraction of
    the render. Any thread. */
juce::String sha256OfFile (const juce::File&);
} // namespace vexadaw::console
