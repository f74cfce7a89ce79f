// Journeys through the real main component for the faults users met between
// an edit and what they hear or see next: leaving the roll by Escape or a view
// segment, the score page's selection across views, where Play starts, the
// position display past a tempo change, Ctrl+D at the song's end, a voice the
// build does not know, the score's loop band and the producer's panel across
// views. Each drives the control the user touches. Runs in window_hand_tests
// (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "arrange/Navigator.h"
#include "editors/roll/PianoRollEditor.h"
#include "editors/score/ScorePage.h"
#include "live/LiveEdit.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"
#include "window/painting/ViewSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vexadaw::soundEditsTests
{
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** 120 bpm, 4 bars: keys with three notes, lead with one. */
const char* threeNotes = R"({"bpm": 120, "lengthBars": 4, "tracks": [
    {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
     "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 2, "len": 1, "pitch": 64},
               {"start": 4, "len": 1, "pitch": 67}]},
    {"name": "lead", "source": {"kind": "faust", "id": "pad_warm"},
     "notes": [{"start": 8, "len": 2, "pitch": 72}]}]})";

struct Desk : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "edits" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    explicit Desk (const char* text = threeNotes) { song ("edits").replaceWithText (text); }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, clicks, false);
}

void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    c.mouseDown (mouseAt (c, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    c.mouseUp (mouseAt (c, at, mods));
}

ViewSwitch* findViewSwitch (juce::Component& parent)
{
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
    {
        auto* child = parent.getChildComponent (i);
        if (auto* views = dynamic_cast<ViewSwitch*> (child))
            return views;
        if (auto* found = findViewSwitch (*child))
            return found;
    }
    return nullptr;
}

ViewSwitch& viewSwitchOf (MainComponent& mc)
{
    if (auto* views = findViewSwitch (mc))
        return *views;
    ADD_FAILURE() << "no view switch";
    static ViewSwitch none;
    return none;
}

/** A click on a segment of the header's view switch: 0 AGENT, 1 ARRANGE,
    2 SCORE, 3 MIX, 4 LIVE. */
void clickView (MainComponent& mc, int segment)
{
    auto& views = viewSwitchOf (mc);
    const float w = (float)views.getWidth();
    float x = w * ((float)segment + 0.5f) / (float)ViewSwitch::numSegments;
    ASSERT_EQ (ViewSwitch::segmentAt (x, w), segment);
    click (views, { x, (float)views.getHeight() / 2.0f });
}

bool ctrlKey (MainComponent& mc, char c)
{
    return mc.keyPressed (juce::KeyPress (c, juce::ModifierKeys::ctrlModifier, 0));
}

/** A point on a lane's body over note `index` of its track (none: {-1, -1}). */
juce::Point<int> laneNotePoint (TrackLane& lane, int index)
{
    lane.createComponentSnapshot (lane.getLocalBounds()); // the body lays its notes out as it paints
    const auto body = lane.bodyBounds();
    for (int x = body.getX(); x < body.getRight(); x += 2)
        for (int y = body.getY(); y < body.getBottom(); ++y)
            if (lane.noteAt ({ x, y }) == index)
                return { x, y };
    return { -1, -1 };
}

Song savedSong (const FixtureRoot& fx)
{
    Song saved;
    EXPECT_TRUE (parseSong (fx.song ("edits"), saved));
    return saved;
}
} // namespace

//==============================================================================
// Escape and the view segments leave the roll by the back button's way: the
// edit is saved, the arrangement's keys work again and drops are taken.
TEST (JourneySoundEdits, EscapeAndTheViewSegmentsLeaveTheRollAsTheBackButtonDoes)
{
    struct Exit
    {
        const char* name;
        std::function<void (MainComponent&)> leave;
    };
    const Exit exits[] = {
        { "Escape",
          [] (MainComponent& mc) { EXPECT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "the ARRANGE segment", [] (MainComponent& mc) { clickView (mc, 1); } },
        { "the MIX segment and back",
          [] (MainComponent& mc)
          {
              clickView (mc, 3);
              EXPECT_TRUE (mc.getMixer().isVisible());
              clickView (mc, 1);
          } },
        { "the SCORE segment and back",
          [] (MainComponent& mc)
          {
              clickView (mc, 2);
              EXPECT_TRUE (mc.getScorePage().isVisible());
              clickView (mc, 1);
          } },
    };
    for (const auto& exit : exits)
    {
        SCOPED_TRACE (exit.name);
        Desk fx;
        MainComponent mc;
        mc.setSize (1500, 950);
        ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
        mc.editTrackInRoll (0, false);
        auto& roll = mc.getPianoRoll();
        ASSERT_TRUE (roll.isVisible());

        // An edit in the roll: every keys note goes.
        ASSERT_TRUE (roll.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
        ASSERT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        ASSERT_TRUE (mc.getSession().song().tracks[0].notes.empty());

        exit.leave (mc);
        EXPECT_FALSE (roll.isVisible());
        EXPECT_TRUE (mc.getLanePanel().isVisible());
        EXPECT_TRUE (savedSong (fx).tracks[0].notes.empty()) << "leaving the roll saved its edit";

        // The arrangement's keys: Ctrl+A selects the lead's note, Delete removes it.
        EXPECT_TRUE (ctrlKey (mc, 'a'));
        EXPECT_EQ (mc.getBlockSelection().noteCount(), 1) << "Ctrl+A selected nothing";
        EXPECT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        EXPECT_TRUE (mc.getSession().song().tracks[1].notes.empty()) << "Delete did nothing";

        // An internal drag (a loop card, a sound) is taken again.
        juce::Component source;
        const juce::DragAndDropTarget::SourceDetails drag ("loop\nhouse_kick", &source, { 200, 300 });
        EXPECT_TRUE (mc.isInterestedInDragSource (drag)) << "drops refused after leaving the roll";
    }
}

//==============================================================================
// The score page, brought back by its segment after the song changed
// elsewhere, holds no stale selection; its selection lights the lanes' notes.
TEST (JourneySoundEdits, TheScoresSelectionLightsTheLanesAndNeverOutlivesAnEditElsewhere)
{
    Desk fx;
    MainComponent mc;
    mc.setSize (1500, 950);
    clickView (mc, 2);
    auto& page = mc.getScorePage();
    ASSERT_TRUE (page.isVisible());
    page.ensureLayout();

    // The E at beat 2 clicked on the page: the keys lane lights that note.
    juce::Point<float> head;
    for (const auto& box : page.geometry().heads)
        if (box.track == 0 && box.note == 1)
            head = box.box.getCentre().translated (0.0f, (float)-page.getScroll());
    ASSERT_NE (head, juce::Point<float>());
    click (page, head);
    ASSERT_EQ (mc.getBlockSelection().notes.count (0), 1u);
    auto* keysLane = mc.getLanePanel().getLane (0);
    ASSERT_NE (keysLane, nullptr);
    EXPECT_EQ (keysLane->litNotes, (std::set<juce::uint64>{ 1 })) << "the score's selection is invisible in the lanes";

    // In ARRANGE the C at beat 0 is clicked and deleted.
    clickView (mc, 1);
    ASSERT_TRUE (mc.getLanePanel().isVisible());
    auto* lane = mc.getLanePanel().getLane (0);
    const auto at = laneNotePoint (*lane, 0);
    ASSERT_GE (at.x, 0) << "the C is not on the lane";
    click (*lane, at.toFloat());
    ASSERT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);

    // Back on the score by its segment: nothing is selected, and Delete there
    // removes no note the user never picked.
    clickView (mc, 2);
    page.ensureLayout();
    EXPECT_TRUE (mc.getBlockSelection().empty()) << "the page kept a selection naming another note";
    page.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u) << "Delete removed a note never selected";
}

//==============================================================================
// Play starts where the user last put the playhead while stopped.
TEST (JourneySoundEdits, PlayStartsWhereTheUserLastPutThePlayhead)
{
    Desk fx;
    MainComponent mc;
    mc.setSize (1500, 950);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    const auto playAndStop = [&]
    {
        EXPECT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
        EXPECT_TRUE (transport.isPlaying());
        const double beat = mc.getTransport().transportBeat();
        EXPECT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
        return beat;
    };

    // Typed into the position display: bar 3.
    auto& lcd = mc.getTransportLCD();
    lcd.setBounds (0, 0, 220, 36);
    lcd.mouseDown (mouseAt (lcd, {}));
    ASSERT_TRUE (lcd.isEditing());
    lcd.getEditor()->setText ("3");
    lcd.getEditor()->onReturnKey();
    EXPECT_NEAR (playAndStop(), 8.0, 0.25) << "Play threw the typed position away";
    EXPECT_NEAR (playAndStop(), 8.0, 0.25) << "a second Play starts there again";

    // A double-click on the navigator: beat 6.
    auto& nav = mc.getNavigator();
    nav.setBounds (0, 0, 400, 40);
    const float x = [&]
    {
        for (float px = 0.0f; px < 400.0f; px += 0.5f)
            if (nav.xToBeat (px) >= 6.0)
                return px;
        return 0.0f;
    }();
    nav.mouseDoubleClick (mouseAt (nav, { x, 20.0f }, {}, 2));
    EXPECT_NEAR (playAndStop(), 6.0, 0.3);

    // Home: bar 1 again.
    ASSERT_TRUE (mc.runCommand ("transport.home"));
    EXPECT_NEAR (playAndStop(), 0.0, 0.25);
}

//==============================================================================
// A position typed past a tempo change shows as typed.
TEST (JourneySoundEdits, APositionTypedPastATempoChangeShowsThatBar)
{
    Desk fx (R"({"bpm": 100, "lengthBars": 16, "tempoMap": [{"bar": 0, "bpm": 100}, {"bar": 8, "bpm": 104}],
        "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})");
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    for (const char* typed : { "5", "9", "10", "12", "15", "16" })
    {
        mc.getTransport().typedPosition (typed);
        EXPECT_TRUE (mc.getTransport().display().startsWith (juce::String (typed) + ".1.1  "))
            << mc.getTransport().display();
    }
}

//==============================================================================
// Ctrl+A, Ctrl+D on a song whose notes reach its end: the song grows to hold
// the copies, which land after the originals.
TEST (JourneySoundEdits, DuplicateRightPastTheEndLengthensTheSong)
{
    Desk fx (R"({"bpm": 120, "lengthBars": 2, "tracks": [
        {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
         "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 7, "len": 1, "pitch": 64}]}]})");
    MainComponent mc;
    mc.setSize (1500, 950);
    ASSERT_TRUE (ctrlKey (mc, 'a'));
    ASSERT_TRUE (ctrlKey (mc, 'd'));
    const auto& song = mc.getSession().song();
    ASSERT_EQ (song.tracks[0].notes.size(), 4u);
    EXPECT_GE (song.lengthBars, 4.0) << "the song did not grow";
    std::multiset<double> starts;
    for (const auto& n : song.tracks[0].notes)
        starts.insert (n.start);
    EXPECT_EQ (starts, (std::multiset<double>{ 0.0, 7.0, 8.0, 15.0 })) << "copies piled up at the end";
    EXPECT_TRUE (mc.getStatus().contains ("bars")) << mc.getStatus();
    EXPECT_EQ (mc.getBlockSelection().noteCount(), 2) << "the copies stay selected";

    // One undo step takes the copies and the longer song back.
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    EXPECT_EQ (mc.getSession().song().lengthBars, 2.0);
}

//==============================================================================
// A track whose voice id is unknown plays silence: the window says so.
TEST (JourneySoundEdits, AnUnknownVoiceIsNamedInTheWindow)
{
    Desk fx (R"({"bpm": 120, "lengthBars": 2, "tracks": [
        {"name": "keys", "source": {"kind": "faust", "id": "organ_soul"}, "notes": []},
        {"name": "ghost", "source": {"kind": "faust", "id": "no_such_voice"}, "notes": []}]})");
    MainComponent mc;
    EXPECT_TRUE (mc.getStatus().contains ("ghost") && mc.getStatus().contains ("no_such_voice") &&
                 mc.getStatus().contains ("silence"))
        << mc.getStatus();
    EXPECT_FALSE (mc.getStatus().contains ("keys")) << mc.getStatus();
}

//==============================================================================
// A loop over several systems is a band along each of them, not a dash.
TEST (JourneySoundEdits, TheScoresLoopBandRunsAlongEverySystemTheLoopCrosses)
{
    juce::String notes;
    for (int b = 0; b < 24; ++b)
        notes << (b > 0 ? ", " : "") << "{\"start\": " << b * 4 << ", \"len\": 1, \"pitch\": " << 60 + b % 5 << "}";
    const auto text = R"({"bpm": 120, "lengthBars": 24, "tracks": [{"name": "keys", "source": {"kind": "faust",
        "id": "pad_warm"}, "notes": [)" +
                      notes + "]}]}";
    Desk fx (text.toRawUTF8());
    MainComponent mc;
    mc.setSize (1500, 950);
    clickView (mc, 2);
    auto& page = mc.getScorePage();
    page.ensureLayout();
    const auto& systems = page.geometry().systems;
    ASSERT_GE (systems.size(), 3u);
    const int lastBarOfSecond = systems[2].firstBar - 1;

    // From the middle of the first system to the middle of the third.
    const auto plain = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    mc.getTransport().rulerLoopRegion (4.0, (systems[2].firstBar + 1) * 4.0);
    const auto looped = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);

    // Rows where the loop changed a run of pixels: one group per system (a
    // dash of 2 px does not count).
    const int width = plain.getWidth();
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < plain.getHeight(); ++y)
    {
        int changed = 0;
        for (int x = 0; x < width; ++x)
            changed += plain.getPixelAt (x, y) != looped.getPixelAt (x, y) ? 1 : 0;
        const bool band = changed > 40; // the bar the loop ends in is some 90 px wide

        bands += band && ! inBand ? 1 : 0;
        inBand = band;
    }
    EXPECT_GE (bands, 3) << "the band is missing on systems the loop crosses (bar " << lastBarOfSecond + 1
                         << " ends the second)";
}

//==============================================================================
// The producer's panel stays through the view segments and a drop; its
// "..." toggle (Chats, Lab, Crate) has room at the default size.
TEST (JourneySoundEdits, TheProducersPanelStaysAcrossViewsAndItsChatsButtonIsReachable)
{
    Desk fx;
    MainComponent mc;
    mc.setSize (1220, 720);
    mc.setVisible (true);
    auto& dock = mc.getAgentButton();
    ASSERT_TRUE (dock.getToggleState()) << "the panel shows at start";
    for (int segment : { 1, 3, 4, 2, 1 })
    {
        clickView (mc, segment);
        EXPECT_TRUE (dock.getToggleState()) << "segment " << segment << " closed the producer's panel";
    }
    clickView (mc, 0);
    EXPECT_TRUE (mc.view.agentMode);
    clickView (mc, 1);
    EXPECT_FALSE (mc.view.agentMode) << "ARRANGE leaves the chat-first view";
    EXPECT_TRUE (dock.getToggleState()) << "and keeps the panel";

    auto* more = vexadaw::test::findButton (mc, "...");
    ASSERT_NE (more, nullptr);
    EXPECT_TRUE (more->isVisible() && more->getWidth() >= 20) << "the ... toggle has no room at 1220x720";
    EXPECT_TRUE (mc.getLocalBounds().contains (more->getBounds()));
    if (! more->getToggleState())
        ASSERT_TRUE (vexadaw::test::clickButton (*more));
    auto* chats = vexadaw::test::findButton (mc, "Chats");
    ASSERT_NE (chats, nullptr);
    EXPECT_TRUE (chats->isVisible() && chats->getWidth() > 10) << "Chats is not shown";

    // In the chat-first view, Chats sits above the stage veil: a click on it reaches it.
    clickView (mc, 0);
    mc.resized();
    const auto centre = chats->getBounds().getCentre();
    EXPECT_EQ (mc.getComponentAt (centre), chats) << "the veil covers Chats";
    if (more->getToggleState())
        more->triggerClick();
}

} // namespace vexadaw::soundEditsTests
