#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vexadaw
{
class SongSession;

/** What the song side remembers between calls: whether the song file names
    each track by its identity, the title last shown, and the state of a
    save the hand asked for. SongController keeps it; the others read it. */
struct SongControlState
{
    /** The song file names each track as the song does (false after a file
        without identities was opened, until the next save): a request
        saves the song first, so that the agent's take carries them. */
    bool trackIdsSaved = true;
    juce::String lastTitle;
    /** Why the session's last reported failure happened (its detail line). */
    juce::String lastSessionProblem;
    /** A hand save waits for the session's writer: reported when it ends. */
    bool handSaveWaiting = false, handSaveFailed = false;
};

/** The song side of the window, without a component of its own: opening,
    importing and switching songs, saving and the autosave, the title, undo
    and redo (the song's history), over the session the window owns.

    Every way a song opens (the song box, the picker, File > Open, a drop,
    "+ NEW", a tool's produced song, the first song) is load(): the parts of
    the window that keep something for the current song follow a switch
    through Listener (songAboutToSwitch, previousSongLeft, songChanged), so
    what a switch resets is said once, by the part that owns it.

    Every save of the window goes through save() (the file names each track
    by its identity; a save is a version in the history); a hand edit starts
    the autosave with markEdited() and the main tick runs it down with
    tickAutosave(). An undo or redo is one step of the session's history;
    the parts of the window that show the song follow it through Listener.

    It owns the session's onError, onBackgroundSaveFinished,
    onClearPendingTake and onOpenProposal. It reaches
    the rest of the window only through Window and tells what happened to the
    song through Listener, both of which it declares. Message thread only.
    The window, the session and every listener must outlive it. */
class SongController final
{
public:
    /** Quiet ticks after a hand edit before the autosave writes the song. */
    static constexpr int autosaveTicks = 30;

    /** What the song side needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void setStatus (const juce::String&) = 0;
        /** A failure's toast (once while the newest toast says the same). */
        virtual void showErrorToast (const juce::String& title) = 0;
        /** Shows the title in the title bar; false when the window has none
            (not on the desktop yet), so it is shown again later. */
        virtual bool showTitle (const juce::String&) = 0;
        /** Level 1: "! " + message in the status line; 2 and above: an
            error toast and the chat (see MainComponent::reportError). */
        virtual void reportError (int level, const juce::String& message) = 0;
        virtual void logToChat (const juce::String&) = 0;
        /** The songs folder changed (a new or imported song): the song box
            lists it again. */
        virtual void refreshSongList() = 0;
        /** True in a snapshot run (VEXADAW_SNAPSHOT): nothing is remembered
            in the preferences. */
        virtual bool isSnapshotRun() const = 0;
        /** A song read again from its file or another window's version
            reaches the live edit (its mute set from the tracks' flags, the
            solo set emptied, delta first); returns the song as applied. */
        virtual Song adoptSong (Song) = 0;
        /** "+ NEW" with the birth-on-new preference: the producer is asked
            for a first take. */
        virtual void requestFirstTake() = 0;
    };

    /** The parts of the window that follow the song. Every method has an
        empty default: a listener says only what it follows. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A song is about to be opened (another one, or the same file
            again); the current song is still as it was. */
        virtual void songAboutToSwitch() {}
        /** The session made the opened song current: what was kept for the
            song before (a take under review) goes. Before songChanged, and
            before a leftover take of the opened song is announced. */
        virtual void previousSongLeft() {}
        /** The opened song has a take left from an earlier run, to be shown
            as the take under review ("_prop_" + song name). */
        virtual void leftoverTakeFound (const juce::String& takeName) { juce::ignoreUnused (takeName); }
        /** A song was opened and is current; anotherSong is false when the
            file opened was the current song's own (read again). */
        virtual void songChanged (bool anotherSong) { juce::ignoreUnused (anotherSong); }
        /** The current song was replaced in place, as one change of the
            same song: read again from its file, or another window's version
            adopted (already in the live edit). */
        virtual void songReplaced() {}
        /** An undo or redo is about to change the song (it is as it was). */
        virtual void historyStepping() {}
        /** An undo or redo changed the song; `before` is the song it left,
            possibly without its notes (compare tracks by name, members and
            flags, not by notes). Called on an empty step too (before is then
            the song as it is). */
        virtual void historyStepped (const Song& before) { juce::ignoreUnused (before); }
        /** A save ended, at once or on the session's writer; true when the
            song is on disk. */
        virtual void songSaved (bool saved) { juce::ignoreUnused (saved); }
    };

    SongController (Window&, SongSession&);
    ~SongController();

    /** Adds a part that follows the song; it must outlive the controller. */
    void addListener (Listener*);

    //==============================================================================
    // Opening and switching.

    /** Opens a song file as the current song (the session recovers an
        unparsable file from the journal); edits still waiting for the
        autosave are saved to the song left first. Remembers it as "lastSong"
        unless in a snapshot run or the name starts with "_". False when
        nothing could be read (the listeners heard songAboutToSwitch only). */
    bool load (const juce::File&);
    /** Opens a song file the user chose from anywhere (a drop, File > Open):
        one directly in songs/ opens in place; any other is first imported as
        a copy under songs/ with a free name (songFileToOpen()), which is what
        opens, and the status line says so; the chosen file is never written.
        With a status prefix, an in-place open says prefix + "opened " +
        name. False, with the reason reported, when nothing opened. */
    bool openChosen (const juce::File&, const juce::String& statusPrefix = {});
    /** Opens songs/<name>.json when it exists and is not the current song (a
        name is a file of the songs folder, never a path out of it). */
    void pick (const juce::String& name);
    /** "+ NEW": the starter song as the first free untitled_<i>.json, opened. */
    void newSong();
    /** Re-reads the current song file after an outside change or an accepted
        take (a file that does not parse goes through load for the journal's
        recovery). */
    void reload();
    /** Another window's version of the song file replaces the song as one
        undo step (Undo brings back the song before it). */
    void adoptOutsideVersion (Song theirs);

    //==============================================================================
    // Saving.

    /** Saves now (the autosave countdown ends at -1 on success). False when
        the song could not be written (the session has reported why). */
    bool save();
    /** Saves now for the hand (Ctrl+S, Save Now, the save chip) and says in
        the status line what happened: "saved <song>", or "! failed to save
        <file>: <reason>". A save that went to a conflict copy has said so
        itself. A big song's save says "saving <song> ..." until the
        session's writer has written it. */
    void saveAndReport();
    /** Before the window closes or the program quits: saves edits still
        waiting for the autosave. True when nothing is left unsaved; false
        when the save failed (the reason is in the chat and the log). */
    bool saveBeforeClose();
    /** A hand edit happened: save after autosaveTicks quiet ticks. */
    void markEdited();
    /** The main tick's step: the autosave countdown, saving when it ends. */
    void tickAutosave();
    /** True while a hand edit waits for the autosave or a save failed. */
    bool isDirty() const;

    //==============================================================================
    // The title.

    /** "<song> - <tempo> <key>" with the unsaved mark (see windowTitleText). */
    juce::String titleText() const;
    /** Shows titleText() in the title bar when it changed. */
    void refreshTitle();

    //==============================================================================
    // History.

    /** One step back (undo) or forward (redo) in the session's history, the
        listeners told. Nothing changes when there is no step to take. */
    void undo();
    void redo();

    const SongControlState& getState() const noexcept { return state; }

private:
    void stepHistory (bool back);
    juce::File songsFolder() const;
    void reportHandSave (bool saved);
    /** Calls each listener in the order they were added. */
    template <typename Call>
    void tell (Call&&);

    Window& window;
    SongSession& session;
    SongControlState state;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (SongController)
};

} // namespace vexadaw
