// The ruler's gestures, menus and inline editors, driven with synthetic mouse
// events on a ruler that is not on screen.
#include "LookTestEnvironment.h"

#include "arrange/Ruler.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** A 614 x 24 ruler over 16 beats: 25 pixels a beat from x = 214. */
struct RulerRig
{
    // The rig owns the ruler, and the callbacks set in its constructor capture the rig's own
    // address. The rig therefore has to stay where it was built for as long as events are sent.
    Ruler ruler;
    std::vector<std::pair<double, double>> loops;
    int sectionChanges = 0, tempoChanges = 0, meterChanges = 0;
    std::vector<double> seeks;
    std::vector<std::pair<juce::String, float>> energies;
    std::vector<std::pair<juce::String, int>> ops;

    RulerRig()
    {
        ruler.setSize (614, 24);
        ruler.totalBeats = 16.0;
        ruler.onLoopChanged = [this] (double a, double b) { loops.emplace_back (a, b); };
        // Sorting happens inside the callback, so a section's index may change between the gesture
        // and the checks that follow. Tests index the sections by bar order, not by the order they
        // were added, and the stable sort keeps sections on the same bar in their existing order.
        ruler.onSectionsChanged = [this]
        {
            ++sectionChanges;
            // The owner sorts the list by bar and hands it back.
            std::stable_sort (ruler.sections.begin(), ruler.sections.end(),
                              [] (const auto& a, const auto& b) { return a.bar < b.bar; });
        };
        ruler.onTempoChanged = [this] { ++tempoChanges; };
        ruler.onMeterChanged = [this] { ++meterChanges; };
        ruler.onSeek = [this] (double beat) { seeks.push_back (beat); };
        ruler.onEnergyGesture = [this] (const juce::String& name, float amount)
        { energies.emplace_back (name, amount); };
    }

    // Beat 8 gives 214 + 200 = 414. This holds only while the ruler keeps 25 pixels a beat, so a
    // test that changes the length must change the width with it.
    static float xAt (double beat) { return 214.0f + (float)beat * 25.0f; }

    // Both positions are in the ruler's own coordinates. The event and its press share one time,
    // and the last argument says the mouse was not dragged, so the ruler can tell a drag from a
    // click only by the distance between p and down.
    juce::MouseEvent event (juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &ruler, &ruler, when, down, when, clicks, false);
    }

    // Each event carries the press point as its origin, and the release lands on the last point of
    // the path. An empty path releases where it pressed, which makes a plain click.
    void drag (juce::Point<float> from, std::vector<juce::Point<float>> through, juce::ModifierKeys mods = {})
    {
        ruler.mouseDown (event (from, from, mods));
        for (auto p : through)
            ruler.mouseDrag (event (p, from, mods));
        ruler.mouseUp (event (through.empty() ? from : through.back(), from, mods));
    }

    // Only the double-click callback runs; the presses and releases that come with a real one are
    // not sent.
    void doubleClick (juce::Point<float> at) { ruler.mouseDoubleClick (event (at, at, {}, 2)); }
};

/** Runs the menu item with that text (searching sub-menus); false when none. */
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        // An entry with the right text but no action is passed over and the search goes on. The
        // enabled flag is not consulted, so a test that cares about it has to check it through
        // findItem.
        if (item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

// The pointer leads into the menu that was passed in. With a temporary menu it may be read only
// within the same expression, as the isEnabled checks below do.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}
} // namespace

TEST (RulerGestures, ClickClearsTheLoopAndADragBackwardsSetsIt)
{
    RulerRig rig;
    rig.ruler.loopStart = 2.0;
    rig.ruler.loopEnd = 6.0;
    // A press and release at one point reports the pair -1, -1, which stands for no loop.
    rig.drag ({ RulerRig::xAt (5.0), 6.0f }, {});
    ASSERT_EQ (rig.loops.size(), 1u);
    EXPECT_EQ (rig.loops.back(), std::make_pair (-1.0, -1.0));

    // The drag runs from beat 12 down to beat 4, yet the pair comes back in ascending order. Only
    // the last report is compared, so the number of reports along the way is left open.
    rig.drag ({ RulerRig::xAt (12.0), 6.0f }, { { RulerRig::xAt (8.0), 7.0f }, { RulerRig::xAt (4.0), 6.0f } });
    EXPECT_EQ (rig.loops.back(), std::make_pair (4.0, 12.0));
    EXPECT_EQ (rig.ruler.loopStart, 4.0);
}

TEST (RulerGestures, DoubleClickAddsANumberedSectionAndRenamesIt)
{
    RulerRig rig;
    rig.ruler.totalBeats = 64.0;
    // The width grows with the beats, so xAt still holds. The chorus on bar 8 starts at beat 32,
    // which the default 16 beats would not reach.
    rig.ruler.setSize (214 + 64 * 25, 24);
    rig.ruler.sections = { { "intro", 0.0 }, { "chorus", 8.0 } };
    rig.doubleClick ({ RulerRig::xAt (8.0), 6.0f }); // the start of bar 3
    ASSERT_EQ (rig.ruler.sections.size(), 3u);
    // Names count bars from one while the bar field counts from zero: beat 8 is bar 2.0 and is
    // called "part 3".
    EXPECT_EQ (rig.ruler.sections[1].name, "part 3");
    EXPECT_EQ (rig.ruler.sections[1].bar, 2.0);
    EXPECT_EQ (rig.ruler.sections[2].name, "chorus");
    ASSERT_NE (rig.ruler.renameEditor, nullptr);
    EXPECT_EQ (rig.ruler.renameEditor->getText(), "part 3");

    rig.ruler.renameEditor->setText ("  build  ");
    // True takes the typed text, here with its outer spaces trimmed; false drops it.
    rig.ruler.commitRename (true);
    EXPECT_EQ (rig.ruler.sections[1].name, "build");
    EXPECT_EQ (rig.ruler.renameEditor, nullptr);

    // A blank name keeps the old one; Escape changes nothing.
    const int changes = rig.sectionChanges;
    rig.ruler.beginRename (1);
    rig.ruler.renameEditor->setText ("   ");
    rig.ruler.commitRename (true);
    rig.ruler.beginRename (1);
    rig.ruler.renameEditor->setText ("drop");
    rig.ruler.commitRename (false);
    EXPECT_EQ (rig.ruler.sections[1].name, "build");
    // Neither the blank name nor the cancelled one may notify the owner.
    EXPECT_EQ (rig.sectionChanges, changes);

    // Left of the time axis a double-click adds nothing.
    rig.doubleClick ({ 100.0f, 6.0f });
    EXPECT_EQ (rig.ruler.sections.size(), 3u);
}

TEST (RulerGestures, TempoEditorTakesOnlyTemposItCanPlay)
{
    struct Case
    {
        const char* typed;
        double expected;
        bool changed;
    };
    // 240 is accepted and 250 is not, 30 is too low, and empty text is refused. 120.005 is so
    // close to the present 120 that it counts as no change.
    for (const auto& c : { Case{ "250", 120.0, false }, Case{ "30", 120.0, false }, Case{ "", 120.0, false },
                           Case{ "120.005", 120.0, false }, Case{ "98.5", 98.5, true }, Case{ "240", 240.0, true } })
    {
        // A fresh rig for each case starts the change counter at zero.
        RulerRig rig;
        rig.ruler.tempoPoints = { { 0.0, 120.0, 1.0 } };
        rig.ruler.beginTempoEdit (0);
        ASSERT_NE (rig.ruler.tempoEditor, nullptr);
        EXPECT_EQ (rig.ruler.tempoEditor->getText(), "120.0");
        rig.ruler.tempoEditor->setText (c.typed);
        rig.ruler.commitTempoEdit (true);
        EXPECT_DOUBLE_EQ (rig.ruler.tempoPoints[0].bpm, c.expected) << c.typed;
        EXPECT_EQ (rig.tempoChanges, c.changed ? 1 : 0) << c.typed;
        EXPECT_EQ (rig.ruler.tempoEditor, nullptr);
    }
}

TEST (RulerGestures, EnergyGestureSendsOnlyAClearAmount)
{
    RulerRig rig;
    rig.ruler.energy = { 0.2f, 0.4f, 0.6f, 0.8f };
    rig.ruler.sections = { { "verse", 0.0 }, { "hook", 2.0 } };
    rig.ruler.loopStart = 0.0;
    rig.ruler.loopEnd = 4.0;
    // Beat 9 lies in bar 2, so the gesture belongs to "hook".
    const float x = RulerRig::xAt (9.0);

    // Pressed above the section chips; a drag may leave the ruler upwards.
    rig.drag ({ x, 10.0f }, { { x + 1.0f, -5.0f }, { x, 7.0f } }); // ends 3 px up: 0.05
    EXPECT_TRUE (rig.energies.empty());
    EXPECT_EQ (rig.ruler.loopStart, -1.0) << "the gesture took the loop region away";
    EXPECT_TRUE (rig.loops.empty()) << "and said nothing about it";

    // Mid-gesture the section is washed and its chip shows the amount.
    rig.ruler.mouseDown (rig.event ({ x, 10.0f }, { x, 10.0f }));
    rig.ruler.mouseDrag (rig.event ({ x, -20.0f }, { x, 10.0f }));
    juce::Image image (juce::Image::ARGB, 614, 24, true);
    {
        juce::Graphics g (image);
        rig.ruler.paintEntireComponent (g, false);
    }
    LookTest::writeGallery (image, "ruler_energy_gesture");
    rig.ruler.mouseUp (rig.event ({ x, -20.0f }, { x, 10.0f }));
    // The release above ended 30 px up and may have reported an amount; clearing the list lets the
    // next drag be counted alone.
    rig.energies.clear();

    // The last point decides: from y = 10 to y = -20 is 30 px, and at 60 px for a full 1.0 that
    // gives 0.5. In the first drag the pointer also rose 15 px, but it came back to 3 px and sent
    // nothing.
    rig.drag ({ x, 10.0f }, { { x, -5.0f }, { x + 2.0f, -20.0f } }); // 30 px up
    ASSERT_EQ (rig.energies.size(), 1u);
    EXPECT_EQ (rig.energies[0].first, "hook");
    EXPECT_FLOAT_EQ (rig.energies[0].second, 0.5f);
    EXPECT_FALSE (rig.ruler.energyDrag);

    // Without an energy curve the same drag sets a loop region instead.
    rig.ruler.energy.clear();
    rig.drag ({ x, 10.0f }, { { x, -5.0f }, { x + 2.0f, -20.0f } });
    EXPECT_EQ (rig.energies.size(), 1u);
    EXPECT_EQ (rig.loops.size(), 1u);
}

TEST (RulerGestures, SectionChipClickSeeksAndDragMovesIt)
{
    RulerRig rig;
    rig.ruler.sections = { { "a", 0.0 }, { "b", 2.0 } };
    const float chipY = 20.0f, chipX = RulerRig::xAt (8.0) + 10.0f;
    rig.drag ({ chipX, chipY }, {});
    // The click lands 10 px into the chip, at beat 8.4, but the seek goes to the section's start.
    EXPECT_EQ (rig.seeks, std::vector<double>{ 8.0 });
    EXPECT_TRUE (rig.loops.empty()) << "a chip click leaves the loop alone";

    rig.drag ({ chipX, chipY }, { { chipX + 60.0f, chipY }, { RulerRig::xAt (12.0), chipY } });
    EXPECT_EQ (rig.ruler.sections[1].bar, 3.0);
    // Two drag events and a release add up to a single change report, and the seek count stays at
    // the earlier click's one.
    EXPECT_EQ (rig.sectionChanges, 1);
    EXPECT_EQ (rig.seeks.size(), 1u);
}

TEST (RulerGestures, RightClickMenus)
{
    RulerRig rig;
    rig.ruler.sections = { { "a", 0.0 }, { "b", 2.0 } };
    rig.ruler.bpm = 100.0;

    // No loop: "Clear loop region" is there but disabled.
    auto menu = rig.ruler.rulerMenu ((int)RulerRig::xAt (9.0));
    ASSERT_NE (findItem (menu, "Clear loop region"), nullptr);
    EXPECT_FALSE (findItem (menu, "Clear loop region")->isEnabled);
    EXPECT_TRUE (choose (menu, "Loop 'b'"));
    // No section follows "b", so its loop runs from beat 8 to the end of the ruler at beat 16.
    EXPECT_EQ (rig.loops.back(), std::make_pair (8.0, 16.0));
    // The menu is built again because an earlier one keeps the state it was built with.
    EXPECT_TRUE (findItem (rig.ruler.rulerMenu (300), "Clear loop region")->isEnabled);

    // Beat 12 is bar 3.0 in the data and "bar 4" in the label. With no tempo points yet, the new
    // one takes the ruler's bpm of 100.
    EXPECT_TRUE (choose (rig.ruler.rulerMenu ((int)RulerRig::xAt (12.0)), "Add tempo point at bar 4"));
    ASSERT_EQ (rig.ruler.tempoPoints.size(), 1u);
    EXPECT_EQ (rig.ruler.tempoPoints[0].bar, 3.0);
    EXPECT_EQ (rig.ruler.tempoPoints[0].bpm, 100.0);
    EXPECT_NE (rig.ruler.tempoEditor, nullptr) << "the new point's tempo is typed next";
    // Cancelling closes the editor but keeps the new point, which the tempo menu checks below rely
    // on.
    rig.ruler.commitTempoEdit (false);

    EXPECT_TRUE (choose (rig.ruler.rulerMenu ((int)RulerRig::xAt (4.0)), "6/8"));
    ASSERT_EQ (rig.ruler.meterPoints.size(), 1u);
    EXPECT_EQ (rig.ruler.meterPoints[0].num, 6);
    EXPECT_EQ (rig.ruler.meterPoints[0].bar, 1.0);
    EXPECT_TRUE (choose (rig.ruler.meterMenu (0), "3/4"));
    EXPECT_EQ (rig.ruler.meterPoints.size(), 1u) << "the same bar's metre is replaced";
    EXPECT_EQ (rig.ruler.meterPoints[0].num, 3);
    EXPECT_TRUE (choose (rig.ruler.meterMenu (0), "Remove time signature"));
    EXPECT_TRUE (rig.ruler.meterPoints.empty());
    // Adding, replacing and removing the metre each report once.
    EXPECT_EQ (rig.meterChanges, 3);

    // The label names the present state, and choosing it switches to the other one, so the next
    // menu shows the ramp entry.
    EXPECT_TRUE (choose (rig.ruler.tempoMenu (0), "Hold-then-step (switch to ramp)"));
    EXPECT_EQ (rig.ruler.tempoPoints[0].curve, 0.0);
    EXPECT_NE (findItem (rig.ruler.tempoMenu (0), "Ramp: linear (switch to hold)"), nullptr);

    // A section chip: the owner's operations, or the marker removed at once.
    rig.ruler.onSectionOp = [&rig] (const juce::String& op, int s) { rig.ops.emplace_back (op, s); };
    EXPECT_TRUE (choose (rig.ruler.sectionMenu (1), "Delete section (remove its bars)"));
    EXPECT_EQ (rig.ops.back(), std::make_pair (juce::String ("delete_time"), 1));
    // With no handler for section operations, the right press alone removes the marker, without a
    // menu or a release.
    rig.ruler.onSectionOp = nullptr;
    const float chipX = RulerRig::xAt (8.0) + 10.0f;
    rig.ruler.mouseDown (rig.event ({ chipX, 20.0f }, { chipX, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (rig.ruler.sections.size(), 1u);
    EXPECT_EQ (rig.ruler.sections[0].name, "a");
}

TEST (RulerGestures, WheelReportsTheBeatUnderThePointer)
{
    RulerRig rig;
    double anchor = -1.0, delta = 0.0;
    bool zoom = false;
    rig.ruler.onWheel = [&] (double a, double d, bool z)
    {
        anchor = a;
        delta = d;
        zoom = z;
    };
    // The braces zero the remaining fields, so the sideways movement is the only input.
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.25f;
    const auto at = juce::Point<float> (RulerRig::xAt (3.5), 5.0f);
    rig.ruler.mouseWheelMove (rig.event (at, at, juce::ModifierKeys::ctrlModifier), wheel);
    // Beat 3.5 sits at x = 301.5; rounding the pointer to whole pixels would miss the exact value.
    EXPECT_DOUBLE_EQ (anchor, 3.5);
    // The sideways delta arrives with its sign turned round.
    EXPECT_FLOAT_EQ ((float)delta, -0.25f);
    EXPECT_TRUE (zoom);
}
