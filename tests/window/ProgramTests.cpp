// The built vexadaw as a child process, under the test's own Xvfb and JACK
// dummy server: its window, the audio probe and the crash log.
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <set>
#include <unistd.h>

using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
const juce::File program (VEXADAW_PROGRAM);
const juce::File demoSong (VEXADAW_DEMO_SONG);

/** A fixture root with the demo song, and vexadaw started in it. */
struct RunningProgram : FixtureRoot
{
    juce::ChildProcess process;

    RunningProgram() { demoSong.copyFileTo (root.getChildFile ("songs/demo_track.json")); }

    bool start() { return process.start (juce::StringArray{ program.getFullPathName() }); }

    /** Waits (bounded) until the main timer has written its heartbeat. */
    bool waitUntilTicking() const
    {
        auto beat = root.getChildFile ("agent/ipc/ui_alive");
        for (int i = 0; i < 1200 && ! beat.existsAsFile(); ++i)
            juce::Thread::sleep (50);
        return beat.existsAsFile();
    }

    /** What the program printed, once it is stopped (reading a running
        program's output would wait for its end). */
    juce::String outputOfStopped()
    {
        process.kill();
        return process.readAllProcessOutput();
    }

    bool waitUntilGone (int ms)
    {
        for (int waited = 0; waited < ms && process.isRunning(); waited += 20)
            juce::Thread::sleep (20);
        return ! process.isRunning();
    }

    ~RunningProgram()
    {
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }
    }
};

/** The top-level X window whose name ends with "VEXA DAW", with its name. */
struct FoundWindow
{
    Window id = 0;
    juce::String name;
};

FoundWindow findWindow (Display* display, Window w)
{
    // The title is in WM_NAME as UTF-8 bytes (XFetchName refuses that encoding).
    XTextProperty property{};
    if (XGetWMName (display, w, &property) != 0 && property.value != nullptr)
    {
        auto text = juce::String::fromUTF8 ((const char*)property.value, (int)property.nitems);
        XFree (property.value);
        if (text.endsWith ("VEXA DAW"))
            return { w, text };
    }

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
    {
        FoundWindow found;
        for (unsigned int i = 0; i < count && found.id == 0; ++i)
            found = findWindow (display, children[i]);
        if (children != nullptr)
            XFree (children);
        return found;
    }
    return {};
}

juce::Image grab (Display* display, Window w, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    if (auto* x = XGetImage (display, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap))
    {
        for (int y = 0; y < height; ++y)
            for (int px = 0; px < width; ++px)
            {
                auto pixel = XGetPixel (x, px, y);
                image.setPixelAt (px, y,
                                  juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff),
                                                (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (x);
    }
    return image;
}

int countEntries (const juce::File& log)
{
    auto text = log.loadFileAsString();
    int n = 0;
    for (int at = text.indexOf ("== CRASH "); at >= 0; at = text.indexOf (at + 1, "== CRASH "))
        ++n;
    return n;
}
} // namespace

TEST (Program, OpensItsWindowOnTheDemoSong)
{
    RunningProgram run;
    ASSERT_TRUE (run.start());
    ASSERT_TRUE (run.waitUntilTicking()) << run.outputOfStopped();

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display (the test runs under xvfb-run)";
    FoundWindow window;
    for (const auto end = juce::Time::getMillisecondCounter() + 30000u;
         window.id == 0 && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (50))
        window = findWindow (display, DefaultRootWindow (display));
    ASSERT_NE (window.id, 0u) << "no window named ... VEXA DAW";

    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    EXPECT_EQ (window.name, "demo_track" + dash + "100bpm A minor" + dash + "VEXA DAW");

    XWindowAttributes attributes{};
    ASSERT_NE (XGetWindowAttributes (display, window.id, &attributes), 0);
    EXPECT_EQ (attributes.width, 1220);
    EXPECT_EQ (attributes.height, 720);

    // The window has painted once its pixels show more than the backdrop.
    auto painted = [] (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 16)
            for (int x = 0; x < image.getWidth(); x += 16)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return colours.size() > 16;
    };
    auto image = grab (display, window.id, attributes.width, attributes.height);
    for (const auto end = juce::Time::getMillisecondCounter() + 30000u;
         ! painted (image) && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (100))
        image = grab (display, window.id, attributes.width, attributes.height);
    XCloseDisplay (display);
    EXPECT_TRUE (painted (image)) << "the window never painted";

    juce::File shot (VEXADAW_WINDOW_ARTEFACTS "/main_window.png");
    shot.getParentDirectory().createDirectory();
    shot.deleteFile();
    {
        juce::FileOutputStream out (shot);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_TRUE (run.process.isRunning());

    // Start-up picked the JACK server's output and remembered it.
    auto prefs = run.home.getChildFile (".config/vexadaw/ui.json").loadFileAsString();
    EXPECT_TRUE (prefs.contains ("\"lastGoodAudioOut\"")) << prefs;
    EXPECT_TRUE (prefs.contains ("\"lastSong\": \"demo_track\"")) << prefs;
}

TEST (Program, AudioProbeSaysWhetherAnOutputOpened)
{
    struct Case
    {
        const char* server; // null: the test's own JACK server
        const char* expected;
    };
    const Case cases[] = {
        { nullptr, "[audioprobe] {\"open\":true," },
        { "no-such-jack-server", "[audioprobe] {\"open\":false,\"output\":\"\"}" },
    };
    for (const auto& c : cases)
    {
        RunningProgram run;
        ScopedEnv probe ("VEXADAW_AUDIO_PROBE", "1");
        std::optional<ScopedEnv> server;
        if (c.server != nullptr)
            server.emplace ("JACK_DEFAULT_SERVER", c.server);
        ASSERT_TRUE (run.start());
        auto output = run.process.readAllProcessOutput();
        ASSERT_TRUE (run.waitUntilGone (60000));
        EXPECT_EQ (run.process.getExitCode(), 0u);
        juce::String line;
        for (const auto& l : juce::StringArray::fromLines (output))
            if (l.startsWith ("[audioprobe] "))
                line = l;
        EXPECT_TRUE (line.startsWith (c.expected)) << output;
    }
}

TEST (Program, ACrashAppendsOneEntryAndEndsTheProcess)
{
    FixtureRoot shared;
    auto log = shared.root.getChildFile ("agent/ipc/app_crash.log");
    for (int crash = 1; crash <= 2; ++crash)
    {
        RunningProgram run;
        // Both runs share one project root so that the log accumulates.
        setenv ("VEXADAW_ROOT", shared.root.getFullPathName().toRawUTF8(), 1);
        demoSong.copyFileTo (shared.root.getChildFile ("songs/demo_track.json"));
        shared.root.getChildFile ("agent/ipc/ui_alive").deleteFile();
        ASSERT_TRUE (run.start());
        auto beat = shared.root.getChildFile ("agent/ipc/ui_alive");
        for (int i = 0; i < 1200 && ! beat.existsAsFile(); ++i)
            juce::Thread::sleep (50);
        ASSERT_TRUE (beat.existsAsFile());

        // ChildProcess keeps the pid private: find our child through /proc.
        int pid = 0;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            if (entry.getFileName().containsOnly ("0123456789"))
            {
                // "pid (name) state ppid ..."
                auto stat = entry.getChildFile ("stat").loadFileAsString();
                auto fields =
                    juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
                if (fields[1].getIntValue() == (int)::getpid() &&
                    entry.getChildFile ("exe").getLinkedTarget() == program)
                    pid = entry.getFileName().getIntValue();
            }
        ASSERT_GT (pid, 0);
        ASSERT_EQ (::kill (pid, SIGSEGV), 0);

        EXPECT_TRUE (run.waitUntilGone (10000)) << "the process ends after writing its log";
        EXPECT_EQ (countEntries (log), crash);
        EXPECT_TRUE (log.loadFileAsString().contains ("  exe ino="));
        EXPECT_TRUE (shared.root.getChildFile ("agent/ipc/app_crash.maps").existsAsFile());
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
