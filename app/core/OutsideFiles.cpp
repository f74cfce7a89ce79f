/*
 * Turns files into JSON values and prints repeated complaints only once. The readers fetch the
 * content under a size limit, then hand the text to parseJsonText(), and pass a read failure back
 * unchanged. A bad document fails the whole-file reader, while the line reader drops the bad line
 * and carries on.
 */
#include "core/OutsideFiles.h"

#include "core/JsonText.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

juce::Result readJsonFile (const juce::File& file, juce::int64 maxBytes, juce::var& result)
{
    // Cleared before reading, because a failed read returns without reaching the parser.
    result = juce::var();
    juce::String text;
    if (auto read = readRegularTextFile (file, maxBytes, text); read.failed())
        return read;
    if (auto parsed = parseJsonText (text, result); parsed.failed())
        return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}

juce::Result readJsonLinesFile (const juce::File& file, juce::int64 maxBytes, std::vector<juce::var>& values,
                                int* skippedLines)
{
    values.clear();
    if (skippedLines != nullptr)
        *skippedLines = 0;
    juce::MemoryBlock content;
    if (auto read = readRegularFile (file, maxBytes, content); read.failed())
        return read;

    const auto* data = static_cast<const char*> (content.getData());
    const auto size = content.getSize();
    size_t start = 0;
    while (start < size)
    {
        const auto* feed = static_cast<const char*> (std::memchr (data + start, '\n', size - start));
        // A last line without a line feed ends at the file's end; `start` then becomes size + 1,
        // which ends the loop.
        const size_t end = feed != nullptr ? (size_t)(feed - data) : size;
        size_t stop = end;
        if (stop > start && data[stop - 1] == '\r')
            --stop;

        const auto length = stop - start;
        bool blank = true;
        for (size_t i = start; i < stop && blank; ++i)
            blank = data[i] == ' ' || data[i] == '\t';

        if (! blank)
        {
            juce::var value;
            // The length test has to come first: it keeps the cast to int in range and spares the
            // parser oversized lines. The void test catches white space that the blank check does
            // not know, and such a line counts as skipped.
            if ((juce::int64)length <= maxJsonLineBytes &&
                parseJsonText (juce::String::fromUTF8 (data + start, (int)length), value).wasOk() && ! value.isVoid())
                values.push_back (std::move (value));
            else if (skippedLines != nullptr)
                ++*skippedLines;
        }
        start = end + 1;
    }
    return juce::Result::ok();
}

juce::Result readRegularFileRange (const juce::File& file, juce::int64 offset, juce::int64 maxBytes,
                                   juce::MemoryBlock& content, juce::int64& fileSize)
{
    return readRegularFilePart (file, offset, maxBytes, false, content, fileSize);
}

void reportOnce (const juce::String& line)
{
    static std::mutex lock;
    static std::set<juce::String> reported;
    {
        // The lock covers the set but not the output below, so a slow standard error does not hold
        // up other callers at the mutex.
        const std::lock_guard<std::mutex> hold (lock);
        // Clearing before the insert keeps the set at 256 entries or fewer.
        if (reported.size() >= 256)
            reported.clear(); // bounded: a line may come again after many others
        if (! reported.insert (line).second)
            return;
    }
    std::cerr << line << std::endl;
}

} // namespace vexadaw
