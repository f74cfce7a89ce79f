// The snapshot harness's building blocks without the program: which scene
// the environment chooses, the shot list and probe values, the shot writer,
// paint statistics, the accessibility census, face shots and the sample
// content the views stage.
#include "LookTestEnvironment.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "selftest/Census.h"
#include "selftest/FaceShots.h"
#include "selftest/PaintTiming.h"
#include "selftest/ProbeLines.h"
#include "selftest/ShotList.h"
#include "selftest/ShotWriter.h"
#include "selftest/SnapHooks.h"
#include "selftest/StagedContent.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace vexadaw;
using namespace vexadaw::selftest;

namespace
{
// The lookup owns its copy of the map, so it stays valid after the call. It keeps a variable that
// is absent (nullopt) apart from one that is set but empty, and the cases below rely on that
// difference.
EnvironmentLookup fakeEnvironment (std::map<std::string, juce::String> vars)
{
    return [vars] (const char* name) -> std::optional<juce::String>
    {
        if (auto it = vars.find (name); it != vars.end())
            return it->second;
        return std::nullopt;
    };
}

struct TempFolder
{
    // createTempFile only picks a free path; the constructor makes the folder, and the destructor
    // removes it with its content.
    juce::File dir = juce::File::createTempFile ("snap-tests");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};
} // namespace

//==============================================================================
TEST (SnapHooks, TheFirstPresentVariableOfTheTableWinsWithItsDelayAndClamp)
{
    // Several cases set more than one variable to pin the order of preference: errors comes before
    // bay, the hotplug hold before errors and the census, and the ghost resize before the paint
    // timing. An empty value still counts as present, and with no variable the suite runs.
    struct Case
    {
        std::map<std::string, juce::String> vars;
        Hook hook;
        // The number is the variable's value after clamping, 0 for hooks without one. The hold is
        // read in seconds and kept from 2 to 120: "30" gives 30000 ms, "soon" reads as 0 and
        // becomes 2000, and a value too long for an integer ends at 120000 instead of wrapping.
        // The hold's delay equals its number. The play bench keeps 5 to 120 and the paint timing 5
        // to 500.
        int delayMs, number;
    } cases[] = {
        { {}, Hook::suite, 1800, 0 },
        { { { "VEXADAW_SNAP_BAY", "1" }, { "VEXADAW_SNAP_ERRORS", "1" } }, Hook::errors, 700, 0 },
        { { { "VEXADAW_SNAP_ERRORS", "" } }, Hook::errors, 700, 0 },
        { { { "VEXADAW_A11Y_CENSUS", "1" } }, Hook::census, 900, 0 },
        { { { "VEXADAW_HOTPLUG_E2E", "30" }, { "VEXADAW_SNAP_ERRORS", "1" }, { "VEXADAW_A11Y_CENSUS", "1" } },
          Hook::hotplugHold,
          30000,
          30000 },
        { { { "VEXADAW_HOTPLUG_E2E", "2" } }, Hook::hotplugHold, 2000, 2000 },
        { { { "VEXADAW_HOTPLUG_E2E", "500" } }, Hook::hotplugHold, 120000, 120000 },
        { { { "VEXADAW_HOTPLUG_E2E", "soon" } }, Hook::hotplugHold, 2000, 2000 },
        { { { "VEXADAW_HOTPLUG_E2E", "99999999999999999999" } }, Hook::hotplugHold, 120000, 120000 },
        { { { "VEXADAW_SNAP_PLAYBENCH", "" } }, Hook::playBench, 2500, 5 },
        { { { "VEXADAW_SNAP_PLAYBENCH", "300" } }, Hook::playBench, 2500, 120 },
        { { { "VEXADAW_PERF_PAINT", "3" } }, Hook::perfPaint, 2500, 5 },
        { { { "VEXADAW_PERF_PAINT", "1000" } }, Hook::perfPaint, 2500, 500 },
        { { { "VEXADAW_PERF_PAINT", "20x" } }, Hook::perfPaint, 2500, 20 },
        { { { "VEXADAW_PERF_PAINT", "1" }, { "VEXADAW_SNAP_GHOSTRESIZE", "1" } }, Hook::ghostResize, 1500, 0 },
    };
    for (const auto& c : cases)
    {
        const auto choice = chooseHook (fakeEnvironment (c.vars));
        // Compared as integers, so that a failure prints a plain number; the variable's name tells
        // which case it was.
        EXPECT_EQ ((int)choice.hook, (int)c.hook) << choice.variable;
        EXPECT_EQ (choice.delayMs, c.delayMs) << choice.variable;
        EXPECT_EQ (choice.number, c.number) << choice.variable;
    }
}

TEST (SnapHooks, StageIntervalAndLeadingIntegers)
{
    // Without the variable the interval is 200. A given value is clamped to 60 to 3000, so "fast",
    // which reads as 0, ends at 60 and not at the default.
    EXPECT_EQ (stageIntervalMs (std::nullopt), 200);
    EXPECT_EQ (stageIntervalMs (juce::String ("10")), 60);
    EXPECT_EQ (stageIntervalMs (juce::String ("9999")), 3000);
    EXPECT_EQ (stageIntervalMs (juce::String ("fast")), 60);

    // Reading stops at the first character that is not a digit, so "42ms" is 42. A minus sign is
    // accepted, but a leading blank is not skipped and gives 0, as does empty text.
    EXPECT_EQ (leadingInteger ("42ms"), 42);
    EXPECT_EQ (leadingInteger ("-7"), -7);
    EXPECT_EQ (leadingInteger (" 7"), 0);
    EXPECT_EQ (leadingInteger (""), 0);
}

//==============================================================================
TEST (ShotList, OnlySelectsOneShotByItsExactName)
{
    // Comparing the arrays checks the order as well as the names, so a shot added to or moved
    // within the table has to be changed here too.
    const juce::StringArray tableOrder{ "main.png",  "agent_mode.png", "morph_out.png", "live.png", "mix.png",
                                        "score.png", "roll.png",       "history.png",   "rack.png", "rack_master.png",
                                        "tune.png",  "sounds.png",     "bay.png" };
    juce::StringArray all;
    for (const auto& s : shotsToTake ({}))
        all.add (s.file);
    EXPECT_EQ (all, tableOrder);

    struct Case
    {
        // The name given has no extension and need not equal the file's stem: "rackmaster" selects
        // rack_master.png. The match is exact, so "rack" does not bring rackmaster along, and
        // "Main" finds nothing.
        const char* only;
        const char* file; // nullptr: no shot at all
    } cases[] = { { "rackmaster", "rack_master.png" },
                  { "rack", "rack.png" },
                  { "main", "main.png" },
                  { "Main", nullptr },
                  { "main.png", nullptr } };
    for (auto c : cases)
    {
        const auto chosen = shotsToTake (c.only);
        if (c.file == nullptr)
            EXPECT_TRUE (chosen.empty()) << c.only;
        else
        {
            // An ASSERT, because the next line reads element 0.
            ASSERT_EQ (chosen.size(), 1u) << c.only;
            EXPECT_EQ (chosen[0].file, c.file);
        }
    }
    // A shot whose view is not among the known names would have no scene to stage, so the two
    // tables are held together here.
    for (const auto& s : shotsToTake ({}))
        EXPECT_TRUE (viewNames().contains (s.view)) << s.view;
}

TEST (ShotList, ProbeValuesWithTheWrongItemCountAreIgnored)
{
    // The four numbers are two opposite corners: 100,50 and 300,200 give a rectangle at 100,50
    // that is 200 wide and 150 high. The corners may come in either order.
    const auto forward = marqueeFromValue ("100,50,300,200");
    const auto backward = marqueeFromValue ("300,200,100,50");
    ASSERT_TRUE (forward && backward);
    EXPECT_EQ (*forward, juce::Rectangle<int> (100, 50, 200, 150));
    EXPECT_EQ (*backward, *forward);
    // Here only the x values are swapped, which shows that the two axes are sorted separately.
    EXPECT_EQ (*marqueeFromValue ("300,50,100,200"), *forward);

    // Both too few and too many items give no value at all, instead of a rectangle made from the
    // first four.
    EXPECT_FALSE (marqueeFromValue ("1,2,3"));
    EXPECT_FALSE (marqueeFromValue ("1,2,3,4,5"));
    EXPECT_FALSE (numberList ("", 2));
    // A blank after the comma and a decimal fraction are accepted.
    ASSERT_TRUE (numberList ("8, 42.5", 2));
    EXPECT_DOUBLE_EQ ((*numberList ("8, 42.5", 2))[1], 42.5);
}

//==============================================================================
TEST (ShotWriter, AShotReplacesAnOlderFileWholeAndNamesItsSize)
{
    TempFolder folder;
    // The old content is no PNG, so an image that loads afterwards can only come from the new
    // shot.
    auto old = folder.dir.getChildFile ("main.png");
    old.replaceWithText ("not a picture");

    juce::Component c;
    c.setSize (64, 40);
    const auto line = writeShot (c, folder.dir, "main.png");
    ASSERT_TRUE (line);
    EXPECT_EQ (*line, "[snapshot] main.png 64x40");
    const auto read = juce::ImageFileFormat::loadFrom (old);
    EXPECT_EQ (read.getWidth(), 64);
    EXPECT_EQ (read.getHeight(), 40);
    // The picture is the one visible file left, so no temporary file stays behind next to it.
    EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
}

TEST (ShotWriter, AShotThatCannotBeWrittenSaysNothingAndLeavesNothing)
{
    TempFolder folder;
    juce::Component c;
    c.setSize (20, 20);
    // The writer must not create the folder it is given; a wrong path yields no line and leaves
    // the disk as it was.
    EXPECT_FALSE (writeShot (c, folder.dir.getChildFile ("missing/deeper"), "x.png"));
    EXPECT_FALSE (folder.dir.getChildFile ("missing").exists());

    // A component that was never given a size is 0 by 0, so there is no picture to write.
    juce::Component empty;
    EXPECT_FALSE (writeShot (empty, folder.dir, "empty.png"));
    EXPECT_FALSE (folder.dir.getChildFile ("empty.png").exists());
}

//==============================================================================
TEST (PaintTiming, PercentilesPickTheSortedSampleAtTheirIndex)
{
    // Five samples, unsorted: p50 is the third-smallest, p95 the fourth.
    const auto five = paintStats ({ 9.0, 1.0, 7.0, 3.0, 5.0 });
    // Sorted, the samples are 1, 3, 5, 7, 9. Index 2 gives 5 and index 3 gives 7, with no blending
    // between neighbours; the mean is 25 / 5.
    EXPECT_DOUBLE_EQ (five.p50, 5.0);
    EXPECT_DOUBLE_EQ (five.p95, 7.0);
    EXPECT_DOUBLE_EQ (five.mean, 5.0);

    std::vector<double> twenty;
    // Filled from 20 down to 1, so the sorted value at index i is i + 1 and the result depends on
    // the sorting. The p95 index fits 0.95 * 19 = 18.05 cut down to 18, which likewise gives 3.8
    // and so 3 for the five samples above.
    for (int i = 20; i >= 1; --i)
        twenty.push_back (i * 1.0);
    const auto s = paintStats (twenty);
    EXPECT_DOUBLE_EQ (s.p50, 11.0); // index 10
    EXPECT_DOUBLE_EQ (s.p95, 19.0); // index 18
    EXPECT_EQ (s.count, 20);

    // With no samples there is no index to read, so the call has to return before it picks one.
    const auto none = paintStats ({});
    EXPECT_EQ (none.count, 0);
    EXPECT_EQ (perfLine ("arrange", five), "PERF paint view=arrange mean=5.00ms p50=5.00ms p95=7.00ms n=5");
}

TEST (PaintTiming, TimesTheAskedNumberOfPaints)
{
    // Counts its own paint calls, which reveals paints that do not show up in the returned
    // samples.
    struct Counting : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::black);
        }
    } c;
    c.setSize (50, 50);
    const auto samples = timePaints (c, 7);
    EXPECT_EQ (samples.size(), 7u);
    EXPECT_EQ (c.paints, 8) << "one untimed warm-up paint";
    // Nothing more than the sign is checked, since the durations depend on the machine.
    for (double ms : samples)
        EXPECT_GE (ms, 0.0);
}

//==============================================================================
TEST (Census, CountsShownControlsAndListsTheUnnamedOnes)
{
    // The controls get their names in different ways: a button by its text, the titled slider by
    // its title, the combo box by its component name. The blank button, the text editor and the
    // anonymous slider have none of these. Panels and the label are walked but do not count as
    // interactive.
    juce::Component root, panel, hiddenPanel, inner;
    juce::TextButton play ("Play"), blank, hiddenButton ("Hidden"), disabled ("Off");
    juce::Slider titled, anonymous;
    juce::TextEditor editor;
    juce::ComboBox named ("genre");
    juce::Label label ("just text");

    root.setSize (400, 300);
    root.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 400, 200);
    panel.addAndMakeVisible (play);
    panel.addAndMakeVisible (blank);
    panel.addAndMakeVisible (titled);
    panel.addAndMakeVisible (editor);
    panel.addAndMakeVisible (named);
    panel.addAndMakeVisible (label);
    panel.addAndMakeVisible (disabled);
    panel.addAndMakeVisible (inner);
    // Sits one level deeper than the others, so the walk has to go down into children. The inner
    // panel has no size, yet its slider counts: being shown means the visible flag, not an area.
    inner.addAndMakeVisible (anonymous);
    editor.setBounds (10, 20, 120, 24);
    anonymous.setBounds (1, 2, 3, 4);
    titled.setTitle ("volume");
    disabled.setEnabled (false);
    // Focus is set by hand for all seven shown controls, so that the focusable count does not rest
    // on the widgets' defaults.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &play, &blank, &titled, &editor, &named, &disabled })
        c->setWantsKeyboardFocus (true);
    anonymous.setWantsKeyboardFocus (false);

    // A hidden panel's buttons are walked only, even when they themselves are visible.
    root.addChildComponent (hiddenPanel);
    hiddenPanel.addAndMakeVisible (hiddenButton);
    hiddenButton.setButtonText ({});

    // The census is taken with and without the hidden panel. The walked count must differ by two
    // while the interactive count and the unnamed list stay equal.
    const auto report = takeCensus (root);
    root.removeChildComponent (&hiddenPanel);
    const auto withoutHidden = takeCensus (root);
    EXPECT_EQ (report.walked, withoutHidden.walked + 2) << "the hidden panel and its button are walked";
    EXPECT_EQ (report.interactive, withoutHidden.interactive);
    EXPECT_EQ (report.unnamed, withoutHidden.unnamed);
    EXPECT_EQ (report.interactive, 7); // play, blank, titled, editor, named, disabled, anonymous
    EXPECT_EQ (report.named, 4);       // play (its text), titled, named, disabled
    // Six controls want focus; the disabled button drops out, which leaves five.
    EXPECT_EQ (report.focusable, 5) << "shown, interactive, wanting focus and enabled";

    ASSERT_EQ (report.unnamed.size(), 3);
    // The compiler spells the type N4juce10TextButtonE; without digits and capital N that is
    // juceTextButtonE. Behind the @ come x, y, width and height, all 0 here because this button
    // was given no bounds.
    EXPECT_EQ (report.unnamed[0], "juceTextButtonE @0 0 0 0") << "the mangling's N and digits go";
    EXPECT_EQ (report.unnamed[1], "juceTextEditorE @10 20 120 24");
    EXPECT_EQ (report.unnamed[2], "juceSliderE @1 2 3 4");

    const auto text = report.text();
    EXPECT_TRUE (
        text.startsWith ("walked=" + juce::String (report.walked) + " interactive=7 named=4 unnamed=3 focusable=5"))
        << text;
    juce::StringArray lines;
    lines.addLines (text);
    int listed = 0;
    for (const auto& l : lines)
        listed += l.startsWith ("[a11y-unnamed] ") ? 1 : 0;
    // Seven interactive less four named leaves three lines, so the listing and the counts in the
    // summary have to agree.
    EXPECT_EQ (listed, report.interactive - report.named);
}

TEST (Census, ClassNamesKeepTheCompilersSpellingWithoutDigitsAndCapitalN)
{
    // The type's own letters are hit as well: NoteNudger loses both capital Ns and becomes
    // oteudger. The struct is local to the test, so its spelling holds more than this name, hence
    // contains and not equality.
    struct NoteNudger : juce::Component
    {
    } nudger;
    const auto name = censusClassName (nudger);
    EXPECT_FALSE (name.containsAnyOf ("0123456789N"));
    EXPECT_TRUE (name.contains ("oteudger")) << name;
}

//==============================================================================
TEST (StagedContent, TheMadeUpTakeDoublesEarlyNotesWithinTheSong)
{
    Song song;
    song.lengthBars = 2; // 8 beats
    SongTrack empty, a, b, c;
    empty.name = "empty";
    for (int i = 0; i < 8; ++i)
        a.notes.push_back ({ (double)i, 0.5, 60 + i, 0.8, 1.0 });
    // Starts at 7.5 and ends at 8, the very end of the song, so a copy moved later would stick
    // out.
    a.notes[1] = { 7.5, 0.5, 61, 0.8, 1.0 }; // ends on the last beat
    b.notes.push_back ({ 2.0, 1.0, 40, 0.8, 1.0 });
    c.notes.push_back ({ 0.0, 1.0, 50, 0.8, 1.0 });
    song.tracks = { empty, a, b, c };

    const auto take = madeUpTake (song);
    ASSERT_EQ (take.tracks.size(), 4u);
    EXPECT_TRUE (take.tracks[0].notes.empty());
    // Track a has eight notes, of which six are copied, giving 14. Track b has one and gets one.
    // The empty track does not use up one of the two places, and c comes third among those with
    // notes, so it stays as it was.
    EXPECT_EQ (take.tracks[1].notes.size(), 8u + 6u) << "only the first six notes are doubled";
    EXPECT_EQ (take.tracks[2].notes.size(), 2u);
    EXPECT_EQ (take.tracks[3].notes.size(), 1u) << "only the first two tracks with notes";

    // The small margin is for floating-point rounding; the real limit is beat 8.
    for (const auto& n : take.tracks[1].notes)
        EXPECT_LE (n.start + n.len, 8.0 + 1e-9);
    // Copies are appended after the originals, so index 8 is the copy of note 0, moved a quarter
    // beat later.
    EXPECT_DOUBLE_EQ (take.tracks[1].notes[8].start, 0.25);
    // Index 9 is the copy of the note at 7.5. A quarter beat later it would run from 7.75 to 8.25,
    // past the end, so it is pulled back to 7.5.
    EXPECT_DOUBLE_EQ (take.tracks[1].notes[9].start, 7.5) << "a note ending on the last beat starts earlier";

    // Only the first of the doubled tracks gets an automation curve; b, doubled as well, stays
    // without.
    ASSERT_EQ (take.tracks[1].automation.size(), 1u);
    EXPECT_EQ (take.tracks[1].automation[0].target, "fx[0].cutoff");
    EXPECT_EQ (take.tracks[1].automation[0].points.size(), 4u);
    EXPECT_TRUE (take.tracks[2].automation.empty());

    Song none;
    EXPECT_TRUE (madeUpTake (none).tracks.empty());
}

TEST (StagedContent, FollowActionsGoOnlyWhereSlotsAre)
{
    SongSlot slot;
    slot.filled = true;

    // The second slot and the third track's slot are missing here and must simply be passed over,
    // without reading past the end of the slots.
    Song oneSlot;
    oneSlot.tracks.resize (3);
    oneSlot.tracks[0].slots = { slot };
    stageFollowActions (oneSlot);
    EXPECT_EQ (oneSlot.tracks[0].slots[0].follow, "next");
    EXPECT_DOUBLE_EQ (oneSlot.tracks[0].slots[0].followChance, 1.0);

    // With the slots in place, the actions go by position: the first track's second slot gets
    // "any" with a chance of 0.5, the third track's first slot gets "stop".
    Song full;
    full.tracks.resize (3);
    full.tracks[0].slots = { slot, slot };
    full.tracks[2].slots = { slot };
    stageFollowActions (full);
    EXPECT_EQ (full.tracks[0].slots[1].follow, "any");
    EXPECT_DOUBLE_EQ (full.tracks[0].slots[1].followChance, 0.5);
    EXPECT_EQ (full.tracks[2].slots[0].follow, "stop");

    Song noSlots;
    noSlots.tracks.resize (3);
    // The third track does have a slot, but the first has none, and then nothing is staged
    // anywhere.
    noSlots.tracks[2].slots = { slot };
    stageFollowActions (noSlots);
    EXPECT_TRUE (noSlots.tracks[2].slots[0].follow.isEmpty());
}

TEST (StagedContent, TheSampleVerdictFailsOnTruePeak)
{
    const auto v = sampleMasterVerdict();
    EXPECT_FALSE ((bool)v["pass"]);
    EXPECT_EQ (v["fix_first"].toString(), "true_peak");
    // The loop below dereferences getArray(), which is null for a value that is not an array, so
    // this must stop the test first.
    ASSERT_TRUE (v["checks"].isArray());
    ASSERT_EQ (v["checks"].size(), 5);
    int failing = 0;
    for (const auto& check : *v["checks"].getArray())
        failing += (bool)check["ok"] ? 0 : 1;
    // Exactly one of the five checks fails, in keeping with the overall verdict and the single
    // entry to fix first.
    EXPECT_EQ (failing, 1);
    EXPECT_DOUBLE_EQ ((double)v["metrics"]["lufs"], -10.8);
}

//==============================================================================
TEST (FaceShots, RequestItemsNameATrackAndAnOptionalSlot)
{
    // Traced item by item: " bass :1" is trimmed to bass with slot 1, "bass" has no slot and gets
    // -1, and "keys:0" keeps slot 0, which is not the same as none. The empty item and " :2",
    // which has no track name, are dropped, so three remain.
    const auto r = parseFaceRequest (" bass :1,bass,keys:0,, :2");
    ASSERT_EQ (r.size(), 3u);
    EXPECT_EQ (r[0].trackName, "bass");
    EXPECT_EQ (r[0].slot, 1);
    EXPECT_EQ (r[1].trackName, "bass");
    EXPECT_EQ (r[1].slot, -1);
    EXPECT_EQ (r[2].trackName, "keys");
    EXPECT_EQ (r[2].slot, 0);
}

namespace
{
/** A project root whose instruments/ holds two run-time Faust effects. */
class FaceShotTest : public ::testing::Test
{
protected:
    // Runs once, before the first test's engine exists, so the instruments folder and VEXADAW_ROOT
    // are ready for it. The process id in the folder's name keeps runs that happen at the same
    // time apart.
    static void SetUpTestSuite()
    {
        root() = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vexadaw-snapface-" + juce::String ((int)::getpid()));
        auto dir = root().getChildFile ("instruments");
        dir.createDirectory();
        // Three sliders make a short face, and "tone/air" puts a slash into a parameter name. The
        // closing ", _" passes the second channel through.
        juce::String small = "process = _ * (hslider(\"mix\", 0.5, 0, 1, 0.01) + hslider(\"low cut\", 0.5, 0, 1, "
                             "0.01) + hslider(\"tone/air\", 0.5, 0, 1, 0.01) + 0), _;\n";
        dir.getChildFile ("fx_snapsmall.dsp").replaceWithText (small);
        juce::String tall = "process = _ * (";
        // Forty sliders, p00 to p39, make the face tall. The terms all end with a plus sign, so
        // the "0)" added on writing completes the sum.
        for (int i = 0; i < 40; ++i)
            tall << "hslider(\"p" << juce::String (i).paddedLeft ('0', 2) << "\", 0, 0, 1, 0.01) + ";
        dir.getChildFile ("fx_snaptall.dsp").replaceWithText (tall + "0), _;\n");
        ::setenv ("VEXADAW_ROOT", root().getFullPathName().toRawUTF8(), 1);
    }
    // The variable goes too, because the tests that follow in this process would otherwise see a
    // root that has been deleted.
    static void TearDownTestSuite()
    {
        ::unsetenv ("VEXADAW_ROOT");
        root().deleteRecursively();
    }
    // A function-local static is built at its first use, so it does not depend on the order in
    // which globals are set up.
    static juce::File& root()
    {
        static juce::File r;
        return r;
    }

    // The plug-in is told its DSP before it enters the edit's master list. The returned pointer is
    // reference counted and shares ownership with the list.
    engine::Plugin::Ptr effect (const juce::String& id)
    {
        auto plugin = edit->createNewPlugin (FaustFxPlugin::xmlTypeName, {});
        dynamic_cast<FaustFxPlugin*> (plugin.get())->dspId = id;
        edit->getMasterPluginList().insertPlugin (plugin, 0);
        return plugin;
    }

    // The plug-in types have to be registered before createNewPlugin can make one by its type
    // name. The engine is declared before the edit because the edit is built on it and must be
    // destroyed first.
    std::unique_ptr<engine::Engine> engine = []
    {
        auto e = std::make_unique<engine::Engine> ("snap-face-tests");
        registerBuiltinPlugins (*e);
        return e;
    }();
    std::unique_ptr<engine::Edit> edit = engine::Edit::createEmptyEdit (*engine, engine::Edit::EditRole::forEditing);
    TempFolder folder;
};
} // namespace

TEST_F (FaceShotTest, AFaceIsWrittenInItsChromeWithItsSectionSummary)
{
    auto plugin = effect ("fx_snapsmall");
    // For an effect the identity comes from the plug-in's DSP id; the text passed here must not
    // turn up in it.
    const auto identity = identifyFace (*plugin, "ignored for effects");
    EXPECT_EQ (identity.id, "fx_snapsmall");
    EXPECT_EQ (identity.kind, "faust fx");
    EXPECT_EQ (identity.title, "FAUST DSP");
    EXPECT_TRUE (dynamic_cast<FaustFxPlugin*> (plugin.get())->hasDsp()) << "the plug-in keeps the DSP built for it";

    const auto shot = writeFaceShot (plugin, identity, "bass", folder.dir);
    EXPECT_TRUE (shot.faceLine.startsWith ("[face] fx_snapsmall | ")) << shot.faceLine;
    EXPECT_FALSE (shot.faceLine.contains ("/")) << "section names spell '/' as '-'";
    EXPECT_TRUE (shot.faceLine.contains ("hero=mix")) << shot.faceLine;
    // No blanks may trail at the end of the line, whatever the last section contributes.
    EXPECT_EQ (shot.faceLine, shot.faceLine.trimEnd());
    const auto file = folder.dir.getChildFile ("face_fx_snapsmall.png");
    ASSERT_TRUE (shot.wroteLine);
    EXPECT_EQ (*shot.wroteLine, "[snapshot] wrote " + file.getFullPathName());
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getHeight(), shot.height);
    // Stays below the 794 at which the tall face of the next test ends, so this one is written at
    // its own height.
    EXPECT_LT (shot.height, 794);
}

TEST_F (FaceShotTest, ATallFaceIsWritten794PixelsHighAndTenWider)
{
    auto plugin = effect ("fx_snaptall");
    const auto identity = identifyFace (*plugin, {});
    // The size is checked both in the file and in the returned shot, so the reported numbers have
    // to be those of the written picture.
    const auto shot = writeFaceShot (plugin, identity, "bass", folder.dir);
    const auto image = juce::ImageFileFormat::loadFrom (folder.dir.getChildFile ("face_fx_snaptall.png"));
    EXPECT_EQ (image.getHeight(), 794);
    EXPECT_EQ (image.getWidth(), faces::FaustFace::width + 10);
    EXPECT_EQ (shot.width, image.getWidth());
}

//==============================================================================
TEST (ProbeLines, LanesCountWhatIsShownClippedOrDrawnOutsideTheArea)
{
    // The lane area runs from y 100 to 500; lanes are 200 px wide.
    const juce::Rectangle<int> area (0, 100, 200, 400);
    // Serves as the band's lower end where nothing is cut off below; it lies far beyond the
    // 80-pixel lanes used here.
    constexpr int whole = 16777216;
    struct Case
    {
        const char* what;
        // The last two values are where the drawn band starts and ends inside the lane. A lane at
        // y 60 drawn from 40 begins at 100, the area's top edge, so it is banded without bleeding.
        // At y 460 a band ending at 40 stops at 500, just inside, while one ending at 60 reaches
        // 520 and bleeds.
        LaneGeometry lane;
        const char* counts; ///< vis, off, banded, bleed
    } cases[] = {
        { "wholly inside", { true, { 0, 120, 200, 80 }, 0, whole }, "vis=1 off=0 banded=0 bleed=0" },
        { "scrolled half out at the top, band clipped",
          { true, { 0, 60, 200, 80 }, 40, whole },
          "vis=1 off=0 banded=1 bleed=0" },
        { "cut at the bottom, band clipped", { true, { 0, 460, 200, 80 }, 0, 40 }, "vis=1 off=0 banded=1 bleed=0" },
        { "half out at the top, drawn whole", { true, { 0, 60, 200, 80 }, 0, whole }, "vis=1 off=0 banded=0 bleed=1" },
        { "one pixel over is tolerated", { true, { 0, 99, 200, 80 }, 0, whole }, "vis=1 off=0 banded=0 bleed=0" },
        { "drawn past the bottom", { true, { 0, 460, 200, 80 }, 0, 60 }, "vis=1 off=0 banded=1 bleed=1" },
        { "folded away", { false, { 0, 100, 200, 0 }, 0, whole }, "vis=0 off=1 banded=0 bleed=0" },
        { "no width", { true, { 0, 100, 0, 80 }, 0, whole }, "vis=0 off=1 banded=0 bleed=0" },
    };
    for (const auto& c : cases)
    {
        LanesLineInput in;
        in.laneArea = area;
        // One lane at a time, so each count is 0 or 1 and belongs to that case alone.
        in.lanes = { c.lane };
        EXPECT_EQ (lanesLine (in), juce::String ("lanes=1 ") + c.counts + " barbleed=0 hist=0 scale=1.00") << c.what;
    }

    LanesLineInput bars;
    bars.laneArea = area;
    bars.historyVisible = true;
    bars.laneScale = 2.2f;
    // The first bar spans 101 to 119 and fits. The second starts at 90, above the area, and the
    // third ends at 508, below it, which makes two.
    bars.visibleGroupBars = { { 0, 101, 200, 18 }, { 0, 90, 200, 18 }, { 0, 490, 200, 18 } };
    EXPECT_EQ (lanesLine (bars), "lanes=0 vis=0 off=0 banded=0 bleed=0 barbleed=2 hist=1 scale=2.20");
}

TEST (ProbeLines, TheHistoryPanelMustRideAboveTheVeilAndClearOfTheEngineRoom)
{
    struct Case
    {
        const char* what;
        // These are child indices, where the higher one is in front. A veil index of -1 means it
        // is not a child; z_ok must then be 0 although 3 is greater than -1.
        int veil, history;
        // The history panel covers x 1300 to 1680 and y 100 to 800. A room 900 wide from 300 ends
        // at 1200 and is clear; one 1200 wide from y 780 reaches 1500 and overlaps the panel's
        // lowest 20 pixels. An empty rectangle overlaps nothing.
        juce::Rectangle<int> port;
        const char* expected;
    } cases[] = {
        { "above the veil, beside the room",
          3,
          9,
          { 300, 800, 900, 190 },
          "agentMode=1 vis=1 z_ok=1 clearRoom=1 bounds=1300 100 380 700" },
        { "under the veil",
          9,
          3,
          { 300, 800, 900, 190 },
          "agentMode=1 vis=1 z_ok=0 clearRoom=1 bounds=1300 100 380 700" },
        { "the veil is not a child", -1, 3, {}, "agentMode=1 vis=1 z_ok=0 clearRoom=1 bounds=1300 100 380 700" },
        { "over the engine room",
          3,
          9,
          { 300, 780, 1200, 190 },
          "agentMode=1 vis=1 z_ok=1 clearRoom=0 bounds=1300 100 380 700" },
    };
    for (const auto& c : cases)
    {
        AgentLineInput in;
        in.agentMode = in.historyVisible = true;
        in.veilIndex = c.veil;
        in.historyIndex = c.history;
        in.historyBounds = { 1300, 100, 380, 700 };
        in.engineRoom = c.port;
        EXPECT_EQ (agentLine (in), c.expected) << c.what;
    }
}
