#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Follows an append-only JSON-lines file that another process writes
    (events.jsonl, receipts.jsonl, a jam's live.jsonl): each call returns the
    complete lines appended since the last one.

    Each call reads at most chunkBytes of the file (a regular file only,
    opened without blocking), so a huge append costs several calls, never a
    freeze. The bytes of a line whose end has not arrived yet are kept
    between calls and not read again. A line longer than maxLineBytes is
    skipped up to its line feed, with one problem line (see takeProblems()).
    The offset counts raw bytes of the file (64-bit); a multi-byte character
    is never cut, and bytes that are no UTF-8 cannot shift it. When the file
    has become shorter than the offset (replaced or truncated), reading starts
    again at 0. Lines are decoded one by one as UTF-8 (broken bytes become
    U+FFFD) without their LF or CR LF.

    Message thread (or any one thread at a time). */
class JsonLinesTail
{
public:
    /** Most bytes read by one call. */
    static constexpr juce::int64 chunkBytes = (juce::int64)1 << 20;
    /** Longest line returned; longer lines are skipped. */
    static constexpr juce::int64 maxLineBytes = (juce::int64)1 << 20;

    /** Starts at the file's current end, so older lines are never replayed
        (at 0 when the file does not exist yet). */
    explicit JsonLinesTail (juce::File file);

    /** The complete lines appended since the last call; empty when nothing
        new, the file is missing or cannot be read. */
    juce::StringArray readNewLines();

    /** What went wrong since the last call, one line each, and forgets it:
        "skipped a line of more than N bytes in <path>", or why the file
        cannot be read (said once until it can be read again). */
    juce::StringArray takeProblems();

    /** The bytes of the file read so far (a kept partial line included). */
    juce::int64 getOffset() const noexcept { return offset; }
    /** Reads on from this byte, forgetting a kept partial line. */
    void setOffset (juce::int64 newOffset) noexcept;
    const juce::File& getFile() const noexcept { return file; }

private:
    void endLine (const char* data, size_t size, juce::StringArray& lines);

    juce::File file;
    juce::int64 offset = 0;
    juce::MemoryBlock partial; // the start of a line whose end has not been read
    bool skipping = false;     // inside a line over maxLineBytes: drop up to its LF
    juce::StringArray problems;
    juce::String lastReadProblem;
};

} // namespace vexadaw
