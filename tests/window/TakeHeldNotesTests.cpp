// KEEP with one note of the take held back, wherever that note sits in its
// track: the user right-clicks the note on the take's card in the chat (as
// the card's roll shows it), presses KEEP, and the take file the agent
// merges holds every other note of the take and never the held one.
// Runs in window_take_tests (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

// A namespace of its own: a unity batch may compile this file with other
// test sources whose helpers have the same names.
namespace vexadaw::takeHeldNotesTests
{
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
juce::String noteList (const std::vector<std::pair<double, int>>& notes)
{
    juce::StringArray n;
    for (auto [start, pitch] : notes)
        n.add ("{\"start\": " + juce::String (start) + ", \"len\": 1, \"pitch\": " + juce::String (pitch) +
               ", \"vel\": 0.8}");
    return "[" + n.joinIntoString (", ") + "]";
}

juce::String songText (const std::vector<std::pair<double, int>>& keys)
{
    return "{\"bpm\": 120, \"lengthBars\": 4, \"tracks\": [{\"name\": \"keys\", \"source\": {\"kind\": \"faust\", "
           "\"id\": \"pad_warm\"}, \"notes\": " +
           noteList (keys) + "}]}";
}

/** The song "h": keys hold one note at beat 4. The take adds a note before
    it (the track's first), one after it (a middle note) and one at the end
    (its last), in that order in the take file. */
const std::vector<std::pair<double, int>> takeNotes{ { 0, 60 }, { 4, 62 }, { 6, 64 }, { 12, 67 } };

struct Held : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "h" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    Held() { song ("h").replaceWithText (songText ({ { 4, 62 } })); }

    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }
    juce::File take() const { return song ("_prop_h"); }

    /** The agent's proposal: the take file and its event, read by one event poll. */
    void propose (MainComponent& mc) const
    {
        take().replaceWithText (songText (takeNotes));
        ipc().createDirectory();
        ipc()
            .getChildFile ("events.jsonl")
            .appendText ("{\"kind\": \"proposal\", \"song\": \"h\", \"t\": 1, \"proposal\": \"_prop_h\"}\n");
        for (int i = 0; i < 4; ++i)
            mc.tick();
    }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, when, p, when, 1, false);
}
} // namespace

TEST (TakeHeldNotes, KeepLeavesOutTheHeldNoteWhereverItSitsInItsTrack)
{
    struct Case
    {
        const char* where;
        double beat;
        int pitch;
    };
    for (const auto& c : { Case{ "the track's first note", 0, 60 }, Case{ "a middle note", 6, 64 },
                           Case{ "the track's last note", 12, 67 } })
    {
        SCOPED_TRACE (c.where);
        Held fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        fx.propose (mc);
        ASSERT_TRUE (mc.hasPendingTake());

        // The take's card in the chat shows the keys; a right click on the note holds it back.
        auto& cards = mc.getTakeDesk().flowCards;
        ASSERT_EQ (cards.count ("keys"), 1u) << "the take's keys have a card in the chat";
        auto& roll = cards["keys"]->roll;
        ASSERT_NE (roll.takeDiff, nullptr);
        const auto& added = roll.takeDiff->added;
        int index = -1;
        for (size_t i = 0; i < added.size(); ++i)
            if (added[i].start == c.beat && added[i].pitch == c.pitch)
                index = (int)i;
        ASSERT_GE (index, 0) << "the card marks the note as the take's";
        const auto head = roll.noteRect (added[(size_t)index]);
        ASSERT_FALSE (head.isEmpty()) << "the card shows the note";
        roll.mouseDown (mouseAt (roll, head.getCentre(), juce::ModifierKeys::rightButtonModifier));
        roll.mouseUp (mouseAt (roll, head.getCentre(), {}));
        ASSERT_TRUE (mc.getStatus().startsWith ("hunk dropped from the take (1 held back)")) << mc.getStatus();

        // KEEP: the take file the agent merges lacks the held note and keeps the others.
        mc.getTakeDesk().keepButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return mc.getTakeDesk().keepButton.getButtonText() == "Keeping..."; }))
            << mc.getStatus();
        Song kept;
        ASSERT_TRUE (parseSong (fx.take(), kept));
        ASSERT_EQ (kept.tracks.size(), 1u);
        const auto& notes = kept.tracks[0].notes;
        EXPECT_EQ (notes.size(), takeNotes.size() - 1);
        for (auto [beat, pitch] : takeNotes)
        {
            bool found = false;
            for (const auto& n : notes)
                found = found || (n.start == beat && n.pitch == pitch);
            EXPECT_EQ (found, beat != c.beat) << "the note at beat " << beat;
        }
    }
}

} // namespace vexadaw::takeHeldNotesTests
