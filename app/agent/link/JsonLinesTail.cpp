#include "JsonLinesTail.h"

#include "ChildProcess.h"

namespace vexadaw
{

JsonLinesTail::JsonLinesTail (juce::File fileToFollow)
    : file (std::move (fileToFollow))
    , offset (file.existsAsFile() ? file.getSize() : 0)
{
}

juce::StringArray JsonLinesTail::readNewLines()
{
    juce::StringArray lines;
    const auto size = file.getSize();
    if (size < offset)
        offset = 0;
    if (size <= offset)
        return lines;

    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (offset))
        return lines;

    juce::MemoryBlock bytes;
    const auto wanted = (size_t)(size - offset);
    bytes.setSize (wanted);
    const auto got = in.read (bytes.getData(), (int)wanted);
    if (got <= 0)
        return lines;

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t end = (size_t)got;
    while (end > 0 && data[end - 1] != '\n')
        --end;
    if (end == 0)
        return lines; // a partly written line waits for its end

    offset += (juce::int64)end;
    size_t start = 0;
    for (size_t i = 0; i < end; ++i)
    {
        if (data[i] != '\n')
            continue;
        size_t stop = i;
        if (stop > start && data[stop - 1] == '\r')
            --stop;
        lines.add (decodeUtf8Lossy (data + start, stop - start));
        start = i + 1;
    }
    return lines;
}

} // namespace vexadaw
