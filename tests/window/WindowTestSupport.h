#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

/** True where the test runs against a JACK server chosen for it: the runner
    tests/engine/run_with_jack.sh exports JACK_DEFAULT_SERVER, whether it
    started the server or was given one. There the window must open its audio
    device; elsewhere a machine without one is no fault of the window. */
inline bool audioDeviceProvided()
{
    const char* server = std::getenv ("JACK_DEFAULT_SERVER");
    return server != nullptr && *server != 0;
}

/** For a test that needs the window's audio device (present says whether the
    window opened it): fails where the runner provides a device, so a window
    that cannot open JACK never passes by skipping; skips elsewhere. */
#define VEXA_NEED_AUDIO_DEVICE(present, what)                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (present))                                                                                               \
        {                                                                                                              \
            if (::vexadaw::test::audioDeviceProvided())                                                                \
                FAIL() << (what) << " although the JACK server " << std::getenv ("JACK_DEFAULT_SERVER")                \
                       << " is running for this test";                                                                 \
            GTEST_SKIP() << (what) << " (no JACK server was named for this test)";                                     \
        }                                                                                                              \
    } while (false)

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

/** Clicks the button as the user does (the click reaches it through the
    message loop) and waits until its handler has run; false when it never
    did within the limit. */
inline bool clickButton (juce::Button& button, int timeoutMs = 30000)
{
    struct Heard : juce::Button::Listener
    {
        bool clicked = false;
        void buttonClicked (juce::Button*) override { clicked = true; }
    } heard;
    button.addListener (&heard);
    button.triggerClick();
    const bool delivered = waitFor ([&] { return heard.clicked; }, timeoutMs);
    button.removeListener (&heard);
    return delivered;
}

/** The first button below `parent` (depth first) whose text is `text`, or null. */
inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

/** Writes a one-track MIDI file of two notes (D then F, a beat each, at 480
    ticks a beat), making its folder; false when it can't be written. */
inline bool writeTwoNoteMidi (const juce::File& file)
{
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8)64), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, 62), 480.0);
    events.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8)64), 480.0);
    events.addEvent (juce::MidiMessage::noteOff (1, 65), 960.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (events);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out);
}

/** A stand-in for the desktop's opener (xdg-open), first on PATH while it
    lives: each run appends the path it was handed to a log. The program
    starts its opener detached, so a check waits for opened(). */
struct FakeDesktopOpener
{
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vexa_opener", {}, false);
    juce::File log = folder.getChildFile ("opened.txt");
    ScopedEnv path{ "PATH", makeOpener().toRawUTF8() };

    ~FakeDesktopOpener() { folder.deleteRecursively(); }

    /** The paths the opener was handed, in order. */
    juce::StringArray opened() const { return juce::StringArray::fromLines (log.loadFileAsString().trim()); }

private:
    juce::String makeOpener() const
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n", false, false,
                                "\n");
        script.setExecutePermission (true);
        const char* old = std::getenv ("PATH");
        return folder.getFullPathName() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
    }
};

} // namespace vexadaw::test
