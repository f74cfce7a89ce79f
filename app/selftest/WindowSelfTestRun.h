#pragma once

// What the hands and keyboard self-tests share (WindowHandsTest.cpp,
// WindowKeysTest.cpp): the tally, the scratch song and what is put back at
// the end, a few note and key helpers, and the runner that survives a
// script that throws.
#include "selftest/HandsSelfTest.h"
#include "selftest/KeyboardSelfTest.h"
#include "selftest/WindowUnderTest.h"

#include "arrange/BlockEdits.h"
#include "arrange/Selection.h"
#include "control/KeyMap.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw::selftest
{

bool near (double a, double b, double tolerance = 1.0e-6);
juce::KeyPress chord (const char* description);
juce::KeyPress plainKey (char c);
double lengthInBeats (const Song&);
SongNote testNote (double start, int pitch);
SongAudioClip testClip (double start, double length);
const KeyBinding* findBinding (const KeyMap&, const juce::String& id);
/** A synthesised mouse event on a component, as a pointer would send it. */
juce::MouseEvent mouseAt (juce::Component&, juce::Point<int> at, juce::Point<int> downAt, bool dragged);

/** What both scripts share: the tally, the scratch song and what is put
    back at the end. */
struct SelfTestRun
{
    SelfTestRun (WindowUnderTest& window, const juce::String& tag, const juce::String& scratchName);

    WindowUnderTest& win;
    CheckTally tally;
    juce::String name;
    ScratchSong scratch;
    juce::File userFile;
    Song userSong;
    KeptFile keymapFile, modelFile;
    bool started = false;

    Song& song();
    SongTrack& track (int i) { return song().tracks[(size_t)i]; }
    int trackCount() { return (int)song().tracks.size(); }
    bool check (bool ok, const juce::String& text) { return tally.check (ok, text); }
    PianoRollEditor& roll() { return win.pianoRoll(); }

    /** The user's song stays where it is; the run works on a scratch file. */
    void begin();
    /** Deletes the scratch file and its journal copies, then loads the
        user's song again with no save pending, so a later autosave or the
        save on quit writes the user's own song, never the test's. */
    void end();
    /** Cuts the song to its first track and empties both undo stacks. */
    void cutToFirstTrack();
    void clearStacks();
    juce::String signature() { return notesSignature (song(), 0); }
    bool paintRoll();
};

/** Runs a self-test script: a script that throws still counts as a failed
    check, and the tally and clean-up always run. */
template <typename Script>
void runScript (Script& script, const juce::File& testFolder)
{
    script.begin();
    try
    {
        script.run();
    }
    catch (const std::exception& e)
    {
        script.check (false, juce::String ("the script stopped: ") + e.what());
    }
    catch (...)
    {
        script.check (false, "the script stopped");
    }
    script.tally.finish (testFolder);
    script.end();
}

} // namespace vexadaw::selftest
