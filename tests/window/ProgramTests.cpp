// The built vexadaw as a child process, under the test's own Xvfb and JACK
// dummy server: its window, the audio probe and the crash log.
#include "WindowTestSupport.h"
#include "../support/HostileFiles.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <algorithm>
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

/** The processes whose command line mentions the text. */
juce::StringArray processesMentioning (const juce::String& text)
{
    juce::StringArray found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        if (entry.getFileName().containsOnly ("0123456789"))
        {
            juce::MemoryBlock bytes;
            entry.getChildFile ("cmdline").loadFileAsData (bytes);
            auto* data = static_cast<char*> (bytes.getData());
            std::replace (data, data + bytes.getSize(), '\0', ' '); // arguments end with NUL
            const auto joined = juce::String::fromUTF8 (data, (int)bytes.getSize());
            if (joined.contains (text))
                found.add (entry.getFileName() + ": " + joined); // "pid: command line"
        }
    return found;
}

/** A fixture root with the demo song, and vexadaw started in it. */
struct RunningProgram : FixtureRoot
{
    juce::ChildProcess process;

    RunningProgram() { demoSong.copyFileTo (root.getChildFile ("songs/demo_track.json")); }

    bool start() { return process.start (juce::StringArray{ program.getFullPathName() }); }

    /** The started program's process id (this process's child running the
        program), or 0. */
    pid_t pid() const
    {
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            if (entry.getFileName().containsOnly ("0123456789"))
            {
                // "pid (comm) state ppid ...": the name may hold spaces.
                const auto stat = entry.getChildFile ("stat").loadFileAsString();
                const auto fields =
                    juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
                if (fields.size() > 1 && fields[1].getIntValue() == (int)::getpid() &&
                    juce::File (entry.getChildFile ("exe").getLinkedTarget()) == program)
                    return (pid_t)entry.getFileName().getIntValue();
            }
        return 0;
    }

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
        // A program killed here leaves its tools behind: they run in the
        // fixture root, which names them.
        for (const auto& left : processesMentioning (root.getFullPathName()))
            ::kill (left.getIntValue(), SIGKILL);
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

namespace
{
/** Runs a command line to its end (xdotool); true on exit code 0. */
bool runCommand (const juce::StringArray& args)
{
    juce::ChildProcess child;
    return child.start (args) && child.waitForProcessToFinish (20000) && child.getExitCode() == 0;
}

/** Asks the window to close the way a window manager does: a WM_PROTOCOLS
    client message carrying WM_DELETE_WINDOW. */
bool sendWindowClose (Window window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}

} // namespace

// A close from the window manager, or SIGTERM or SIGINT, while a hand edit
// waits for the autosave and the hearing strip's tool spins: the edit is on
// disk, the program ends with 0 and leaves no tool running.
struct CloseWay
{
    const char* name;
    int signalNumber; ///< 0: the window manager's WM_DELETE_WINDOW
};

class ProgramClose : public ::testing::TestWithParam<CloseWay>
{
};

INSTANTIATE_TEST_SUITE_P (Program, ProgramClose,
                          ::testing::Values (CloseWay{ "WindowManager", 0 }, CloseWay{ "Sigterm", SIGTERM },
                                             CloseWay{ "Sigint", SIGINT }),
                          [] (const ::testing::TestParamInfo<CloseWay>& way) { return std::string (way.param.name); });

TEST_P (ProgramClose, SavesThePendingEditAndLeavesNoProcess)
{
    const auto way = GetParam();
    // A window manager's atoms: the framework announces WM_DELETE_WINDOW
    // only when they exist as the window opens, and a bare X server forgets
    // them whenever its last client leaves.
    // The server resets when the last test's clients have gone and refuses
    // connections meanwhile: try until it takes one.
    Display* manager = nullptr;
    vexadaw::test::waitFor ([&] { return (manager = XOpenDisplay (nullptr)) != nullptr; }, 20000);
    ASSERT_NE (manager, nullptr);
    for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING" })
        XInternAtom (manager, atom, False);
    XSync (manager, False);
    struct Closer
    {
        Display* d;
        ~Closer() { XCloseDisplay (d); }
    } closeManager{ manager };

    RunningProgram run;
    const auto marker = run.root.getChildFile ("render_cache_started");
    run.root.getChildFile ("tools").createDirectory();
    run.root.getChildFile ("tools/render_cache.py")
        .replaceWithText ("import sys\nopen(" + marker.getFullPathName().quoted ('\'') +
                          ", 'w').close()\nwhile True:\n    pass\n");
    const auto song = run.root.getChildFile ("songs/demo_track.json");
    ASSERT_TRUE (run.start());
    ASSERT_TRUE (run.waitUntilTicking()) << run.outputOfStopped();

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    FoundWindow window;
    for (const auto end = juce::Time::getMillisecondCounter() + 30000u;
         window.id == 0 && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (50))
        window = findWindow (display, DefaultRootWindow (display));
    XCloseDisplay (display);
    ASSERT_NE (window.id, 0u);

    // Another program changes the song: the window reloads it and the
    // hearing strip renders it with the (spinning) tool.
    {
        auto text = song.loadFileAsString();
        ASSERT_TRUE (text.contains ("\"bpm\": 100.0")) << text.substring (0, 200);
        juce::Thread::sleep (1100); // a modification time the window can tell apart
        ASSERT_TRUE (song.replaceWithText (text.replace ("\"bpm\": 100.0", "\"bpm\": 101.0")));
    }
    bool reloaded = false;
    for (const auto end = juce::Time::getMillisecondCounter() + 30000u;
         ! reloaded && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (50))
        if (Display* d = XOpenDisplay (nullptr))
        {
            reloaded = findWindow (d, DefaultRootWindow (d)).name.contains ("101bpm");
            XCloseDisplay (d);
        }
    ASSERT_TRUE (reloaded) << "the window never showed the song changed outside";
    for (int i = 0; i < 600 && ! marker.existsAsFile(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (marker.existsAsFile()) << "the hearing strip never started its tool";
    ASSERT_FALSE (song.loadFileAsString().contains ("\"muted\": true"));

    // A hand edit, closed at once: the first lane's mute button.
    const auto id = juce::String ((juce::int64)window.id);
    ASSERT_TRUE (runCommand ({ "xdotool", "mousemove", "--window", id, "27", "231", "click", "1" }));
    if (way.signalNumber == 0)
    {
        ASSERT_TRUE (sendWindowClose (window.id));
    }
    else
    {
        // The signal does not queue behind the click as a close does: the
        // edit is waited for (the title's unsaved mark) before it is sent.
        const juce::String unsavedMark (juce::CharPointer_UTF8 ("\xe2\x97\x8f "));
        bool pending = false;
        for (const auto end = juce::Time::getMillisecondCounter() + 10000u;
             ! pending && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (20))
            if (Display* d = XOpenDisplay (nullptr))
            {
                pending = findWindow (d, DefaultRootWindow (d)).name.startsWith (unsavedMark);
                XCloseDisplay (d);
            }
        ASSERT_TRUE (pending) << "the mute never showed as an unsaved edit";
        const auto pid = run.pid();
        ASSERT_GT (pid, 0);
        ASSERT_EQ (::kill (pid, way.signalNumber), 0);
    }

    ASSERT_TRUE (run.waitUntilGone (30000)) << "the program did not end after the close:\n" << run.outputOfStopped();
    EXPECT_EQ (run.process.getExitCode(), 0u) << run.process.readAllProcessOutput();

    EXPECT_TRUE (song.loadFileAsString().contains ("\"muted\": true"))
        << "the mute made just before the close is not on disk";
    EXPECT_TRUE (song.loadFileAsString().contains ("\"bpm\": 101.0"));

    juce::StringArray left;
    for (int i = 0; i < 100; ++i)
    {
        left = processesMentioning (run.root.getFullPathName());
        if (left.isEmpty())
            break;
        juce::Thread::sleep (50);
    }
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString ("\n");
    EXPECT_FALSE (run.root.getChildFile ("agent/ipc/app_crash.log").existsAsFile())
        << run.root.getChildFile ("agent/ipc/app_crash.log").loadFileAsString();
}

// The files a user or an agent left behind neither stop nor crash the start:
// ui.json and view_state.json are FIFOs, the key map links to /dev/zero, the
// genres are nested 300,000 deep and so is a line of the song's conversation.
// The window opens, keeps ticking, names each refused file, and the next
// preference written replaces the FIFO with a regular ui.json.
TEST (Program, HostileSettingsAndChatFilesLeaveTheWindowRunning)
{
    using vexadaw::testing::HostileKind;
    using vexadaw::testing::makeHostileFile;
    RunningProgram run;
    const auto config = run.home.getChildFile (".config/vexadaw");
    const auto prefs = config.getChildFile ("ui.json"), view = config.getChildFile ("view_state.json"),
               genres = run.root.getChildFile ("agent/genres.json");
    ASSERT_TRUE (makeHostileFile (prefs, HostileKind::fifo));
    ASSERT_TRUE (makeHostileFile (view, HostileKind::fifo));
    ASSERT_TRUE (makeHostileFile (config.getChildFile ("keymap.json"), HostileKind::zeroLink));
    ASSERT_TRUE (makeHostileFile (genres, HostileKind::deepJson));
    ASSERT_TRUE (makeHostileFile (run.root.getChildFile ("songs/.chat/demo_track.jsonl"), HostileKind::deepJson,
                                  "{\"role\": \"user\", \"text\": \"hello\"}\n"));

    ASSERT_TRUE (run.start());
    ASSERT_TRUE (run.waitUntilTicking()) << run.outputOfStopped();
    const auto beat = run.root.getChildFile ("agent/ipc/ui_alive");
    const auto firstBeat = beat.getLastModificationTime();
    bool ticking = false;
    for (int i = 0; i < 400 && ! ticking; ++i)
    {
        juce::Thread::sleep (50);
        ticking = beat.getLastModificationTime() > firstBeat;
    }
    EXPECT_TRUE (ticking) << "the heartbeat stopped";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    FoundWindow window;
    for (const auto end = juce::Time::getMillisecondCounter() + 30000u;
         window.id == 0 && juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (50))
        window = findWindow (display, DefaultRootWindow (display));
    XCloseDisplay (display);
    EXPECT_NE (window.id, 0u) << "no window";
    EXPECT_TRUE (run.process.isRunning());

    const auto output = run.outputOfStopped();
    EXPECT_TRUE (output.contains ("cannot read " + prefs.getFullPathName() + ": not a regular file")) << output;
    EXPECT_TRUE (output.contains ("cannot read " + view.getFullPathName() + ": not a regular file")) << output;
    EXPECT_TRUE (output.contains ("cannot read " + genres.getFullPathName() + ": 1: error: nested deeper than 512"))
        << output;
    EXPECT_FALSE (run.root.getChildFile ("agent/ipc/app_crash.log").exists());
    struct stat info
    {
    };
    ASSERT_EQ (::stat (prefs.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode)) << "the FIFO was kept aside and a new ui.json written";
    EXPECT_TRUE (config.getChildFile ("ui.json.bad").exists());
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
