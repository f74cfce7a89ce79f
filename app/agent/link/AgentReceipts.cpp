#include "AgentReceipts.h"

#include "AgentFiles.h"
#include "core/CheckedFileOutputStream.h"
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

juce::Result HandReceiptWriter::write (const juce::String& song, const juce::String& tool,
                                       const juce::StringArray& tracks, const juce::String& summary)
{
    held.add (handReceiptLine (juce::Time::currentTimeMillis(), song, tool, tracks, summary) + "\n");
    if (held.size() > maxHeld)
        held.removeRange (0, held.size() - maxHeld);
    const auto file = agentReceiptsFile();
    file.getParentDirectory().createDirectory();
    // Through the checked writer: the agent writes into this folder, so a
    // link planted in the file's place must not lead the lines elsewhere.
    // One append for all of them: the agent never reads half of what was held.
    const auto lines = held.joinIntoString ({});
    auto result = appendToRegularFile (file, lines.toRawUTF8(), lines.getNumBytesAsUTF8());
    if (result.wasOk())
        held.clear();
    return result;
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
