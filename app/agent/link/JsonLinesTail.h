#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Follows an append-only JSON-lines file that another process writes
    (events.jsonl, receipts.jsonl): each call returns the complete lines
    appended since the last one.

    The offset counts raw bytes of the file and moves only to just past the
    last line feed read, so a half-written last line is read again, whole,
    later; a multi-byte character is never cut, and bytes that are no UTF-8
    cannot shift the offset. When the file has become shorter than the offset
    (replaced or truncated), reading starts again at 0. Lines are decoded one
    by one as UTF-8 (broken bytes become U+FFFD) without their LF or CR LF.

    Message thread (or any one thread at a time). */
class JsonLinesTail
{
public:
    /** Starts at the file's current end, so older lines are never replayed
        (at 0 when the file does not exist yet). */
    explicit JsonLinesTail (juce::File file);

    /** The complete lines appended since the last call; empty when nothing
        new, the file is missing or cannot be read. */
    juce::StringArray readNewLines();

    juce::int64 getOffset() const noexcept { return offset; }
    void setOffset (juce::int64 newOffset) noexcept { offset = newOffset; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    juce::int64 offset = 0;
};

} // namespace vexadaw
