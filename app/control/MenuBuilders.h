#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vexadaw
{

/** Appends one item carrying its own action. */
void addMenuItem (juce::PopupMenu&, const juce::String& text, std::function<void()> action, bool enabled = true,
                  bool ticked = false, const juce::String& shortcutText = {});

/** What the six menus of the menu bar show, read from the main component
    each time a menu opens. */
struct MenuState
{
    juce::File root;
    juce::String songName;

    // File
    bool exportRunning = false;

    // Edit
    bool canUndo = false, canRedo = false;
    int selectedTrack = -1; ///< valid only when it names a track of the song
    juce::String selectedTrackName;
    bool takePending = false;
    bool loopRegionValid = false;
    int snapItemId = 5;
    bool loopOn = false;

    // View
    int centreView = 0; ///< 0 arrange, 1 mixer, 2 live grid
    bool rollVisible = false, scoreVisible = false;
    bool filesRailOn = false, soundsRailOn = false, agentDockOn = false, agentMode = false, jamRunning = false;
    bool helpShown = false;
    bool hasFamilies = false, anyFolded = false;
    double laneScale = 1.0, uiScale = 1.0;

    // Agent
    bool agentBusy = false, auditioningTake = false, labOn = false, mockAgent = false;

    // Connectors: why a tool cannot run in this build, by its script's
    // file name (its item is greyed and says so); absent when it can.
    std::map<juce::String, juce::String> toolUnavailable;
    juce::String persona = "default";

    // Settings
    juce::String keymapDialect;
    /** The device's audio threads: chosen (0: automatic, automaticThreads),
        at most cpus; fromEnvironment: VEXADAW_AUDIO_THREADS decides. */
    int audioThreads = 0, automaticThreads = 1, cpus = 1;
    bool audioThreadsFromEnvironment = false;
    struct Binding
    {
        int cc = -1;
        juce::String track, parameter;
    };
    std::vector<Binding> midiBindings;
    struct Device
    {
        juce::String name, identifier;
        bool on = false; ///< an output sending clock, an input enabled
    };
    std::vector<Device> midiOutputs, midiInputs;
    bool linkOn = false, hasEdit = false;
    int linkPeers = 0;
    int bufferSize = 0;
};

/** Runs a menu command by id with its argument (a file path, an index, a
    number or a name); the main component keeps the one table of them. */
using MenuCommand = std::function<void (const juce::String& id, const juce::var& argument)>;

juce::StringArray menuBarNames();

/** Menu 0 File .. 5 Settings; any other index gives an empty menu. */
juce::PopupMenu buildMenu (int index, const MenuState&, const MenuCommand&);

/** The most songs File > Open Song lists as a submenu; with more, it is one
    item "Open Song... (N songs)" that opens the song picker
    ("file.openPicker"). */
constexpr int maxSongsInOpenMenu = 30;

/** The songs File > Open Song lists: *.json directly in songs/, sorted by
    path, without names beginning "_" and without song side files. */
juce::Array<juce::File> openableSongs (const juce::File& songsFolder);

/** The items of a menu with their flags, submenus flattened with " > " (for
    tests and the "[menus]" line, which counts the top-level entries). */
struct MenuEntry
{
    juce::String path, shortcut;
    bool enabled = true, ticked = false, separator = false, header = false;
};
std::vector<MenuEntry> listMenu (const juce::PopupMenu&, const juce::String& prefix = {});
int countTopLevelEntries (const juce::PopupMenu&);

} // namespace vexadaw
