#include "AgentReceipts.h"

#include "AgentFiles.h"
#include "core/JsonText.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexadaw
{

juce::String handReceiptLine (juce::int64 nowMs, const juce::String& song, const juce::String& tool,
                              const juce::StringArray& tracks, const juce::String& summary)
{
    auto* object = new juce::DynamicObject();
    juce::var receipt (object);
    object->setProperty ("song", song);
    object->setProperty ("tool", tool);
    juce::Array<juce::var> fields;
    for (const auto& t : tracks)
        fields.add ("track:" + t + ":notes");
    object->setProperty ("fields", fields);
    object->setProperty ("track_wild", juce::Array<juce::var>());
    object->setProperty ("summary", summary);
    object->setProperty ("origin", "hand");
    // The time stamp is written plainly with two decimals (the JSON writer
    // would switch to an exponent for numbers this large).
    const auto ts = juce::String (std::round ((double)nowMs / 10.0) / 100.0, 2);
    return "{\"ts\": " + ts + ", " + toJsonText (receipt, JsonLayout::singleLine).substring (1);
}

juce::Result writeHandReceipt (const juce::String& song, const juce::String& tool, const juce::StringArray& tracks,
                               const juce::String& summary)
{
    const auto file = agentReceiptsFile();
    file.getParentDirectory().createDirectory();
    const auto line = handReceiptLine (juce::Time::currentTimeMillis(), song, tool, tracks, summary) + "\n";
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return juce::Result::fail ("cannot open " + file.getFullPathName() + " (" +
                                   juce::String (std::strerror (errno)) + ")");
    // One write per line: with O_APPEND the kernel places it whole at the end,
    // whatever the sidecar appends at the same time.
    const auto size = line.getNumBytesAsUTF8();
    ssize_t n;
    do
        n = ::write (fd, line.toRawUTF8(), size);
    while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close (fd);
    if (n != (ssize_t)size)
        return juce::Result::fail ("cannot append to " + file.getFullPathName() + " (" +
                                   juce::String (std::strerror (n < 0 ? err : EIO)) + ")");
    return juce::Result::ok();
}

AgentReceiptPoller::AgentReceiptPoller()
    : tail (agentReceiptsFile())
{
}

void AgentReceiptPoller::poll()
{
    const auto file = agentReceiptsFile();
    if (file != tail.getFile())
        tail = JsonLinesTail (file);
    const auto song = currentSong ? currentSong() : juce::String();
    for (const auto& raw : tail.readNewLines())
    {
        const auto line = raw.trim();
        juce::var receipt;
        if (line.isEmpty() || parseJsonText (line, receipt).failed() || ! receipt.isObject())
            continue;
        if (receipt.getProperty ("song", {}).toString() != song ||
            receipt.getProperty ("origin", {}).toString() == "hand")
            continue;
        if (onReceipt)
            onReceipt (receipt);
    }
    for (const auto& problem : tail.takeProblems())
        if (logToChat)
            logToChat ("[ui] " + problem);
}

} // namespace vexadaw
