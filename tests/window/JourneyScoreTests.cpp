// Journeys through the score page and the docked piano roll of the real main
// component: F8 brings the page up, the user clicks on it, presses keys and
// the window's own buttons, and the test checks the transport, the mixer's
// mute and solo, the arrangement's selection, the page's pixels and the files
// the export tools write. Runs in window_hand_tests (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "editors/roll/PianoRollEditor.h"
#include "editors/score/ScorePage.h"
#include "live/LiveEdit.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** The editors' clipboard as a plain text the test reads and writes. */
struct TextClipboard final : EditorsController::Clipboard
{
    explicit TextClipboard (juce::String& t)
        : text (t)
    {
    }
    ClipboardText read() override { return { text, {} }; }
    void write (const juce::String& written) override { text = written; }
    juce::String& text;
};

/** 120 bpm, 4 bars: a keys track (red) with two notes, a lead (blue) with one. */
const char* journeySong = R"({"bpm": 120, "lengthBars": 4, "tracks": [
    {"name": "keys", "color": "#ff0000", "source": {"kind": "faust", "id": "pad_warm"},
     "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 2, "len": 1, "pitch": 64}]},
    {"name": "lead", "color": "#0000ff", "source": {"kind": "faust", "id": "pad_warm"},
     "notes": [{"start": 4, "len": 2, "pitch": 72}]}]})";

struct Journey : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "journey" };
    juce::File file = [this]
    {
        auto f = song ("journey");
        f.replaceWithText (journeySong);
        return f;
    }();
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

/** The main component at a usable size with the score page brought up by F8. */
ScorePage& showScore (MainComponent& mc)
{
    mc.setSize (1500, 950);
    EXPECT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::F8Key)));
    auto& page = mc.getScorePage();
    EXPECT_TRUE (page.isVisible());
    page.ensureLayout();
    return page;
}

/** The page point (component coordinates) of a note's head. */
juce::Point<float> headOf (const ScorePage& page, int track, int note)
{
    for (const auto& box : page.geometry().heads)
        if (box.track == track && box.note == note)
            return box.box.getCentre().translated (0.0f, (float)-page.getScroll());
    ADD_FAILURE() << "no head for " << track << ":" << note;
    return {};
}

juce::Image paint (ScorePage& page)
{
    return page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
}

int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST (JourneyScore, AClickSeeksThePlayheadAndTheLoopAreShownOnThePage)
{
    Journey fx;
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    auto& page = showScore (mc);
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();

    // A plain click on the staff between notes, in bar 3: the transport goes there.
    const auto& system = page.geometry().systems.front();
    const float y = system.staffTop[0] + 2.0f * page.getScale() - (float)page.getScroll();
    const float x = page.xAtBeat (2, 1.0);
    click (page, { x, y });
    EXPECT_NEAR (transport.getPosition(), 4.5, 0.13) << "beat 9 at 120 bpm";

    // The playhead and the loop region are painted on the page, each on its own.
    transport.setPosition (0.0);
    const auto atStart = paint (page);
    transport.setPosition (3.0);
    const auto moved = paint (page);
    EXPECT_GT (differingPixels (atStart, moved), 20) << "the playhead did not move on the page";
    mc.getTransport().rulerLoopRegion (4.0, 8.0);
    EXPECT_GT (differingPixels (moved, paint (page)), 20) << "no loop shading on the page";
}

TEST (JourneyScore, StaffMuteAndSoloReachTheMixerAndTheSelectionBecomesTheBlock)
{
    Journey fx;
    MainComponent mc;
    auto& page = showScore (mc);
    ASSERT_GE (page.geometry().handles.size(), 2u);

    const auto& keys = page.geometry().handles[0];
    const auto muteBox = keys.mute.translated (0.0f, (float)-page.getScroll());
    const auto unlit = page.createComponentSnapshot (muteBox.getSmallestIntegerContainer(), true, 1.0f);
    click (page, muteBox.getCentre());
    EXPECT_EQ (mc.getLiveEdit()->getMuteSet().count (0), 1u) << "the staff's M mutes its track";
    EXPECT_TRUE (mc.getSession().song().tracks[0].muted);
    const auto lit = page.createComponentSnapshot (muteBox.getSmallestIntegerContainer(), true, 1.0f);
    EXPECT_GT (differingPixels (unlit, lit), 4) << "the staff's M does not light";
    click (page, muteBox.getCentre());
    EXPECT_EQ (mc.getLiveEdit()->getMuteSet().count (0), 0u) << "a second click on M unmutes";
    click (page, keys.solo.getCentre().translated (0.0f, (float)-page.getScroll()));
    EXPECT_EQ (mc.getLiveEdit()->getSoloSet().count (0), 1u) << "the staff's S solos its track";
    click (page, keys.solo.getCentre().translated (0.0f, (float)-page.getScroll()));
    EXPECT_EQ (mc.getLiveEdit()->getSoloSet().count (0), 0u);

    // A note clicked on the page is the arrangement's selection, which the agent reads.
    const auto head = headOf (page, 0, 1);
    click (page, head);
    const auto& block = mc.getBlockSelection();
    ASSERT_EQ (block.notes.count (0), 1u);
    EXPECT_EQ (block.notes.at (0), (std::set<juce::uint64>{ 1 }));
}

TEST (JourneyScore, StavesWearTheirTracksColours)
{
    Journey fx;
    MainComponent mc;
    auto& page = showScore (mc);
    const auto image = paint (page);
    const auto reddish = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80; };
    const auto bluish = [] (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 80 && c.getGreen() < 80; };
    EXPECT_GT (countPixels (image, reddish), 4) << "the keys staff is not red";
    EXPECT_GT (countPixels (image, bluish), 4) << "the lead staff is not blue";
}

TEST (JourneyScore, UndoRefreshesThePageAndADragMovesTheNoteShown)
{
    Journey fx;
    MainComponent mc;
    auto& page = showScore (mc);
    ASSERT_EQ (page.geometry().heads.size(), 3u);

    // Delete the first keys note on the page, then undo with ctrl+Z in the window.
    click (page, headOf (page, 0, 0));
    ASSERT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    page.ensureLayout();
    ASSERT_EQ (mc.getSession().song().tracks[0].notes.size(), 1u);
    // The page's edit is the song's: the autosave writes it to the song file.
    ASSERT_TRUE (waitFor (
        [&]
        {
            Song saved;
            return parseSong (fx.file, saved) && saved.tracks.size() == 2 && saved.tracks[0].notes.size() == 1;
        }))
        << "the edit on the page was never saved";

    // The user grabs the E (now the track's only note) and presses ctrl+Z
    // before letting go: the undo ends the drag, whose note is no longer
    // where the page held it, so the rest of the drag moves nothing.
    page.ensureLayout();
    const auto grabbed = headOf (page, 0, 0);
    page.mouseDown (mouseAt (page, grabbed, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (mc.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    const auto above = grabbed.translated (0.0f, -2.0f * page.getScale());
    page.mouseDrag (mouseAt (page, above, juce::ModifierKeys::leftButtonModifier));
    page.mouseUp (mouseAt (page, above));
    {
        const auto& notes = mc.getSession().song().tracks[0].notes;
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].pitch, 60) << "the drag went on after the undo and moved the C it never grabbed";
        EXPECT_EQ (notes[1].pitch, 64);
    }
    page.ensureLayout();
    EXPECT_EQ (page.geometry().heads.size(), 3u) << "the page still shows the song before the undo";

    // A drag on the head shown at beat 2 moves that note (E4), not another one.
    const auto from = headOf (page, 0, 1);
    page.mouseDown (mouseAt (page, from, juce::ModifierKeys::leftButtonModifier));
    page.mouseDrag (
        mouseAt (page, from.translated (0.0f, -2.0f * page.getScale()), juce::ModifierKeys::leftButtonModifier));
    page.mouseUp (mouseAt (page, from.translated (0.0f, -2.0f * page.getScale())));
    const auto& notes = mc.getSession().song().tracks[0].notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].pitch, 60) << "the C at beat 0 was not touched";
    EXPECT_GT (notes[1].pitch, 64) << "the E moved up";
}

TEST (JourneyScore, AnEditOnThePageRedrawsItsLaneAndTheEngineCatchesUpAtPlay)
{
    // The page and the roll share one path after an edit: the engine is
    // brought up to the notes at the next Play, and the lanes draw their
    // notes again instead of the picture from before the edit.
    Journey fx;
    MainComponent mc;
    auto& page = showScore (mc);
    auto* lane = mc.getLanePanel().getLane (0);
    ASSERT_NE (lane, nullptr);
    lane->bodyStale = false;
    mc.hand.editStale = false;

    click (page, headOf (page, 0, 0));
    ASSERT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_EQ (mc.getSession().song().tracks[0].notes.size(), 1u);
    EXPECT_TRUE (mc.hand.editStale) << "the next Play brings the engine up to the page's edit";
    EXPECT_TRUE (lane->bodyStale) << "the lane would go on showing the deleted note";
}

TEST (JourneyScore, TheMidiAndXmlButtonsWriteTheirFilesAndSayWhere)
{
    Journey fx;
    // The real export tools of this tree.
    const auto tools =
        juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("tools");
    ASSERT_TRUE (tools.getChildFile ("midi_bridge.py").existsAsFile());
    ASSERT_TRUE (tools.createSymbolicLink (fx.root.getChildFile ("tools"), true));
    MainComponent mc;
    vexadaw::test::FakeDesktopOpener opener; // the exports' folders open nowhere
    auto& page = showScore (mc);

    const auto mid = fx.root.getChildFile ("songs/journey.mid");
    const auto xml = fx.root.getChildFile ("songs/journey.musicxml");
    page.midiButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mid.existsAsFile() && mc.getStatus() == "wrote songs/journey.mid"; }, 60000))
        << mc.getStatus();
    EXPECT_TRUE (mid.loadFileAsString().startsWith ("MThd"));
    page.xmlButton.triggerClick();
    ASSERT_TRUE (
        waitFor ([&] { return xml.existsAsFile() && mc.getStatus() == "wrote songs/journey.musicxml"; }, 60000))
        << mc.getStatus();
    EXPECT_TRUE (xml.loadFileAsString().contains ("<score-partwise"));

    // A tool that fails says why in the status line.
    fx.root.getChildFile ("tools").deleteFile();
    fx.root.getChildFile ("tools").createDirectory();
    fx.root.getChildFile ("tools/midi_bridge.py").replaceWithText ("import sys\nprint('disk full')\nsys.exit(3)\n");
    page.midiButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getStatus().contains ("disk full"); }, 60000)) << mc.getStatus();
}

TEST (JourneyRoll, TheDockedRollGetsThePlayheadAndLoopAndSharesTheClipboard)
{
    Journey fx;
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    mc.setSize (1500, 950);
    juce::String systemClipboard;
    TextClipboard fakeClipboard{ systemClipboard };
    mc.getEditors().setClipboard (fakeClipboard);
    mc.editTrackInRoll (1, false);
    auto& roll = mc.getPianoRoll();
    ASSERT_TRUE (roll.isVisible());
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();

    // The loop region and, while stopped, the edit cursor reach the roll.
    mc.getTransport().rulerLoopRegion (4.0, 8.0);
    transport.setPosition (5.0); // beat 10
    const auto atBeat10 = [&] { return std::abs (roll.editCursor - 10.0) < 1e-6; };
    ASSERT_TRUE (waitFor ([&] { return roll.loopStart == 4.0 && roll.loopEnd == 8.0 && atBeat10(); }))
        << roll.loopStart << " " << roll.loopEnd << " " << roll.editCursor;

    // Copy two keys notes in the arrangement, paste them in the roll: they land at the cursor.
    mc.backFromRoll();
    mc.selectTrackNotes (0);
    mc.copyBlock();
    mc.editTrackInRoll (1, false);
    ASSERT_TRUE (waitFor (atBeat10)) << roll.editCursor;
    const auto before = mc.getSession().song().tracks[1].notes.size();
    ASSERT_TRUE (roll.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0)));
    const auto& lead = mc.getSession().song().tracks[1].notes;
    ASSERT_EQ (lead.size(), before + 2);
    EXPECT_NEAR (lead[before].start, 10.0, 1e-9) << "pasted at the stopped transport, not the view's edge";

    // Copy in the roll, paste in the arrangement: the notes go back onto the roll's track.
    ASSERT_TRUE (roll.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_TRUE (roll.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (mc.getBlockClipboard().notes.size(), before + 2);
    mc.backFromRoll();
    const auto leadBefore = mc.getSession().song().tracks[1].notes.size();
    mc.pasteBlock();
    EXPECT_EQ (mc.getSession().song().tracks[1].notes.size(), leadBefore * 2);

    // Playing, the roll shows the playhead.
    mc.editTrackInRoll (1, false);
    mc.getTransport().togglePlay();
    ASSERT_TRUE (waitFor ([&] { return roll.playhead > 0.0; }, 5000)) << "the roll never got the playhead";
    mc.getTransport().stop();
}

TEST (JourneyScore, APendingTakeShowsAsGhostsAndThePageRefusesEdits)
{
    Journey fx;
    MainComponent mc;
    auto& page = showScore (mc);
    const auto before = paint (page);

    // The agent proposes a take that adds a G to the keys at beat 1.
    fx.song ("_prop_journey")
        .replaceWithText (
            juce::String (journeySong)
                .replace (R"({"start": 0, "len": 1, "pitch": 60}, )",
                          R"({"start": 0, "len": 1, "pitch": 60}, {"start": 1, "len": 1, "pitch": 67}, )"));
    const auto ipc = fx.root.getChildFile ("agent/ipc");
    ipc.createDirectory();
    ipc.getChildFile ("events.jsonl")
        .appendText (R"({"kind": "proposal", "song": "journey", "t": 1, "proposal": "_prop_journey"})"
                     "\n");
    for (int i = 0; i < 4; ++i)
        mc.tick();
    ASSERT_TRUE (mc.hasPendingTake());

    page.ensureLayout();
    EXPECT_GT (differingPixels (before, paint (page)), 20) << "the take's note shows no ghost on the page";

    // A click and Delete on a note of the song change nothing while the take waits.
    click (page, headOf (page, 0, 0));
    page.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u) << "the page edited under a pending take";
}

TEST (JourneyScore, WhilePlayingThePageFollowsThePlayheadDownTheSystems)
{
    Journey fx;
    // 120 bars with a note in each: many more systems than the page shows.
    juce::String notes;
    for (int bar = 0; bar < 120; ++bar)
        notes << (bar > 0 ? ", " : "") << "{\"start\": " << bar * 4 << ", \"len\": 2, \"pitch\": " << 60 + bar % 12
              << "}";
    fx.file.replaceWithText (R"({"bpm": 120, "lengthBars": 120, "tracks": [{"name": "keys", "color": "#ff0000",)"
                             R"( "source": {"kind": "faust", "id": "pad_warm"}, "notes": [)" +
                             notes + "]}]}");
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    auto& page = showScore (mc);
    ASSERT_GT (page.geometry().systems.size(), 8u);
    ASSERT_EQ (page.getScroll(), 0.0);

    // Playing from bar 111: the page scrolls down to the system that holds it.
    mc.getTransport().togglePlay();
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    transport.setPosition (110 * 4 * 0.5);
    ASSERT_TRUE (waitFor ([&] { return page.getScroll() > 100.0; }, 20000))
        << "the page stayed at the top while the song played at bar 111";
    mc.getTransport().stop();
}
