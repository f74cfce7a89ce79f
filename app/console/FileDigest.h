#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vexadaw::console
{
/** A SHA-256 fed piece by piece (libcrypto). One thread at a time. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    void update (const void* data, size_t size);

    /** The digest of everything fed, as 64 lower-case hex digits, or "" when
        the library failed. Feeding ends here: later calls give "". */
    juce::String finish();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool ok = false;

    JUCE_DECLARE_NON_COPYABLE (Sha256)
};

/** The SHA-256 of a file's bytes as 64 lower-case hex digits, or "" when
    the file cannot be opened or read to its end. Reads in large blocks and
    hashes with libcrypto, so a render's digest costs a small fraction of
    the render. Any thread. */
juce::String sha256OfFile (const juce::File&);
} // namespace vexadaw::console
