#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <functional>

namespace vexadaw::test
{

/** A test program is not a standalone application, so JUCE leaves Xlib's
    default error handler in place, and that one ends the process at the
    first X error: a clipboard requestor that went away before its answer, a
    window destroyed under a pending request. The program ignores such errors
    (JUCE installs its handler there); the window tests do the same. Set once
    per test program, before the first window opens. */
inline const bool xErrorsIgnored = []
{
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }
    return true;
}();

/** A project root and a home folder of their own for one test: the root
    holds the marker agent/sidecar.py and a songs folder; VEXADAW_ROOT and
    HOME point at them until the fixture goes. */
struct FixtureRoot
{
    juce::File base = juce::File::createTempFile ("window-fixture");
    juce::File root = base.getChildFile ("root");
    juce::File home = base.getChildFile ("home");
    juce::String previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    FixtureRoot()
    {
        root.getChildFile ("agent").createDirectory();
        root.getChildFile ("agent/sidecar.py").replaceWithText ("");
        root.getChildFile ("songs").createDirectory();
        home.createDirectory();
        setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~FixtureRoot()
    {
        unsetenv ("VEXADAW_ROOT");
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        base.deleteRecursively();
    }

    juce::File song (const juce::String& name) const { return root.getChildFile ("songs/" + name + ".json"); }

    /** Writes a small valid song file. */
    juce::File writeSong (const juce::String& name, double bpm = 120.0, const juce::String& key = {}) const
    {
        auto file = song (name);
        file.replaceWithText ("{\"bpm\": " + juce::String (bpm) + ", \"lengthBars\": 2, \"key\": \"" + key +
                              "\", \"tracks\": [{\"name\": \"keys\", \"notes\": []}]}");
        return file;
    }
};

/** Sets or clears an environment variable for the life of the object. */
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        if (const char* old = std::getenv (n))
            previous = juce::String (old), hadValue = true;
        if (value != nullptr)
            setenv (n, value, 1);
        else
            unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (hadValue)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    juce::String previous;
    bool hadValue = false;
};

/** Runs the message loop until the condition holds; false when it still
    does not after timeoutMs (by default long enough for a loaded machine
    running many window tests at once). */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

} // namespace vexadaw::test
