#include "VexaDawApp.h"

#include "CrashLog.h"
#include "MainComponent.h"
#include "SnapshotRun.h"
#include "StartupOptions.h"
#include "core/ProjectRoot.h"
#include "plugins/guard/PluginGuard.h"
#include "program/QuitSignals.h"
#include "selftest/RigScenes.h"

#include <clocale>
#include <cstdlib>
#include <iostream>

namespace vexadaw
{
namespace
{
VexaDawApp::SnapshotHarness& snapshotHarness()
{
    static VexaDawApp::SnapshotHarness harness = runSnapshotScenes;
    return harness;
}

/** The play bench on the window's main component: the same scene a
    snapshot run plays, ending with the window's own quit (which saves). */
void runWindowPlaybench (MainComponent& component, int seconds)
{
    juce::Component::SafePointer<MainComponent> safe (&component);
    RigSceneHost host{ [safe]() -> selftest::WindowUnderTest*
                       {
                           auto* c = safe.getComponent();
                           return c != nullptr ? &c->getTestWindow() : nullptr;
                       },
                       [] (const juce::String&, const juce::String&) {},
                       []
                       {
                           if (auto* app = juce::JUCEApplicationBase::getInstance())
                               app->systemRequestedQuit();
                       } };
    selftest::HookChoice choice;
    choice.hook = selftest::Hook::playBench;
    choice.variable = "VEXADAW_SNAP_PLAYBENCH";
    choice.number = seconds;
    runRigScene (host, choice);
}

VexaDawApp::PlaybenchHarness& playbenchHarness()
{
    static VexaDawApp::PlaybenchHarness harness = runWindowPlaybench;
    return harness;
}

/** The window icon: a 256 by 256 image with alpha, drawn once. */
juce::Image windowIcon()
{
    juce::Image icon (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (icon);
    g.setColour (juce::Colour (0xff11131b));
    g.fillRoundedRectangle (8.0f, 8.0f, 240.0f, 240.0f, 48.0f);
    juce::Path v;
    v.startNewSubPath (64.0f, 72.0f);
    v.lineTo (128.0f, 188.0f);
    v.lineTo (192.0f, 72.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff7c9bff), 64.0f, 72.0f, juce::Colour (0xffc792ea), 192.0f,
                                             188.0f, false));
    g.strokePath (v, juce::PathStrokeType (26.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return icon;
}
} // namespace

VexaDawApp::VexaDawApp() = default;

VexaDawApp::~VexaDawApp()
{
    snapshotComponent.reset();
    mainWindow.reset();
}

void VexaDawApp::initialise (const juce::String& commandLine)
{
    // The renders the window starts in the background (the hearing strip,
    // the song tools) use one thread each, unless the user said otherwise;
    // the window's own device gets what the machine has (MainComponent, the
    // Settings menu), or the user's number.
    if (! audioThreadsSetByUser())
        setenv ("VEXADAW_AUDIO_THREADS", "1", 1);

    // Xlib converts the window title through the character-type locale: in
    // the "C" locale the em dash and the unsaved mark would vanish. Only
    // LC_CTYPE changes; numbers keep their "C" formatting.
    if (const char* ctype = std::setlocale (LC_CTYPE, "");
        ctype == nullptr || ! juce::String (ctype).containsIgnoreCase ("utf"))
        std::setlocale (LC_CTYPE, "C.UTF-8");

    // The tools the window starts render with the same k4 as the window.
    if (std::getenv ("VEXADAW_K4") == nullptr)
        if (const auto k4 = k4Program(); k4 != juce::File())
            setenv ("VEXADAW_K4", k4.getFullPathName().toRawUTF8(), 1);

    installCrashHandler (projectRoot());
    promoteFlightAtStartup (GuardProgram::vexadaw);

    if (auto folder = snapshotFolderFromCommandLine (commandLine, juce::File::getCurrentWorkingDirectory()))
    {
        snapshotComponent.reset();
        snapshotComponent = std::make_unique<MainComponent>();
        snapshotComponent->setBounds (snapshotSize (environmentValue ("VEXADAW_SNAP_SIZE").value_or (juce::String())));
        folder->createDirectory();

        if (snapshotHarness())
            snapshotHarness() (*this, *folder);
        else
        {
            std::cerr << "[snapshot] no snapshot harness in this build" << std::endl;
            quit();
        }
        return;
    }

    // SIGTERM and SIGINT (a session manager, a shell's kill or Ctrl+C) quit
    // the way a window close does, on the message thread.
    if (watchQuitSignals())
        juce::LinuxEventLoop::registerFdCallback (quitSignalFd(),
                                                  [] (int)
                                                  {
                                                      if (takeQuitSignal() != 0)
                                                          if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                              app->systemRequestedQuit();
                                                  });

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    if (auto bench = environmentValue ("VEXADAW_SNAP_PLAYBENCH"))
        if (auto* component = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        {
            const int seconds = juce::jlimit (5, 120, bench->getIntValue());
            juce::Component::SafePointer<MainComponent> safe (component);
            juce::Timer::callAfterDelay (2500,
                                         [safe, seconds]
                                         {
                                             if (safe != nullptr && playbenchHarness())
                                                 playbenchHarness() (*safe, seconds);
                                         });
        }
}

void VexaDawApp::systemRequestedQuit()
{
    auto* component =
        mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (component == nullptr || component->getSongs().saveBeforeClose())
    {
        quit();
        return;
    }
    if (quitQuestionShown)
        return;
    quitQuestionShown = true;
    const auto song = component->getSession().songName();
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Unsaved edits",
        "The latest edits to '" + song +
            "' could not be saved (the chat says why). Quit anyway and lose them, or go back to the song?",
        "Quit anyway", "Back to the song", nullptr,
        juce::ModalCallbackFunction::create (
            [this] (int result)
            {
                quitQuestionShown = false;
                if (result != 0)
                    quit();
            }));
}

void VexaDawApp::shutdown()
{
    if (quitSignalFd() >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (quitSignalFd());

    // The window leaves the screen before anything it shows goes away: its
    // components then paint nothing while the song, the edit and the look
    // and feel are torn down below them.
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        mainWindow->removeFromDesktop();
    }
    auto window = std::move (mainWindow);
    window.reset();
    auto component = std::move (snapshotComponent);
    component.reset();
}

//==============================================================================
VexaDawApp::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (0xff07080d), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setResizable (true, true);
    // The header lays every control out from 640 x 400 up (the smallest
    // snapshot size too); below that buttons would be cut off.
    setResizeLimits (640, 400, 32768, 32768);
    setVisible (true);

    if (auto* peer = getPeer())
        peer->setIcon (windowIcon());

    if (auto* component = dynamic_cast<MainComponent*> (getContentComponent()))
        component->getSongs().refreshTitle();
}

void VexaDawApp::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace vexadaw
