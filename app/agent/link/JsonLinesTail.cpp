/*
 * Turns the growing bytes of a file into whole lines. readNewLines() reads one chunk at `offset`,
 * cuts it at line feeds and passes each piece to endLine(), which joins it to the start kept in
 * `partial`. `offset` moves past every byte read, so `partial` holds the only copy of an
 * unfinished line.
 */
#include "JsonLinesTail.h"

#include "ChildProcess.h"
#include "core/OutsideFiles.h"

#include <cstring>

namespace vexadaw
{

JsonLinesTail::JsonLinesTail (juce::File fileToFollow)
    : file (std::move (fileToFollow))
    , offset (file.existsAsFile() ? file.getSize() : 0)
{
}

void JsonLinesTail::setOffset (juce::int64 newOffset) noexcept
{
    offset = newOffset;
    partial.reset();
    skipping = false;
}

juce::StringArray JsonLinesTail::takeProblems()
{
    auto taken = std::move (problems);
    problems.clear();
    return taken;
}

void JsonLinesTail::endLine (const char* data, size_t size, juce::StringArray& lines)
{
    if (skipping)
    {
        skipping = false; // the over-long line was reported when it began
        partial.reset();
        return;
    }
    if (partial.getSize() > 0)
    {
        partial.append (data, size);
        data = static_cast<const char*> (partial.getData());
        size = partial.getSize();
    }
    if ((juce::int64)size > maxLineBytes)
        problems.add ("skipped a line of more than " + juce::String (maxLineBytes) + " bytes in " +
                      file.getFullPathName());
    else
    {
        // The CR is removed only after joining, so "ab\r" in one call and "\n" in the next still
        // give "ab". A blank line is returned as an empty string.
        if (size > 0 && data[size - 1] == '\r')
            --size;
        lines.add (decodeUtf8Lossy (data, size));
    }
    partial.reset();
}

juce::StringArray JsonLinesTail::readNewLines()
{
    if (! file.exists())
        return {};

    juce::MemoryBlock bytes;
    juce::int64 size = 0;
    if (auto read = readRegularFileRange (file, offset, chunkBytes, bytes, size); read.failed())
    {
        if (read.getErrorMessage() != lastReadProblem)
            problems.add (lastReadProblem = read.getErrorMessage());
        return {};
    }
    lastReadProblem.clear();

    if (size < offset)
    {
        // The kept start of a line belongs to the old contents, so it is dropped along with the
        // offset.
        setOffset (0);
        if (readRegularFileRange (file, offset, chunkBytes, bytes, size).failed())
            return {};
    }
    if (bytes.isEmpty())
        return {};
    offset += (juce::int64)bytes.getSize();

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto count = bytes.getSize();
    juce::StringArray lines;
    size_t start = 0;
    while (start < count)
    {
        const auto* feed = static_cast<const char*> (std::memchr (data + start, '\n', count - start));
        if (feed == nullptr)
            break;
        const auto end = (size_t)(feed - data);
        endLine (data + start, end - start, lines);
        start = end + 1;
    }

    // The start of a line still being written waits for its end, unless it
    // is already too long to keep.
    if (start < count && ! skipping)
    {
        // Dropping an over-long start bounds the memory: without a line feed, `partial` would grow
        // by a chunk on each call.
        partial.append (data + start, count - start);
        if ((juce::int64)partial.getSize() > maxLineBytes)
        {
            problems.add ("skipped a line of more than " + juce::String (maxLineBytes) + " bytes in " +
                          file.getFullPathName());
            partial.reset();
            skipping = true;
        }
    }
    return lines;
}

} // namespace vexadaw
