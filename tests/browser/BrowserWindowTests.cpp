// The sound browser inside the main component, on a real device (Xvfb and a
// JACK dummy server): the song picker, preset loads and auditions through
// the stand-in tools and scenario tools, sound changes and new tracks, the
// crate audition and the files a drag out of the window offers.
#include "WindowTestSupport.h"
#include "browser/RailSources.h"
#include "browser/SoundMenus.h"
#include "browser/TrackMidi.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

namespace juce
{
// GoogleTest finds PrintTo through the namespace of the printed type, so this must stand in juce;
// a failed comparison then shows the joined texts. BrowserTestSupport.h defines the same function,
// so including it here as well would be a redefinition.
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{" << a.joinIntoString (" | ") << "}";
}
} // namespace juce

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{

// The tests address these tracks by index: 0 drums, 1 pad, 2 bass. The bass has no notes on
// purpose, which makes it the track that a MIDI drag-out must refuse.
const char* songText = R"({"bpm": 120, "lengthBars": 8, "tracks": [
    {"name": "drums", "source": {"kind": "faust", "id": "kick_808"}, "notes": [{"start": 0, "len": 1, "pitch": 36}]},
    {"name": "pad", "source": {"kind": "faust", "id": "pad_warm"}, "notes": [{"start": 0, "len": 4, "pitch": 60}]},
    {"name": "bass", "source": {"kind": "faust", "id": "rhodes"}, "notes": []}]})";

// A project root holding the song, the tools and the sound library. Make it before the
// MainComponent, so that the variable and the files are in place when the window starts.
struct Fixture : FixtureRoot
{
    // Declared before file, because members are initialised in this order.
    ScopedEnv songVariable{ "VEXADAW_SONG", "hand" };
    // The initialiser builds the whole project on disk and hands back the song file. It may use
    // root and song() because the base class is constructed before any member.
    juce::File file = [this]
    {
        auto f = song ("hand");
        f.replaceWithText (songText);
        auto tools = root.getChildFile ("tools");
        tools.createDirectory();
        // The tools are copied into the fixture's own root, so scenario() can overwrite one
        // without touching the source folder.
        for (auto* name : { "presets_standin.py", "preset_probe.py", "tal_presets.py", "odin_presets.py",
                            "surge_presets.py", "surgefx_presets.py" })
            juce::File (VEXADAW_TOOLS_DIR).getChildFile (name).copyFileTo (tools.getChildFile (name));
        // One instrument and one effect preset: the first replaces a track's source, the second
        // lands in its fx list. BrowserViews also relies on there being exactly two entries.
        root.getChildFile ("library.json")
            .replaceWithText (R"({"vst_presets": [{"plugin": "Surge XT", "name": "Dark Pad", "category": "Pads"},
                {"plugin": "Surge XT Effects", "name": "Big Hall", "category": "FX"}]})");
        return f;
    }();

    /** Replaces a tool with a scenario script. */
    void scenario (const juce::String& tool, const juce::String& python) const
    {
        // The whole tool is replaced, and the import line is put in front, so the scenario text
        // can use sys, os and time directly. A later call for the same tool replaces the earlier
        // scenario.
        root.getChildFile ("tools").getChildFile (tool).replaceWithText ("import sys, os, time\n" + python);
    }
};

// The long default leaves room for a Python process to start and answer.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    // The test:: prefix is needed: an unqualified call would find this function and recurse.
    return test::waitFor (condition, timeoutMs);
}

// This looks through the log as it stands, so a line left by an earlier step also counts. A test
// that provokes the same message twice needs another sign that the second run has ended.
bool chatHas (MainComponent& mc, const juce::String& line)
{
    return mc.getChatLog().contains (line);
}

} // namespace

//==============================================================================
// The song picker

TEST (SongPickerList, OrderFilterAndSelection)
{
    FixtureRoot fx;
    const juce::int64 t0 = 1700000000000;
    for (auto* name : { "beta", "Alpha", "_draft", ".hidden", "gamma", "_prop_take1", "mix.report", "x.refs" })
        fx.song (name).replaceWithText ("{}");
    SongPicker picker (fx.root.getChildFile ("songs"), "gamma");
    picker.setBounds (0, 0, 800, 600);
    // The written files would all have nearly the same age, so the times are set by hand, in
    // milliseconds: gamma gets t0 - 2000. The map lookup throws for an unknown name, so the test
    // also fails here if a take, report or refs file is listed.
    for (auto& s : picker.getSongs())
    {
        const std::map<juce::String, juce::int64> ages{
            { "beta", 1 }, { "Alpha", 3 }, { "_draft", 9 }, { ".hidden", 8 }, { "gamma", 2 }
        };
        s.time = t0 - ages.at (s.name) * 1000;
    }
    struct Case
    {
        bool newest;
        const char* filter;
        juce::StringArray shown;
        const char* selected;
    };
    // The cases run in order on one picker. By name, the entries starting with a dot or an
    // underscore come after the plain ones. The filter "  A " is trimmed and matches inside names
    // ignoring case, which leaves out only .hidden; clearing it brings the selection back to the
    // current song.
    const Case cases[] = {
        { true, "", { "beta", "gamma", "Alpha", ".hidden", "_draft" }, "gamma" },
        { false, "", { "Alpha", "beta", "gamma", ".hidden", "_draft" }, "gamma" },
        { false, "  A ", { "Alpha", "beta", "gamma", "_draft" }, "Alpha" }, // typing selects the first match
        { true, "zzz", {}, "" },
        { true, "", { "beta", "gamma", "Alpha", ".hidden", "_draft" }, "gamma" }, // cleared: current
    };
    for (const auto& c : cases)
    {
        picker.setNewestFirst (c.newest);
        picker.setFilter (c.filter);
        EXPECT_EQ (picker.getShownNames(), c.shown) << c.filter;
        const int row = picker.getSelectedRow();
        // A selected row of -1 is compared as an empty name, which is what the "zzz" case expects.
        EXPECT_EQ (row >= 0 ? picker.getShownNames()[row] : juce::String(), c.selected) << c.filter;
    }
    for (auto* never : { "_prop_take1", "mix.report", "x.refs" })
        EXPECT_FALSE (picker.getShownNames().contains (never)) << never;

    juce::String opened;
    int closed = 0;
    picker.onOpen = [&] (const juce::String& n) { opened = n; };
    picker.onClose = [&] { ++closed; };
    // The last case left newest-first order with gamma at row 1, so one step down reaches Alpha at
    // row 2.
    picker.setFilter ("");
    EXPECT_TRUE (picker.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (picker.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (opened, "Alpha") << "down from the current song, then Return";
    // Ten steps are more than the five rows, so the selection has to stop at index 4 and must not
    // wrap round.
    for (int i = 0; i < 10; ++i)
        picker.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (picker.getSelectedRow(), 4) << "kept at the last row";
    // A letter is reported as not handled, so that it can still reach whatever takes the typed
    // text.
    EXPECT_FALSE (picker.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (picker.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
}

TEST (SongPickerAges, MinutesHoursDaysAndDates)
{
    // JUCE counts months from 0, so 11 is December. A fixed local time keeps the expected date
    // independent of the day the test runs.
    const juce::int64 now = juce::Time (2026, 11, 14, 12, 0).toMilliseconds(); // 14 Dec 2026, local
    const juce::int64 minute = 60000, hour = 60 * minute, day = 24 * hour;
    struct Case
    {
        juce::int64 ago;
        const char* text;
    };
    // Values are cut, not rounded: one second less than a day is "23h". The 89 seconds show that
    // "now" lasts beyond the first full minute.
    const Case cases[] = {
        { 89 * 1000, "now" },  { 45 * minute, "45m" }, { 59 * minute, "59m" }, { 5 * hour, "5h" },
        { day - 1000, "23h" }, { 3 * day, "3d" },      { 29 * day, "29d" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SongPicker::ageText (now - c.ago, now), c.text) << c.ago;
    // From 14 December, 40 days back is 4 November: 14 days lead to 30 November and 26 more to the
    // 4th. At this age a date replaces the day count.
    EXPECT_EQ (SongPicker::ageText (now - 40 * day, now), "04 Nov");
    // A time of 0 gives no text at all, not a date in 1970.
    EXPECT_EQ (SongPicker::ageText (0, now), "");
}

TEST (SongPickerCard, SizedForFourToSixteenRowsAndItsMarginKeepsItOpen)
{
    FixtureRoot fx;
    fx.song ("only").replaceWithText ("{}");
    {
        SongPicker picker (fx.root.getChildFile ("songs"), "only");
        picker.setBounds (0, 0, 1200, 800);
        picker.setAnchor ({ 300, 10, 150, 24 });
        // The anchor ends at y = 10 + 24 = 34 and the card starts 4 px below it, at 38. One song
        // still gets the minimum of four rows: 24 * 4 + 56 = 152 px.
        EXPECT_EQ (picker.getCard(), juce::Rectangle<int> (300, 38, 340, 24 * 4 + 56));
        int closed = 0;
        picker.onClose = [&] { ++closed; };
        juce::Image image (juce::Image::ARGB, 1200, 800, true);
        juce::Graphics g (image);
        picker.paintEntireComponent (g, true); // paint settles the card on the children
        // Builds a plain single press with the same point as position and press position, and
        // hands it straight to the picker without going through the desktop.
        auto press = [&] (int x, int y)
        {
            const auto t = juce::Time::getCurrentTime();
            const juce::Point<float> p ((float)x, (float)y);
            picker.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0,
                                                0, &picker, &picker, t, p, t, 1, false));
        };
        // The card's left edge is x = 300, so 303 lies inside it and must not close the picker,
        // while 299 is just outside and must.
        press (303, 41); // inside the 8 px margin
        EXPECT_EQ (closed, 0);
        press (299, 41);
        EXPECT_EQ (closed, 1);
    }
    for (int i = 0; i < 40; ++i)
        fx.song ("song_" + juce::String (i)).replaceWithText ("{}");
    SongPicker picker (fx.root.getChildFile ("songs"), "song_3");
    picker.setBounds (0, 0, 1200, 800);
    picker.setAnchor ({ 1000, 10, 150, 24 });
    // With 41 songs the height stops at 16 rows. Placed at the anchor's x of 1000 the card would
    // end at 1340, so it moves left to 1200 - 8 - 340 = 852.
    EXPECT_EQ (picker.getCard(), juce::Rectangle<int> (852, 38, 340, 24 * 16 + 56)) << "16 rows, kept on screen";
    picker.setBounds (0, 0, 1200, 300);
    EXPECT_EQ (picker.getCard().getBottom(), 292) << "a short window cuts the card 8 px above its bottom";
    picker.setBounds (0, 0, 1200, 800);
    juce::Image image (juce::Image::ARGB, 1200, 800, true);
    juce::Graphics g (image);
    picker.paintEntireComponent (g, true);
    const auto png = juce::File (VEXADAW_GALLERY).getChildFile ("browser/song_picker.png");
    png.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream continues at the end of an existing file, so an old picture has to
    // go first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The box is a combo box whose popup call is diverted to the callback. An item is added so that an
// empty list can't be the reason for the missing popup.
TEST (SongPickBoxOpens, ThePickerInsteadOfAList)
{
    SongPickBox box;
    box.addItem ("song", 1);
    int opened = 0;
    box.onOpenPicker = [&] { ++opened; };
    box.showPopup();
    EXPECT_EQ (opened, 1);
    EXPECT_FALSE (box.isPopupActive());
}

//==============================================================================
// Presets through the stand-in and scenario tools

TEST (BrowserPresets, LoadAppliesToTheTrackAndASecondLoadIsRefused)
{
    Fixture fx;
    // The tool waits until a file named like itself plus ".go" appears. This holds the first load
    // open for as long as the test needs, with no dependence on timing.
    fx.scenario ("surge_presets.py", "while not os.path.exists(sys.argv[0] + '.go'): time.sleep(0.02)\n"
                                     "print('{\"preset\": \"\", \"params\": {\"gain\": 0.25}}')\n");
    MainComponent mc;
    const auto go = fx.root.getChildFile ("tools/surge_presets.py.go");
    mc.applyPresetToTrack (1, "Surge XT", "Dark Pad");
    EXPECT_EQ (mc.getStatus(), "loading 'Dark Pad'...");
    // The first tool is still waiting here, so this request meets a running job. It must be
    // refused, not queued: track 2 keeps its source even after the first load ends.
    mc.applyPresetToTrack (2, "Surge XT", "Other");
    EXPECT_EQ (mc.getStatus(), "still loading the previous preset...");
    go.create();
    ASSERT_TRUE (waitFor ([&] { return mc.getStatus().contains ("now plays"); }));
    EXPECT_EQ (mc.getStatus(), "pad now plays 'Dark Pad' - hit space");
    const auto& pad = mc.getSession().song().tracks[1];
    EXPECT_EQ (pad.source.kind, "vst3");
    EXPECT_EQ (pad.source.id, "Surge XT");
    // 0.25 has an exact binary form, so the float can be compared with EXPECT_EQ.
    EXPECT_EQ (pad.source.params.at ("gain"), 0.25f);
    EXPECT_EQ (mc.getSession().song().tracks[2].source.id, "rhodes") << "the refused load changed nothing";
    EXPECT_TRUE (chatHas (mc, "[ui] pad <- preset 'Dark Pad' (Surge XT)"));
    // The song is read back from disk into a separate object, because the checks above would pass
    // even if the change had stayed in memory.
    Song saved;
    ASSERT_TRUE (parseSong (fx.file, saved));
    EXPECT_EQ (saved.tracks[1].source.id, "Surge XT") << "saved";
}

TEST (BrowserPresets, ResultForADeletedTrackIsDropped)
{
    Fixture fx;
    fx.scenario ("surge_presets.py", "while not os.path.exists(sys.argv[0] + '.go'): time.sleep(0.02)\n"
                                     "print('{\"preset\": \"\", \"params\": {}}')\n");
    MainComponent mc;
    mc.applyPresetToTrack (1, "Surge XT", "Dark Pad");
    auto& tracks = mc.getSession().song().tracks;
    // The erase happens while the tool still waits, so the answer comes back to a song in which
    // its index 1 means another track.
    tracks.erase (tracks.begin() + 1); // the pad goes; the bass moves to index 1
    fx.root.getChildFile ("tools/surge_presets.py.go").create();
    // A dropped result sets no success status to wait for; the job pointer going back to null
    // marks the end.
    ASSERT_TRUE (waitFor ([&] { return mc.browser.presetJob == nullptr; }));
    EXPECT_EQ (tracks[1].name, "bass");
    EXPECT_EQ (tracks[1].source.id, "rhodes") << "the bass must not get the pad's preset";
    EXPECT_FALSE (mc.getStatus().contains ("now plays"));
}

TEST (BrowserPresets, ScenarioToolsFailCleanly)
{
    Fixture fx;
    MainComponent mc;
    // A copy, not a reference, so that the last check compares with the id from before the
    // failures.
    const auto before = mc.getSession().song().tracks[1].source.id;

    // This tool exits normally but prints no JSON, so success of the process alone must not count
    // as an answer.
    fx.scenario ("surge_presets.py", "print('loading, no answer')\n");
    mc.applyPresetToTrack (1, "Surge XT", "Dark Pad");
    ASSERT_TRUE (waitFor ([&] { return chatHas (mc, "[error] preset load failed: Dark Pad"); }));

    fx.scenario ("surge_presets.py", "sys.exit(3)\n");
    mc.applyPresetToTrack (1, "Surge XT", "Dark Pad");
    // The chat line of the first failure is already in the log and would end the wait at once, so
    // this waits for the job itself.
    ASSERT_TRUE (waitFor ([&] { return mc.browser.presetJob == nullptr; }));

    // An interpreter that cannot run: the tool never starts.
    auto venv = fx.root.getChildFile (".venv/bin/python");
    venv.getParentDirectory().createDirectory();
    // A plain text file stands where the project's own Python interpreter is looked for, so
    // starting the process fails.
    venv.replaceWithText ("not a program");
    mc.applyPresetToTrack (1, "Surge XT", "Dark Pad");
    // No wait is needed: the failed start is logged before applyPresetToTrack returns.
    EXPECT_TRUE (chatHas (mc, "[error] preset tool failed to start"));
    venv.deleteFile();

    EXPECT_EQ (mc.getSession().song().tracks[1].source.id, before) << "the song is unchanged in every case";
}

TEST (BrowserPresets, EffectPresetAndNewPresetTrack)
{
    Fixture fx;
    MainComponent mc;
    mc.applyPresetToTrack (0, "Surge XT Effects", "Big Hall");
    ASSERT_TRUE (waitFor ([&] { return mc.getStatus().contains ("now plays"); }));
    ASSERT_EQ (mc.getSession().song().tracks[0].fx.size(), 1u);
    // The effect is added to the track's fx list with "vst3:" before the plug-in name, whereas an
    // instrument source keeps kind and id apart.
    EXPECT_EQ (mc.getSession().song().tracks[0].fx[0].id, "vst3:Surge XT Effects");

    // The flag is set directly, without recording a take. While it is set, adding a track must be
    // refused and the track count must stay at 3.
    mc.take.takePending = true;
    mc.addPresetTrack ("Surge XT", "Dark Pad");
    EXPECT_EQ (mc.getStatus(), "resolve the pending take first (KEEP/PASS)");
    EXPECT_EQ (mc.getSession().song().tracks.size(), 3u);
    mc.take.takePending = false;

    mc.addPresetTrack ("Surge XT", "Dark Pad with a really long name");
    ASSERT_EQ (mc.getSession().song().tracks.size(), 4u);
    // The track name is cut to 24 characters, while the load still uses the full preset name, as
    // the error line below shows.
    EXPECT_EQ (mc.getSession().song().tracks[3].name, "Dark Pad with a really l");
    // The new track exists and is the primary one right after the call, before the tool has
    // answered.
    EXPECT_EQ (mc.hand.primaryTrack, 3);
    // The stand-in knows no such preset: the track stays, the load reports.
    ASSERT_TRUE (
        waitFor ([&] { return chatHas (mc, "[error] preset load failed: Dark Pad with a really long name"); }));
}

TEST (BrowserPresets, ProbePlaysItsLastLineOrReportsAFailure)
{
    Fixture fx;
    MainComponent mc;
    mc.auditionPreset ("Surge XT", "Dark Pad");
    EXPECT_EQ (mc.getStatus(), "auditioning 'Dark Pad'...");
    ASSERT_TRUE (waitFor ([&] { return mc.getStatus().startsWith ("hearing"); }));
    EXPECT_EQ (mc.getStatus(), "hearing 'Dark Pad' - double-click to keep it");
    ASSERT_NE (mc.getAuditionPlayer(), nullptr);
    // Without an audio device the position would never advance, so the playing checks run only
    // when one is open.
    if (mc.getDeviceManager().getCurrentAudioDevice() != nullptr)
    {
        EXPECT_TRUE (mc.getAuditionPlayer()->isPlaying());
        EXPECT_TRUE (waitFor ([&] { return mc.getAuditionPlayer()->getPosition() > 0.1; }))
            << "the device plays the preview";
    }

    // The probe succeeds but names a file that does not exist, so the path has to be checked
    // before anything plays.
    fx.scenario ("preset_probe.py", "print('/no/such/file.wav')\n");
    mc.auditionPreset ("Surge XT", "Dark Pad");
    ASSERT_TRUE (waitFor ([&] { return chatHas (mc, "[error] audition failed"); }));
}

//==============================================================================
// Sources, new tracks, the crate and drag-out

TEST (BrowserTracks, RailTracksSourcesAndThePendingTake)
{
    Fixture fx;
    MainComponent mc;
    mc.addTrackFromRail ("INSTRUMENTS", "kick_808", 13.7);
    // This refers to the vector itself, so it stays usable while tracks are added; a reference to
    // a single track might not.
    auto& tracks = mc.getSession().song().tracks;
    ASSERT_EQ (tracks.size(), 4u);
    EXPECT_EQ (tracks[3].name, "kick_808");
    EXPECT_EQ (tracks[3].gainDb, -6.0);
    // The drop position goes down to the start of its four-beat bar: 13.7 lies between 12 and 16,
    // so the seed note starts at beat 12.
    EXPECT_EQ (tracks[3].notes.at (0).start, 12.0);
    EXPECT_EQ (mc.hand.primaryTrack, 3);
    EXPECT_TRUE (chatHas (mc, "[ui] new track: kick_808 (from the rail)"));

    mc.assignSource (1, "KITS", "tape_kit");
    EXPECT_EQ (tracks[1].source.kind, "sample");
    EXPECT_TRUE (chatHas (mc, "[ui] pad source -> tape_kit"));
    // The song has no track 9, and the call must neither fail nor add one.
    mc.assignSource (9, "KITS", "x");
    EXPECT_EQ (tracks.size(), 4u);

    mc.take.takePending = true;
    for (auto add :
         std::initializer_list<std::function<void()>>{ [&] { mc.addTrackFromRail ("KITS", "tape_kit", 0.0); },
                                                       [&] { mc.addMenuTrack (makeDexedTrack()); } })
    {
        // The status is cleared before each call, or the message of the first refusal would also
        // satisfy the check for the second.
        mc.setStatus ({});
        add();
        EXPECT_EQ (mc.getStatus(), "resolve the pending take first (KEEP/PASS)");
        EXPECT_EQ (tracks.size(), 4u);
    }
    mc.take.takePending = false;
    mc.addMenuTrack (makeAudioTrack());
    ASSERT_EQ (tracks.size(), 5u);
    EXPECT_TRUE (tracks[4].notes.empty()) << "an audio track gets no seed note";
    mc.addMenuTrack (makeFaustTrack ("rhodes"));
    EXPECT_TRUE (tracks[5].notes.empty()) << "no stray C4 the user did not write";
}

TEST (BrowserCrate, AuditionLoopsTheCrateFileUntilStop)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate/groove_97.json");
    crate.getParentDirectory().createDirectory();
    crate.replaceWithText (R"({"bpm": 97.6, "key": "A minor", "lengthBars": 2,
        "tracks": [{"name": "k", "source": {"kind": "faust", "id": "kick_808"}, "notes": [{"start": 0, "pitch": 36}]}]})");
    fx.root.getChildFile ("songs/crate/broken.json").replaceWithText ("{ nope");
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr, "no audio device");

    // The broken file is tried first, while no audition runs, so the flag staying false shows that
    // nothing was started.
    mc.auditionCrate (fx.root.getChildFile ("songs/crate/broken.json"));
    EXPECT_FALSE (mc.hand.loopAudition) << "a crate file that is no song does nothing";

    mc.auditionCrate (crate);
    EXPECT_TRUE (mc.hand.loopAudition);
    EXPECT_EQ (mc.getStatus(), "auditioning crate: groove_97 - stop brings the song back");
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Stop");
    // Fetched after auditionCrate, since the crate loop plays in an edit of its own. Don't keep
    // this reference past stop(), which brings the song back.
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_TRUE (transport.isLooping());
    // Two bars of four beats are 8 beats; at 97.6 bpm they last 8 * 60 / 97.6, about 4.918
    // seconds.
    EXPECT_NEAR (transport.getLoopRange().getEnd(), 8 * 60.0 / 97.6, 1e-4);
    // The loop has one track and the song has three, so the count tells which edit is loaded.
    EXPECT_EQ (mc.getLiveEdit()->getEdit()->getAudioTracks().size(), 1) << "the loop's edit plays";

    mc.getTransport().stop();
    EXPECT_FALSE (mc.hand.loopAudition);
    EXPECT_EQ (mc.getStatus(), "back to hand");
}

TEST (BrowserDragOut, CrateFilesAndTrackMidi)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate/groove_97.json");
    crate.getParentDirectory().createDirectory();
    crate.replaceWithText ("{}");
    MainComponent mc;
    mc.getSession().song().tracks[0].name = "Lead Synth #2";

    juce::StringArray files;
    // Starts as true, so the later check proves that the call itself cleared it.
    bool canMove = true;
    EXPECT_TRUE (mc.dragOutFiles ("CRATE\ngroove_97", files, canMove));
    EXPECT_EQ (files, juce::StringArray (crate.getFullPathName()));
    EXPECT_FALSE (canMove);

    files.clear();
    // A song named hand does exist one folder above the crate, so this is refused for its path and
    // not because nothing is there.
    EXPECT_FALSE (mc.dragOutFiles ("CRATE\n../hand", files, canMove)) << "only files of the crate";
    EXPECT_FALSE (mc.dragOutFiles ("CRATE\nmissing", files, canMove));
    EXPECT_FALSE (mc.dragOutFiles ("CTX\ntrack\nbass", files, canMove)) << "a track without notes";
    EXPECT_FALSE (mc.dragOutFiles ("INSTRUMENTS\nkick_808", files, canMove));
    EXPECT_TRUE (files.isEmpty());

    EXPECT_TRUE (mc.dragOutFiles ("CTX\ntrack\nLead Synth #2", files, canMove));
    ASSERT_EQ (files.size(), 1);
    const juce::File midi (files[0]);
    // The space and the # are dropped from the track name to form the file name.
    EXPECT_EQ (midi.getFileName(), "LeadSynth2.mid");
    EXPECT_EQ (midi.getParentDirectory(), dragOutFolder());
    // A standard MIDI file with one empty track takes 14 bytes for the header chunk and 8 for the
    // track header, so more than 22 bytes means the track has content.
    EXPECT_GT (midi.getSize(), 22);
    midi.deleteFile();
}

TEST (BrowserLoopCards, CardsAuditionKeepAndDismiss)
{
    Fixture fx;
    fx.song ("loop_a").replaceWithText (R"({"bpm": 120, "lengthBars": 1,
        "tracks": [{"name": "k", "source": {"kind": "faust", "id": "kick_808"}, "notes": [{"start": 0, "pitch": 36}]}]})");
    MainComponent mc;
    // The second name has no file. It still gets a card, and the fault shows only when that card
    // is auditioned.
    mc.setLoopCards ({ "loop_a", "loop_missing" }, "dusty breakbeat");
    EXPECT_TRUE (chatHas (mc, "[ui] loop lab: 2 variations ready - click to audition, '-> Song' to place"));
    juce::StringArray texts;
    for (auto* b : mc.getLoopCards())
        texts.add (b->getButtonText());
    EXPECT_EQ (texts, juce::StringArray ({ "Loop 1  >", "Loop 2  >", "-> Song", "Keep", "X" }));

    // triggerClick posts a message instead of acting at once. Keep is clicked before "-> Song", so
    // once the second message has been handled the first has been too, and one wait covers both.
    mc.getLoopCards()[3]->triggerClick();
    mc.getLoopCards()[2]->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return chatHas (mc, "[ui] audition a loop first, then place it"); }));
    EXPECT_TRUE (chatHas (mc, "[ui] audition a loop first, then Keep it")) << "Keep without an audition only logs";
    EXPECT_FALSE (fx.root.getChildFile ("songs/crate").exists());
    EXPECT_EQ (mc.getSession().song().tracks.size(), 3u);

    mc.auditionLoop (1);
    EXPECT_TRUE (chatHas (mc, "[ui] bad loop file"));
    mc.auditionLoop (0);
    if (mc.getLiveEdit()->getEdit() != nullptr)
    {
        EXPECT_EQ (mc.getStatus(), "auditioning loop 1 (looping)");
        EXPECT_TRUE (mc.getLoopCards()[0]->getToggleState());
        EXPECT_FALSE (mc.getLoopCards()[1]->getToggleState());
        mc.getLoopCards()[3]->triggerClick();
        // Now a loop is being auditioned, so the same Keep button writes a crate file. The click
        // is again delivered later, hence the wait.
        ASSERT_TRUE (waitFor ([&] { return crateFiles (fx.root).size() == 1; }));
        // The name comes from the prompt given to setLoopCards, with the space turned into an
        // underscore and a suffix after the dash.
        EXPECT_TRUE (crateFiles (fx.root)[0].getFileName().startsWith ("dusty_breakbeat-"));
        EXPECT_TRUE (mc.getBrowserRail().getRows().back().id.startsWith ("dusty_breakbeat-")) << "the rail lists it";
        mc.getTransport().stop();
        EXPECT_FALSE (mc.getLoopCards()[0]->getToggleState()) << "stop clears the active card";
    }
    // X is the fifth button, after two loops, "-> Song" and Keep; it removes the whole strip.
    mc.getLoopCards()[4]->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getLoopCards().isEmpty(); }));
}

TEST (BrowserViews, FilesAndSoundsShowOneRailAtATime)
{
    Fixture fx;
    fx.root.getChildFile ("kits/tape_kit").createDirectory();
    MainComponent mc;
    // The size is set before anything is shown, because the rail's width and the pictures depend
    // on the layout.
    mc.setSize (1400, 820);
    auto shot = [&] (const char* name)
    {
        juce::Image image (juce::Image::ARGB, mc.getWidth(), mc.getHeight(), true);
        juce::Graphics g (image);
        mc.paintEntireComponent (g, true);
        const auto png = juce::File (VEXADAW_GALLERY).getChildFile (juce::String ("browser/") + name + ".png");
        png.getParentDirectory().createDirectory();
        png.deleteFile();
        juce::FileOutputStream out (png);
        juce::PNGImageFormat().writeImageToStream (image, out);
    };
    EXPECT_FALSE (mc.getBrowserRail().isVisible()) << "hidden at start";
    mc.setFilesShown (true);
    EXPECT_TRUE (mc.getBrowserRail().isVisible());
    EXPECT_GT (mc.getBrowserRail().getWidth(), 100);
    // With no filter the kits stay folded, so the last row is the KITS header; the check reads its
    // section, not an entry.
    EXPECT_EQ (mc.getBrowserRail().getRows().back().section, "KITS") << "the fixture's kit folder is listed";
    shot ("window_files");

    mc.setSoundsShown (true);
    EXPECT_FALSE (mc.getBrowserRail().isVisible()) << "the presets replace the files";
    EXPECT_TRUE (mc.getPresetBrowser().isVisible());
    EXPECT_EQ (mc.getPresetBrowser().getEntries().size(), 2u) << "library.json is loaded when shown";
    shot ("window_sounds");
    mc.setSoundsShown (false);
    EXPECT_FALSE (mc.getPresetBrowser().isVisible());
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's message handling must exist while any component or timer does, so this object has to
    // outlive every test. That is why the program has its own main.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
