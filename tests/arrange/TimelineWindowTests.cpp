// The ruler, the section and time edits, the navigator and the lane groups
// inside the main component: a fixture root, its own HOME and IPC folder
// without a sidecar, a real live edit. Runs under Xvfb and a JACK dummy
// server.
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "engine/render/Renderer.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
/** A fixture root with an IPC folder and no sidecar, opening `songText` as
    its first song. */
struct TimelineFixture : FixtureRoot
{
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    // The base class is built before the members, so its folder already exists as a path when this
    // line uses it.
    ScopedEnv ipcFolder{ "VEXADAW_IPC", base.getChildFile ("ipc").getFullPathName().toRawUTF8() };
    ScopedEnv songVariable;
    juce::File file;

    // The environment and the song file have to be in place before the main component is built, as
    // it picks its first song then. That is why the tests declare the fixture first, which also
    // makes it outlive the component.
    TimelineFixture (const char* name, const juce::String& songText)
        : songVariable ("VEXADAW_SONG", name)
        , file (song (name))
    {
        file.replaceWithText (songText);
    }

    juce::File ipc() const { return base.getChildFile ("ipc"); }

    // The receipts are one JSON value per line, and the newest is the last line that is not empty.
    // With no file or no lines the result is a void var, whose properties read as empty strings,
    // so a missing receipt fails the comparison instead of crashing.
    juce::var lastReceipt() const
    {
        juce::StringArray lines;
        lines.addLines (ipc().getChildFile ("receipts.jsonl").loadFileAsString());
        lines.removeEmptyStrings();
        return lines.isEmpty() ? juce::var() : juce::JSON::parse (lines[lines.size() - 1]);
    }
};

// Eight 4/4 bars make 32 beats, with the intro on beats 0 to 8. The notes at 0 and 4 belong to the
// intro and the one at 8 opens the verse; their pitches differ so that a moved note can be told
// from a copied one.
const char* introVerse = R"({"bpm": 120, "lengthBars": 8,
    "sections": [{"name": "intro", "startBar": 0}, {"name": "verse", "startBar": 2}],
    "tracks": [{"name": "Bass", "source": {"kind": "faust", "id": "bass_sub"},
                "notes": [{"start": 0, "len": 1, "pitch": 36, "vel": 0.8},
                          {"start": 4, "len": 1, "pitch": 38, "vel": 0.8},
                          {"start": 8, "len": 1, "pitch": 40, "vel": 0.8}]}]})";

/** The note-on beats and pitches of a MIDI render of the edit's first 48 beats. */
std::vector<std::pair<double, int>> renderedNotes (MainComponent& mc, const juce::File& folder)
{
    // Reads the live edit, not the song, so after a song change the tests press Play and stop
    // first to bring the edit up to date. If rendering or reading fails the list stays empty,
    // which no expected list matches.
    auto* edit = mc.getLiveEdit()->getEdit();
    engine::Renderer::Parameters p (*edit);
    p.destFile = folder.getChildFile ("render.mid");
    // The range is in seconds: 24 s is 48 beats only at 120 bpm, the tempo of the fixtures that
    // are rendered.
    p.time = { 0.0, 24.0 };
    p.tracksToDo = engine::Renderer::allTracks (*edit);
    p.createMidiFile = true;
    std::vector<std::pair<double, int>> notes;
    if (! engine::Renderer::renderToFile (p))
        return notes;
    juce::FileInputStream in (p.destFile);
    juce::MidiFile midi;
    if (! midi.readFrom (in))
        return notes;
    // For a file timed in ticks per quarter note, dividing a time stamp by this gives beats.
    const double ticks = midi.getTimeFormat();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
                notes.emplace_back (e->message.getTimeStamp() / ticks, e->message.getNoteNumber());
    // Notes are gathered track by track, so they are sorted by beat and then pitch to compare with
    // the expected lists.
    std::sort (notes.begin(), notes.end());
    return notes;
}

juce::String thirteenTracks (const juce::StringArray& names)
{
    juce::StringArray tracks;
    // The name goes into the JSON without escaping, so it must not contain quotes or backslashes.
    // The number of tracks is the number of names, and the twelve-lane case uses this helper too.
    for (const auto& n : names)
        tracks.add ("{\"name\": \"" + n + "\", \"notes\": [{\"start\": 0, \"pitch\": 60}]}");
    return "{\"bpm\": 120, \"lengthBars\": 8, \"tracks\": [" + tracks.joinIntoString (", ") + "]}";
}
} // namespace

TEST (TimelineWindow, SectionDuplicateAndDeleteEndToEnd)
{
    TimelineFixture fixture ("form", introVerse);
    MainComponent mc;
    mc.setSize (1400, 900);
    // The whole song as text, so that the comparison after the undo steps covers every field the
    // writer puts out, not just the notes.
    const auto before = songToText (mc.getSession().song());

    mc.sectionOp ("duplicate", 0);
    const auto& song = mc.getSession().song();
    EXPECT_EQ (mc.getStatus(), "duplicated section 'intro' (2 bars)");
    // The intro's two bars add 8 beats to the 32. The receipt says bar 3 because its text counts
    // from 1, while section positions count from 0.
    EXPECT_DOUBLE_EQ (song.totalBeats(), 40.0);
    EXPECT_EQ (mc.getRuler().sections.size(), 3u) << "the ruler follows the song";
    // The edit to the song does not rebuild the live edit at once; it only marks it as out of
    // date.
    EXPECT_TRUE (mc.hand.editStale);
    auto receipt = fixture.lastReceipt();
    EXPECT_EQ (receipt["tool"].toString(), "hand.duplicate_section");
    EXPECT_EQ (receipt["summary"].toString(), "duplicated 2 bars at bar 3");
    EXPECT_TRUE (fixture.file.loadFileAsString().contains ("\"lengthBars\": 10"));

    // The next Play brings the edit up to the song; a render has the moved notes.
    mc.getTransport().togglePlay();
    EXPECT_FALSE (mc.hand.editStale);
    mc.getTransport().stop();
    // The intro's notes at 0 and 4 are copied to 8 and 12, and the verse's note moves from 8 to
    // 16.
    const std::vector<std::pair<double, int>> duplicated{ { 0, 36 }, { 4, 38 }, { 8, 36 }, { 12, 38 }, { 16, 40 } };
    EXPECT_EQ (renderedNotes (mc, fixture.base), duplicated);

    // The arguments are a start and a length in beats: beats 8 to 16 go, which is the copy just
    // made, and the verse's note comes back from 16 to 8.
    mc.deleteTime (8.0, 8.0);
    EXPECT_EQ (fixture.lastReceipt()["summary"].toString(), "deleted 2 bars at bar 3");
    EXPECT_DOUBLE_EQ (mc.getSession().song().totalBeats(), 32.0);
    mc.getTransport().togglePlay();
    mc.getTransport().stop();
    const std::vector<std::pair<double, int>> restored{ { 0, 36 }, { 4, 38 }, { 8, 40 } };
    EXPECT_EQ (renderedNotes (mc, fixture.base), restored);

    // Each operation is one undo step.
    mc.getSongs().undo();
    mc.getSongs().undo();
    EXPECT_EQ (songToText (mc.getSession().song()), before);

    // insert_before on the verse, then the marker alone.
    mc.sectionOp ("insert_before", 1);
    EXPECT_EQ (mc.getStatus(), "inserted 4 bars before 'verse'");
    EXPECT_EQ (fixture.lastReceipt()["summary"].toString(), "inserted 4 bars at bar 3");
    // The verse began at bar 2 and the inserted 4 bars push it to 6.
    EXPECT_DOUBLE_EQ (mc.getSession().song().sections[1].startBar, 6.0);
    mc.sectionOp ("remove_marker", 1);
    EXPECT_EQ (fixture.lastReceipt()["tool"].toString(), "hand.section_marker");
    EXPECT_EQ (fixture.lastReceipt()["summary"].toString(), "removed marker 'verse'");
    // Removing the marker leaves only the intro's, and its receipt carries a different tool name
    // from the edits that move music.
    EXPECT_EQ (mc.getRuler().sections.size(), 1u);
}

TEST (TimelineWindow, BarsInsertedFromASectionChipMoveTheMetreChordsAndSongAutomationWithTheMusic)
{
    // 4/4 until bar 6, then 3/4; chords C and Am; the master fades in over the intro.
    TimelineFixture fixture ("form", R"({"bpm": 120, "lengthBars": 8,
        "meterMap": [{"bar": 6, "num": 3, "den": 4}],
        "sections": [{"name": "intro", "startBar": 0}, {"name": "verse", "startBar": 4}],
        "chords": [{"bar": 1, "chord": "C"}, {"bar": 5, "chord": "Am"}],
        "automation": [{"target": "masterGainDb", "points": [{"beat": 0, "v": -6}, {"beat": 16, "v": 0}]}],
        "tracks": [{"name": "Drums", "source": {"kind": "faust", "id": "pad_warm"},
                    "notes": [{"start": 0, "len": 1, "pitch": 36}, {"start": 16, "len": 1, "pitch": 38},
                              {"start": 26, "len": 1, "pitch": 40}]}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& ruler = mc.getRuler();

    // The section chip's menu item "Insert 4 bars before".
    ruler.onSectionOp ("insert_before", 1);
    EXPECT_EQ (mc.getStatus(), "inserted 4 bars before 'verse'");
    ASSERT_EQ (ruler.sections.size(), 2u);
    EXPECT_DOUBLE_EQ (ruler.sections[1].bar, 8.0);
    ASSERT_EQ (ruler.meterPoints.size(), 1u);
    // The change to 3/4 moves from bar 6 to bar 10. Left behind, it would shorten bars of the
    // inserted 4/4 stretch and shift the later bar lines against the notes.
    EXPECT_DOUBLE_EQ (ruler.meterPoints[0].bar, 10.0) << "the 3/4 chip stays over its music";
    ASSERT_EQ (ruler.chords.size(), 2u);
    EXPECT_EQ (ruler.chords[1].text, "Am");
    // Chord bars in the song text count from 1 and section bars from 0, so Am at bar 5 and the
    // verse at bar 4 are the same place: beat 16, now 32.
    EXPECT_DOUBLE_EQ (ruler.chords[1].beat, 32.0) << "Am stays on the verse's first bar";

    Song saved;
    // Parses the saved file again, so these checks cover what was written to disk and not just the
    // song in memory.
    ASSERT_TRUE (parseSong (fixture.file, saved));
    EXPECT_DOUBLE_EQ (saved.lengthBars, 12.0);
    ASSERT_EQ (saved.automation.size(), 1u);
    ASSERT_EQ (saved.automation[0].points.size(), 2u);
    // The point lies exactly on the insertion beat and has to move with the verse, while the point
    // at beat 0 stays.
    EXPECT_DOUBLE_EQ (saved.automation[0].points[1].beat, 32.0) << "the fade still reaches 0 dB as the verse starts";

    mc.getTransport().togglePlay();
    mc.getTransport().stop();
    // The note at 0 stays, the one on the insertion beat goes from 16 to 32, and the one at 26
    // goes to 42, still two beats into its 3/4 bar. All lie within the 48 beats that are rendered.
    const std::vector<std::pair<double, int>> moved{ { 0, 36 }, { 32, 38 }, { 42, 40 } };
    EXPECT_EQ (renderedNotes (mc, fixture.base), moved);
}

TEST (TimelineWindow, RulerGesturesReachTheSongAndTheTransport)
{
    TimelineFixture fixture ("form", introVerse);
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& ruler = mc.getRuler();

    ruler.onLoopChanged (4.0, 12.0);
    EXPECT_EQ (mc.getTransport().getState().loopStart, 4.0);
    EXPECT_TRUE (mc.getLoopButton().getToggleState());
    // A pair of -1 values means no loop, and the button has to follow.
    ruler.onLoopChanged (-1.0, -1.0);
    EXPECT_FALSE (mc.getLoopButton().getToggleState());

    // A section added on the ruler is sorted into the song and saved.
    ruler.sections.push_back ({ "part 3", 1.0 });
    ruler.onSectionsChanged();
    ASSERT_EQ (mc.getSession().song().sections.size(), 3u);
    EXPECT_EQ (mc.getSession().song().sections[1].name, "part 3");
    EXPECT_EQ (ruler.sections[1].name, "part 3");
    EXPECT_TRUE (fixture.file.loadFileAsString().contains ("part 3"));

    // A tempo typed on the ruler reaches the song's tempo map.
    ruler.tempoPoints.push_back ({ 2.0, 98.5, 1.0 });
    ruler.onTempoChanged();
    ASSERT_EQ (mc.getSession().song().tempoMap.size(), 1u);
    EXPECT_DOUBLE_EQ (mc.getSession().song().tempoMap[0].bpm, 98.5);
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] tempo map -> 1 point(s)"));

    // The section's length comes from where the next marker starts, so the new marker cuts the
    // intro from two bars to one.
    ruler.onSectionOp ("duplicate", 0); // intro now runs to part 3 at bar 1
    EXPECT_EQ (mc.getStatus(), "duplicated section 'intro' (1 bars)");
}

TEST (TimelineWindow, EnergyGestureWritesAVerbRequest)
{
    TimelineFixture fixture ("form", introVerse);
    MainComponent mc;
    auto request = fixture.ipc().getChildFile ("request.json");

    // The flag is set directly, with no proposal opened; a pending take must block the request
    // before its file is written.
    mc.take.takePending = true;
    mc.getRuler().onEnergyGesture ("verse", 0.5f);
    EXPECT_FALSE (request.existsAsFile());
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] resolve the pending take first (KEEP/PASS)"));

    mc.take.takePending = false;
    // The quotes in the name have to be escaped in the request. Parsing the file back and getting
    // the same name proves it.
    mc.getRuler().onEnergyGesture ("verse \"A\"", -0.5f);
    ASSERT_TRUE (request.existsAsFile());
    const auto parsed = juce::JSON::parse (request.loadFileAsString());
    EXPECT_EQ (parsed["type"].toString(), "verb");
    EXPECT_EQ (parsed["verb"].toString(), "intensify");
    EXPECT_EQ (parsed["args"]["section"].toString(), "verse \"A\"");
    // Softer and louder share the verb "intensify"; the sign of the amount carries the direction.
    EXPECT_DOUBLE_EQ ((double)parsed["args"]["amount"], -0.5);
    // The parsed number cannot show how it was written, so the raw text is checked for its two
    // decimals.
    EXPECT_TRUE (request.loadFileAsString().contains ("\"amount\": -0.50"));
    EXPECT_EQ (mc.getStatus(), "verse \"A\" softer (-0.5) - zero tokens...");
    EXPECT_TRUE (mc.getChatLog().contains ("you: ENERGY: verse \"A\" softer"));
}

TEST (TimelineWindow, NavigatorFollowsTheSongAndZoomSteps)
{
    TimelineFixture fixture ("form", introVerse);
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& nav = mc.getNavigator();
    mc.refreshNavigator();
    ASSERT_TRUE (nav.hasModel());
    EXPECT_EQ (nav.getModel().bands.size(), 1u);
    EXPECT_DOUBLE_EQ (nav.getModel().totalBeats, 32.0);

    // Pixels per beat at which all 32 beats just fill the canvas; the zoom steps below are counted
    // from here.
    const double fit = mc.canvasWidth() / 32.0;
    // Four steps of 1.18 from the fit give a factor of about 1.94, so the window narrows from 32
    // beats to about 16.5.
    for (int i = 0; i < 4; ++i)
        mc.getRuler().onWheel (16.0, 1.0, true);
    EXPECT_NEAR (mc.hand.zoom, fit * std::pow (1.18, 4.0), 1e-6);
    EXPECT_NEAR (nav.getViewBeats(), mc.canvasWidth() / mc.hand.zoom, 1e-6) << "the navigator shows the window";
    EXPECT_NEAR (mc.getRuler().pixelsPerBeat, mc.hand.zoom, 1e-9);

    nav.onWheel (16.0, -1.0f);
    EXPECT_NEAR (mc.hand.zoom, fit * std::pow (1.18, 3.0), 1e-6) << "the navigator's wheel always zooms";
    // Three of these steps undo what is left of the zoom and the rest push against the limit. At
    // the fit the stored zoom becomes 0 instead of the fitted value, and the scroll goes back to 0
    // with it.
    for (int i = 0; i < 10; ++i)
        nav.onWheel (16.0, -1.0f);
    EXPECT_EQ (mc.hand.zoom, 0.0) << "at fit the view shows the whole song";
    EXPECT_EQ (mc.hand.scroll, 0.0);

    // A hand edit reaches the overview at the next refresh.
    const auto signature = nav.getModel().signature;
    mc.toggleDrumHit (0, 20.0);
    mc.refreshNavigator();
    EXPECT_NE (nav.getModel().signature, signature);
}

TEST (TimelineWindow, AtRestTheNavigatorIsNotBuiltAgainAndAnEditReachesItAtTheNextSecond)
{
    TimelineFixture fixture ("rest", introVerse);
    MainComponent mc;
    mc.setSize (1400, 900);
    // The window's own clock is stopped so that only the ticks made here count; otherwise a slow
    // machine could slip extra ones in and upset the build counts.
    mc.getTickClock().stop();
    auto& nav = mc.getNavigator();
    const auto tickFor = [&mc] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            mc.tick();
    };
    // Two seconds of ticks let the builds that follow opening the song finish before the count is
    // taken. Thirty ticks stand for one second throughout.
    tickFor (60);
    ASSERT_TRUE (nav.hasModel());

    // Three seconds of ticks at rest build nothing from the song.
    const int builds = mc.getNavigatorBuilds();
    tickFor (90);
    EXPECT_EQ (mc.getNavigatorBuilds(), builds) << "the navigator was built again at rest";

    // An edit (a lane click) shows within a second, and is built once.
    const auto signature = nav.getModel().signature;
    mc.toggleDrumHit (0, 20.0);
    tickFor (30);
    EXPECT_NE (nav.getModel().signature, signature);
    // Exactly one more build: the edit must be noticed, but the later ticks of the same second
    // must not build it again.
    EXPECT_EQ (mc.getNavigatorBuilds(), builds + 1);
    // So do its undo and redo; then the window rests again.
    const auto edited = nav.getModel().signature;
    mc.getSongs().undo();
    tickFor (30);
    // The undo gives back the very same signature, so it has to depend on the song's content; a
    // counter raised by each edit would fail here.
    EXPECT_EQ (nav.getModel().signature, signature);
    mc.getSongs().redo();
    tickFor (30);
    EXPECT_EQ (nav.getModel().signature, edited);
    // Counted after the redo has been shown, so that the two quiet seconds that follow must add
    // nothing.
    const int afterRedo = mc.getNavigatorBuilds();
    tickFor (60);
    EXPECT_EQ (mc.getNavigatorBuilds(), afterRedo);
}

TEST (TimelineWindow, GroupsAppearFromThirteenLanes)
{
    juce::StringArray names{ "Kick",    "Snare", "Lead", "Hat 2", "Keys",  "Pad",
                             "Vocal 1", "Vox 2", "Bass", "Arp",   "Pluck", "Strings" };
    {
        // The inner block ends this window and its fixture before the next pair starts, as both
        // set the same environment variables.
        TimelineFixture fixture ("twelve", thirteenTracks (names));
        MainComponent mc;
        mc.setSize (1400, 900);
        EXPECT_TRUE (mc.getGroups().laneGroups.empty());
        EXPECT_TRUE (mc.getGroups().groupBars.empty());
    }
    // The thirteenth lane is what switches grouping on; the first twelve names are the same as
    // before.
    names.add ("Brass");
    TimelineFixture fixture ("thirteen", thirteenTracks (names));
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto& g = mc.getGroups();
    // Only neighbouring lanes form a group: Kick and Snare at 0 and 1, Vocal 1 and Vox 2 at 6 and
    // 7. The other lanes stay without a bar.
    ASSERT_EQ (g.laneGroups.size(), 2u);
    EXPECT_EQ (g.laneGroups[0].name, "kit");
    EXPECT_EQ (g.laneGroups[0].firstLane, 0);
    EXPECT_EQ (g.laneGroups[0].laneCount, 2) << "Hat 2 after Lead stands alone";
    EXPECT_EQ (g.laneGroups[1].name, "vocals");
    ASSERT_EQ (g.groupBars.size(), 2u);
    EXPECT_TRUE (g.groupBars[0]->isVisible());
    EXPECT_EQ (g.groupBars[0]->getHeight(), 18);
    // The bar's position is relative to its parent, while the lane sits deeper in the tree, so the
    // lane's top is converted through screen coordinates. The added 1 lets the two touch.
    EXPECT_LT (g.groupBars[0]->getBottom(), mc.getLanePanel().getLane (0)->getScreenY() - mc.getScreenY() + 1);

    // Group mute: a partly muted group mutes all, then a click unmutes all.
    auto* bar = g.groupBars[1].get();
    // Mutes one of the two vocal lanes, which leaves the group partly muted. The bar passes the
    // opposite of allMuted, so the first click mutes both lanes and the second releases both.
    mc.toggleCanvasMute (6);
    mc.refreshGroupBars();
    EXPECT_FALSE (bar->allMuted);
    bar->onMute (! bar->allMuted);
    EXPECT_TRUE (mc.getSession().song().tracks[6].muted);
    EXPECT_TRUE (mc.getSession().song().tracks[7].muted);
    EXPECT_TRUE (mc.getLanePanel().getLane (7)->muteButton.getToggleState());
    EXPECT_TRUE (bar->allMuted);
    bar->onMute (! bar->allMuted);
    EXPECT_TRUE (mc.getLiveEdit()->getMuteSet().empty());
    bar->onSolo (true);
    // The group's solo reaches the live edit as lane indices, one for each of its two lanes.
    EXPECT_EQ (mc.getLiveEdit()->getSoloSet(), (std::set<int>{ 6, 7 }));
    EXPECT_TRUE (bar->anySoloed);

    // Folding hides the lanes and is remembered for the song.
    bar->onFold();
    EXPECT_FALSE (mc.getLanePanel().getLane (6)->isVisible());
    EXPECT_EQ (g.laneHidden[6], 1);
    EXPECT_TRUE (g.groupBars[1]->folded);
    const auto stateFile = ViewState::defaultFile();
    // The key starts with the song's name, so folds and lane scales of different songs can share
    // one file.
    EXPECT_TRUE (stateFile.loadFileAsString().contains ("thirteen|folds")) << stateFile.getFullPathName();

    // Ctrl + wheel zooms the lane heights, stopping at 3.2.
    for (int i = 0; i < 20; ++i)
        g.groupBars[0]->onWheel (1.0, true);
    EXPECT_FLOAT_EQ (mc.view.laneScale, 3.2f);
    EXPECT_TRUE (stateFile.loadFileAsString().contains ("thirteen|scale"));

    // The factor belongs to the song: another song opens at 1.0, this one
    // comes back at 3.2; going down stops at 0.55.
    ASSERT_TRUE (mc.getSongs().load (fixture.writeSong ("other")));
    EXPECT_FLOAT_EQ (mc.view.laneScale, 1.0f);
    for (int i = 0; i < 20; ++i)
        mc.zoomLanes (false);
    EXPECT_FLOAT_EQ (mc.view.laneScale, 0.55f);
    ASSERT_TRUE (mc.getSongs().load (fixture.file));
    EXPECT_FLOAT_EQ (mc.view.laneScale, 3.2f);
    EXPECT_TRUE (g.groupBars[1]->folded) << "and so do its folds";
    bar = g.groupBars[1].get();

    // revealLane unfolds, scrolls just enough and flashes the lane.
    mc.revealLane (7);
    EXPECT_FALSE (g.groupBars[1]->folded);
    auto* lane = mc.getLanePanel().getLane (7);
    EXPECT_TRUE (lane->highlight);
    EXPECT_TRUE (lane->isVisible());
    const auto space = mc.getLayout().laneSpace;
    // A lane's position is relative to the panel, which itself moves when the lanes scroll, so the
    // two are added before comparing with the lane space.
    const auto laneTop = lane->getY() + mc.getLanePanel().getY();
    EXPECT_GE (laneTop, space.getY() - 2);
    EXPECT_LE (laneTop + lane->getHeight(), space.getBottom() + 2);
    // Together with the check above, this holds the lane's lower edge to a few pixels around the
    // bottom of the space. Scrolling the lane to the top or the middle would fail.
    EXPECT_GE (laneTop + lane->getHeight(), space.getBottom() - 6) << "just enough: the lane ends at the bottom";
    const int scrolled = g.scrollY;
    mc.revealLane (7);
    EXPECT_EQ (g.scrollY, scrolled) << "a lane in view does not scroll";
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return ! mc.getLanePanel().getLane (7)->highlight; }, 20000))
        << "the highlight goes after a moment";
}

TEST (TimelineWindow, AFoldStaysOpenWhileTheTakeChangesItAndPreviewOnlyHints)
{
    juce::StringArray names{ "Kick",  "Snare", "Lead", "Hat 2", "Keys",    "Pad",  "Vocal 1",
                             "Vox 2", "Bass",  "Arp",  "Pluck", "Strings", "Brass" };
    TimelineFixture fixture ("ghosts", thirteenTracks (names));
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& g = mc.getGroups();
    g.groupBars[1]->onFold();
    EXPECT_EQ (g.laneHidden[7], 1);

    // A pending take that changes a vocal lane opens the whole group.
    mc.lanesState.takeSong = mc.getSession().song();
    mc.lanesState.takeDiff.tracks.resize (13);
    mc.lanesState.takeDiff.tracks[7].changes.add ("gain -3 dB");
    mc.take.takePending = true;
    mc.rebuildLanes();
    // Lane 6 is unchanged by the take but opens with its neighbour, because a group opens as a
    // whole.
    EXPECT_EQ (g.laneHidden[6], 0);
    EXPECT_EQ (g.laneHidden[7], 0);
    EXPECT_TRUE (g.groupBars[1]->touchedByTake);
    // The stored fold stays set while laneHidden says what is shown now. Keeping the two apart
    // lets the group collapse again later without a new click.
    EXPECT_TRUE (g.groupBars[1]->folded);

    // When the take goes the group collapses again.
    mc.lanesState.takeDiff = {};
    // The diff and the pending flag are both cleared before the folds are worked out again, so
    // that nothing still holds the group open.
    mc.take.takePending = false;
    mc.refreshGroupFolds();
    EXPECT_EQ (g.laneHidden[7], 1);

    // In the take preview M and S only hint.
    mc.lanesState.takeDiff.tracks.resize (13);
    mc.take.takePending = true;
    mc.take.auditioningTake = true;
    mc.rebuildLanes();
    g.groupBars[0]->onMute (true);
    g.groupBars[0]->onSolo (true);
    EXPECT_EQ (mc.getStatus(), "this is the TAKE preview - KEEP to apply it, then edit");
    // Both live sets and the song's own mute flag are checked, since a mute let through could
    // reach either place.
    EXPECT_TRUE (mc.getLiveEdit()->getMuteSet().empty());
    EXPECT_TRUE (mc.getLiveEdit()->getSoloSet().empty());
    EXPECT_FALSE (mc.getSession().song().tracks[0].muted);
}

TEST (TimelineWindow, DeletingABusDropsItsSendsAndShiftsTheLiveSets)
{
    TimelineFixture fixture ("buses", R"({"bpm": 120, "lengthBars": 4,
        "buses": [{"id": "verb", "gainDb": -3}, {"id": "delay", "gainDb": -6}],
        "tracks": [{"name": "Keys", "sends": [{"bus": "verb", "gainDb": -6}, {"bus": "delay", "gainDb": -9}],
                    "notes": [{"start": 0, "pitch": 60}]}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    // Track 0, then bus 0 at index 1 and bus 1 at index 2.
    mc.getLiveEdit()->setMuteSet ({ 0, 2 });
    mc.getLiveEdit()->setSoloSet ({ 1 });
    // The argument counts buses, not lanes, so 0 is "verb", which is index 1 in the mute and solo
    // sets.
    mc.getLanePanel().actions.deleteBus (0);
    const auto& song = mc.getSession().song();
    ASSERT_EQ (song.buses.size(), 1u);
    EXPECT_EQ (song.buses[0].id, "delay");
    // The send to the deleted bus goes with it, so the track does not keep a send to a bus that no
    // longer exists; the send to "delay" stays.
    ASSERT_EQ (song.tracks[0].sends.size(), 1u);
    EXPECT_EQ (song.tracks[0].sends[0].bus, "delay");
    // Index 0 is the track and stays; "delay" moves from 2 to 1. The solo on 1 belonged to the
    // deleted bus and has to vanish, or it would pass to "delay".
    EXPECT_EQ (mc.getLiveEdit()->getMuteSet(), (std::set<int>{ 0, 1 }));
    EXPECT_TRUE (mc.getLiveEdit()->getSoloSet().empty());
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] bus deleted: verb"));
    EXPECT_EQ (mc.getLanePanel().getNumLanes(), 2);
    // The id must be gone from the whole saved text, which covers both the bus entry and the
    // track's send.
    EXPECT_FALSE (fixture.file.loadFileAsString().contains ("\"verb\""));
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().buses.size(), 2u);
}
