#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine
{

/** Sets flush-to-zero and denormals-are-zero on the calling thread for the
    lifetime of the object and restores the previous flags afterwards.

    The engine holds one on every thread while it runs DSP: the player around
    each call to process() (audio callback and render thread), and every
    worker thread for its whole life. Plug-ins therefore always run with the
    flags set and need not set them themselves. Denormal tails would
    otherwise cost many times the normal DSP time, and a thread without the
    flags would compute different bits. */
class ScopedDspThreadFlags
{
public:
    ScopedDspThreadFlags() = default;

private:
    juce::ScopedNoDenormals noDenormals;

    JUCE_DECLARE_NON_COPYABLE (ScopedDspThreadFlags)
};

} // namespace vexadaw::engine
