#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vexadaw
{

class MainComponent;

/** The application object of vexadaw. initialise() sets the process
    defaults, installs the crash log, runs the plug-in crash guard, reads the
    command line and then opens the main window, or, with "--snapshot
    [folder]", builds the main component without a window and hands it to the
    snapshot harness. Message thread. */
class VexaDawApp : public juce::JUCEApplication
{
public:
    VexaDawApp();
    ~VexaDawApp() override;

    const juce::String getApplicationName() override { return "VEXA DAW"; }
    const juce::String getApplicationVersion() override { return "0.3.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** Close and quit (the window's close button, the File menu, the window
        manager, SIGTERM and SIGINT): edits still waiting for the autosave are saved first; when
        that save fails the user chooses between quitting without them and
        going back to the song. */
    void systemRequestedQuit() override;

    /** The window-less main component of a snapshot run (null otherwise). */
    MainComponent* getSnapshotComponent() const noexcept { return snapshotComponent.get(); }

    /** What a snapshot run hands its component and folder to (the snapshot
        scenes). Without a harness the snapshot run says so on standard
        error and quits. */
    using SnapshotHarness = std::function<void (VexaDawApp&, const juce::File& folder)>;

    /** The playback bench of the harness (VEXADAW_SNAP_PLAYBENCH, seconds). */
    using PlaybenchHarness = std::function<void (MainComponent&, int seconds)>;

    /** The document window of a normal run. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;

    private:
        /** Shows the tooltip of the control under the pointer (the window's
            own painted chips included) after it rests there 0.7 s. */
        juce::TooltipWindow tooltips{ this, 700 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    bool quitQuestionShown = false;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<MainComponent> snapshotComponent;
};

} // namespace vexadaw
