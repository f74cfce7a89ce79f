// The self-tests' shared run: the scratch song, what is put back, helpers.
#include "selftest/WindowSelfTestRun.h"

#include "agent/link/AgentLink.h"
#include "agent/link/ModelChoice.h"
#include "editors/roll/PianoRollEditor.h"
#include "live/LiveEdit.h"
#include "session/SongSession.h"

#include <cmath>

namespace vexadaw::selftest
{
bool near (double a, double b, double tolerance)
{
    // The comparison is strict, so a tolerance of 0 fails even for equal values, and a NaN on
    // either side gives false.
    return std::abs (a - b) < tolerance;
}

juce::KeyPress chord (const char* description)
{
    return juce::KeyPress::createFromDescription (description);
}

juce::KeyPress plainKey (char c)
{
    return juce::KeyPress ((int)c, juce::ModifierKeys(), (juce::juce_wchar)c);
}

double lengthInBeats (const Song& song)
{
    // Without a meter map each bar counts as four beats, so 8 bars give 32.0; with one, the map
    // decides where the last bar ends.
    return song.meterMap.empty() ? song.lengthBars * 4.0 : song.barToBeat (song.lengthBars);
}

SongNote testNote (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.len = 1.0;
    n.pitch = pitch;
    n.vel = 0.8;
    n.chance = 1.0;
    return n;
}

SongAudioClip testClip (double start, double length)
{
    SongAudioClip c;
    c.file = "keytest.wav";
    c.startBeat = start;
    c.lengthBeats = length;
    return c;
}

// Returns the first binding with this id, or null. The pointer leads into the map passed in, so
// don't hold it across a rebuild of that map.
const KeyBinding* findBinding (const KeyMap& map, const juce::String& id)
{
    for (const auto& b : map)
        if (b.id == id)
            return &b;
    return nullptr;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Both positions are relative to `c`, which is event and original component alike. Press and
    // event share one time, so no hold time shows.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt.toFloat(), now, 1, dragged);
}

SelfTestRun::SelfTestRun (WindowUnderTest& window, const juce::String& tag, const juce::String& scratchName)
    : win (window)
    , tally (tag)
    , name (scratchName)
{
}

Song& SelfTestRun::song()
{
    return win.session().song();
}

void SelfTestRun::begin()
{
    userFile = win.session().songFile();
    // A copy in memory, which end() falls back on when the user's file can't be loaded.
    userSong = win.session().song();
    keymapFile = KeptFile::keep (userKeymapFile());
    modelFile = KeptFile::keep (modelChoiceFile());
    scratch = ScratchSong::make (name);
    if (win.session().unsavedCountdown > 0)
        win.saveSong(); // the user's own pending edit lands in the user's file first
    win.session().unsavedCountdown = -1;
    // The same song moves to the scratch file. If none could be made it gets an empty File, not
    // the user's path.
    win.session().setSong (win.session().song(), scratch.isValid() ? scratch.file : juce::File());
    win.clearPendingTake();
    started = true;
}

void SelfTestRun::end()
{
    // Without a begin() there is nothing kept to put back, and a second call does nothing.
    if (! started)
        return;
    started = false;
    win.session().unsavedCountdown = -1;
    if (auto* edit = win.liveEdit().getEdit())
        edit->getTransport().stop();
    scratch.remove();
    removeJournalCopies (win.session().journalFolder(), name);

    // The file goes back first, because buildKeymap() reads the keys from it.
    keymapFile.restore();
    win.buildKeymap();
    modelFile.restore();
    win.agent().models.loadStoredChoice();
    // Set silently, so the box's listeners don't take this for a new choice.
    win.modelBox().setSelectedId (win.agent().models.getSelectedItemId(), juce::dontSendNotification);

    if (userFile == juce::File() || ! win.loadSong (userFile))
    {
        // Nothing to read back: the user's song as it was in memory, on its own file.
        win.session().setSong (userSong, userFile);
        win.liveEdit().rebuildEdit (win.session().song());
        win.rebuildLanes();
    }
    win.session().unsavedCountdown = -1;
}

void SelfTestRun::cutToFirstTrack()
{
    if (song().tracks.size() > 1)
        song().tracks.resize (1);
    win.session().setSong (song(), win.session().songFile());
    // The selection could still point at tracks that were just cut.
    win.clearSelection();
    win.rebuildLanes();
}

// Paints the roll and its children at once into a throwaway image. True means only that painting
// ran through; a roll without a size gives false.
bool SelfTestRun::paintRoll()
{
    auto& r = roll();
    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return false;
    juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    juce::Graphics g (image);
    r.paintEntireComponent (g, false);
    return true;
}

void SelfTestRun::clearStacks()
{
    win.session().setSong (song(), win.session().songFile());
}

} // namespace vexadaw::selftest
