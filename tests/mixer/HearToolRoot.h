#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace vexadaw::test
{
/** A project root with stand-in tools. hear.py answers with the content of
    the file it is given when that is JSON; "HANG" makes it sleep, "CRASH"
    abort, anything else is printed as plain text. render_cache.py writes the
    song file's content as its output file, or sleeps on "HANG" after leaving
    a partial file beside its target. Both append their process id and
    arguments to calls.txt. */
struct ToolRoot
{
    juce::TemporaryFile folder;
    juce::File root;

    ToolRoot()
    {
        root = folder.getFile();
        root.getChildFile ("tools").createDirectory();
        root.getChildFile ("songs").createDirectory();
        root.getChildFile ("tools/hear.py").replaceWithText (R"(import os, sys, time
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with open(os.path.join(root, "calls.txt"), "a") as f:
    f.write("hear %d %s\n" % (os.getpid(), " ".join(sys.argv[1:])))
text = open(sys.argv[1]).read()
if text.startswith("HANG"):
    time.sleep(600)
if text.startswith("CRASH"):
    os.abort()
print("analysis:")
print(text)
)");
        root.getChildFile ("tools/render_cache.py").replaceWithText (R"(import os, sys, time
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with open(os.path.join(root, "calls.txt"), "a") as f:
    f.write("render %d %s\n" % (os.getpid(), " ".join(sys.argv[1:])))
song, out = sys.argv[2], sys.argv[3]
text = open(song).read()
if text.startswith("HANG"):
    stem, ext = os.path.splitext(os.path.basename(out))
    open(os.path.join(os.path.dirname(out), "." + stem + "_temp0badf00d" + ext), "w").write("partial")
    time.sleep(600)
open(out, "w").write(text)
)");
    }

    juce::File audio (const juce::String& name, const juce::String& content)
    {
        auto f = root.getChildFile (name);
        f.replaceWithText (content);
        return f;
    }

    juce::StringArray calls() const
    {
        juce::StringArray lines;
        lines.addLines (root.getChildFile ("calls.txt").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Process id of the n-th call, 0 when it has not happened. */
    int pidOfCall (int n) const
    {
        const auto lines = calls();
        return n < lines.size() ? lines[n].fromFirstOccurrenceOf (" ", false, false).getIntValue() : 0;
    }
};

/** Waits (pumping the message loop) until the condition holds or the time is up. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

inline bool processExists (int pid)
{
    return pid > 0 && ::kill (pid, 0) == 0;
}

inline const char* const twoSeconds =
    R"({"grid": [[0, 3, 9], [1, 2, 4]], "onsets": [0, 7, 2], "dur_s": 2.0, "bpm": 0})";
} // namespace vexadaw::test
