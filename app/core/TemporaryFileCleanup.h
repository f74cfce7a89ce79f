#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Temporary files that must not outlive the program when a signal stops it
    (a render's half-written WAV can be gigabytes).

    A file is registered while it is being written and unregistered once it
    was moved into place or deleted. The signal handlers installed by
    removeTemporaryFilesOnSignals() remove every registered file and then end
    the program as the signal would have. At most 64 files are registered at
    once; a further one is simply not cleaned up. Any thread. */
void registerTemporaryFile (const juce::File& file);
void unregisterTemporaryFile (const juce::File& file);

/** Installs the handlers for SIGTERM, SIGHUP and SIGINT. Call once at start. */
void removeTemporaryFilesOnSignals();

/** Registers a file for its scope. */
struct ScopedTemporaryFileRegistration
{
    explicit ScopedTemporaryFileRegistration (juce::File f)
        : file (std::move (f))
    {
        registerTemporaryFile (file);
    }
    ~ScopedTemporaryFileRegistration() { unregisterTemporaryFile (file); }

    juce::File file;
    JUCE_DECLARE_NON_COPYABLE (ScopedTemporaryFileRegistration)
};

} // namespace vexadaw
