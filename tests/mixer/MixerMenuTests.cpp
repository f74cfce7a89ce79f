// The strip, bus and master menus, read back from the built menus.
#include "MixerTestRig.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::MixerRig;

namespace
{
// A plain copy of what the tests compare of a menu item, so it can be kept after the iterator has
// moved on.
struct Row
{
    juce::String text;
    bool enabled = true, ticked = false, header = false, separator = false, subMenu = false;
};

// The iterator does not enter sub-menus here: a sub-menu shows up as one row with its flag set,
// and its items are left out.
std::vector<Row> readBack (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        rows.push_back ({ i.text, i.isEnabled, i.isTicked, i.isSectionHeader, i.isSeparator, i.subMenu != nullptr });
    }
    return rows;
}

/** Runs the first item (searching sub-menus too) with this text or id. */
bool run (const juce::PopupMenu& menu, const juce::String& text, int id = 0)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& i = it.getItem();
        // A non-zero id is compared alone and the text is ignored; with id 0 the text decides, and
        // headers are skipped because they may carry the same words. Whether the item is enabled
        // is not looked at, so a disabled item's action runs too.
        if ((id != 0 && i.itemID == id) || (id == 0 && i.text == text && ! i.isSectionHeader))
        {
            // An item without an action still counts as found, so true means that the item exists,
            // not that something happened.
            if (i.action)
                i.action();
            return true;
        }
    }
    return false;
}

// Turns the rows into one line that a test can compare as a whole: a header becomes "[track1]", a
// separator "--", a ticked item "Solo (on)", a disabled one "Rename... (off)" and a sub-menu
// "Channel colour >", all joined by "|".
juce::String texts (const std::vector<Row>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (r.separator ? "--"
                             : (r.header ? "[" + r.text + "]" : r.text) + (r.enabled ? "" : " (off)") +
                                   (r.ticked ? " (on)" : "") + (r.subMenu ? " >" : ""));
    return out.joinIntoString ("|");
}
} // namespace

TEST (MixerMenus, TrackMenuTextsTicksAndEnablement)
{
    MixerRig rig (3, { "verb" });
    // An item that depends on a callback is enabled only when that callback is set. Rename gets
    // one here and MIDI learn does not, which is why the two learn items read "(off)" below.
    rig.mixer.onRename = [] (int) {};
    rig.lanes[1]->soloButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (texts (readBack (rig.mixer.buildTrackMenu (1))),
               "[track1]|Device rack (chain)|Plugin face (2x-click)|--|Mute|Solo (on)|Fader to unity (2x-click it)|"
               "Pan to centre (2x-click it)|--|Rename...|Channel colour >|MIDI learn: volume (off)|"
               "MIDI learn: pan (off)|--|Delete track");

    // Without a lane: no colours, and what needs the lane is off.
    rig.lanes.clear();
    // The callbacks are swapped for the second half, so now rename is off and MIDI learn is on.
    // Fader and pan stay enabled without a lane because they change the song itself.
    rig.mixer.onRename = nullptr;
    rig.mixer.onMidiLearn = [] (int, bool) {};
    EXPECT_EQ (texts (readBack (rig.mixer.buildTrackMenu (1))),
               "[track1]|Device rack (chain)|Plugin face (2x-click)|--|Mute (off)|Solo (off)|"
               "Fader to unity (2x-click it)|Pan to centre (2x-click it)|--|Rename... (off)|MIDI learn: volume|"
               "MIDI learn: pan|--|Delete track (off)");
}

TEST (MixerMenus, TrackMenuItemsActLikeTheStripGestures)
{
    MixerRig rig (3, { "verb" });
    std::vector<int> selected, faces, renamed;
    std::vector<std::pair<int, bool>> learn;
    rig.mixer.onSelectStrip = [&] (int c) { selected.push_back (c); };
    rig.host.face = [&] (int t) { faces.push_back (t); };
    rig.mixer.onRename = [&] (int t) { renamed.push_back (t); };
    rig.mixer.onMidiLearn = [&] (int t, bool pan) { learn.push_back ({ t, pan }); };
    // Gain and pan start away from 0 so that the two reset items have something to change.
    rig.song.tracks[2].gainDb = -7.0;
    rig.song.tracks[2].pan = -0.4;

    // The menu is built once and all its items run from it, so each action must work on the state
    // at the time it runs. Delete comes last; the rig only records it, so track 2 can still be
    // checked afterwards.
    const auto menu = rig.mixer.buildTrackMenu (2);
    for (const auto* text :
         { "Device rack (chain)", "Plugin face (2x-click)", "Mute", "Solo", "Fader to unity (2x-click it)",
           "Pan to centre (2x-click it)", "Rename...", "MIDI learn: volume", "MIDI learn: pan", "Delete track" })
        EXPECT_TRUE (run (menu, text)) << text;

    EXPECT_EQ (selected, std::vector<int>{ 2 });
    EXPECT_EQ (faces, std::vector<int>{ 2 });
    EXPECT_EQ (renamed, std::vector<int>{ 2 });
    EXPECT_EQ (learn, (std::vector<std::pair<int, bool>>{ { 2, false }, { 2, true } }));
    EXPECT_TRUE (rig.lanes[2]->muteButton.getToggleState());
    EXPECT_TRUE (rig.lanes[2]->soloButton.getToggleState());
    EXPECT_EQ (rig.song.tracks[2].gainDb, 0.0);
    EXPECT_EQ (rig.song.tracks[2].pan, 0.0);
    // The reset has to reach the engine side as well as the song, so the last recorded call is
    // compared too.
    EXPECT_EQ (rig.calls.volume.back(), std::make_pair (2, 0.0));
    EXPECT_EQ (rig.calls.pan.back(), std::make_pair (2, 0.0));
    EXPECT_EQ (rig.calls.deleted, std::vector<int>{ 2 });

    // The menu item and the fader double-click leave the same song.
    MixerRig twin (3, { "verb" });
    twin.song.tracks[2].gainDb = -7.0;
    twin.doubleClick (twin.trackRows (2)[StripRows::fader].getCentre());
    EXPECT_EQ (twin.song.tracks[2].gainDb, rig.song.tracks[2].gainDb);
    EXPECT_EQ (twin.calls.volume.back(), rig.calls.volume.back());
}

TEST (MixerMenus, ChannelColoursPassTheirHexTextAndAutoPassesNothing)
{
    MixerRig rig (2, {});
    const auto menu = rig.mixer.buildTrackMenu (0);
    const struct
    {
        int id;
        const char* colour;
    } cases[] = { { 9100, "#7aa2f7" }, { 9101, "#81c995" }, { 9105, "#6cd9d3" }, { 9109, "#9aa7ff" } };
    for (const auto& c : cases)
    {
        // The text is empty because the item is picked by its id; the search goes into the colour
        // sub-menu.
        ASSERT_TRUE (run (menu, {}, c.id));
        EXPECT_EQ (rig.calls.colour.back(), std::make_pair (0, juce::String (c.colour)));
    }
    ASSERT_TRUE (run (menu, "Auto (position ring)"));
    // An empty string is how the automatic colour is passed on, so a receiver must not treat it as
    // a missing value.
    EXPECT_EQ (rig.calls.colour.back(), std::make_pair (0, juce::String()));
}

TEST (MixerMenus, BusAndMasterMenus)
{
    MixerRig rig (2, { "verb", "delay" });
    // Lanes hold the tracks first and then the buses: with two tracks, bus 1 is lane 2 + 1 = 3.
    // The same number is expected in the delete call further down.
    rig.lanes[3]->muteButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (texts (readBack (rig.mixer.buildBusMenu (1))),
               "[delay (RETURN)]|Bus rack (chain)|Mute (on)|Solo|Return to unity|Delete bus");
    std::vector<int> selected;
    rig.mixer.onSelectStrip = [&] (int c) { selected.push_back (c); };
    rig.song.buses[1].gainDb = -9.0;
    const auto bus = rig.mixer.buildBusMenu (1);
    for (const auto* text : { "Bus rack (chain)", "Mute", "Return to unity", "Delete bus" })
        EXPECT_TRUE (run (bus, text)) << text;
    // Buses and the master are selected by negative numbers, which keeps them apart from tracks:
    // bus 1 arrives here as -3 and the master below as -1.
    EXPECT_EQ (selected, std::vector<int>{ -3 });
    // The lane was muted at the start, so this shows that the item toggles and does not just
    // switch mute on.
    EXPECT_FALSE (rig.lanes[3]->muteButton.getToggleState());
    EXPECT_EQ (rig.song.buses[1].gainDb, 0.0);
    EXPECT_EQ (rig.calls.deleted, std::vector<int>{ 3 });

    rig.lanes.clear();
    EXPECT_EQ (texts (readBack (rig.mixer.buildBusMenu (0))),
               "[verb (RETURN)]|Bus rack (chain)|Mute (off)|Solo (off)|Return to unity|Delete bus (off)");

    // The flag is set before building because the tick is read at that moment; running the item
    // later turns it off again and calls onProducerContext once.
    rig.mixer.producerContext = true;
    EXPECT_EQ (texts (readBack (rig.mixer.buildMasterMenu())),
               "[MASTER]|Master rack + verdict|Master to unity (0 dB)|Point the producer at the master (on)");
    std::vector<double> master;
    int context = 0;
    rig.mixer.onMasterGain = [&] (double dB) { master.push_back (dB); };
    rig.mixer.onProducerContext = [&] { ++context; };
    const auto m = rig.mixer.buildMasterMenu();
    for (const auto* text : { "Master rack + verdict", "Master to unity (0 dB)", "Point the producer at the master" })
        EXPECT_TRUE (run (m, text)) << text;
    EXPECT_EQ (selected.back(), -1);
    EXPECT_EQ (master, std::vector<double>{ 0.0 });
    EXPECT_FALSE (rig.mixer.producerContext);
    EXPECT_EQ (context, 1);
}

TEST (MixerMenus, BusAddMenuPassesTheKind)
{
    MixerRig rig (1, {});
    EXPECT_EQ (texts (readBack (rig.mixer.buildBusAddMenu())),
               "[NEW RETURN BUS]|verb (hall reverb)|space (big wash)|delay (dub echoes)|drive (saturation)|empty");
    // The labels carry a description, but the callback must get the bare kind, such as "verb" for
    // "verb (hall reverb)". The joined string would also reveal a missing or doubled call.
    juce::StringArray kinds;
    rig.mixer.onAddBus = [&] (const juce::String& k) { kinds.add (k); };
    const auto menu = rig.mixer.buildBusAddMenu();
    for (const auto* text :
         { "verb (hall reverb)", "space (big wash)", "delay (dub echoes)", "drive (saturation)", "empty" })
        run (menu, text);
    EXPECT_EQ (kinds.joinIntoString (","), "verb,space,delay,drive,empty");
}

TEST (MixerMenus, ItemsRunAfterTheSongChangedDoNothing)
{
    MixerRig rig (3, { "verb", "delay" });
    std::vector<int> calls;
    rig.mixer.onSelectStrip = [&] (int c) { calls.push_back (c); };
    rig.host.face = [&] (int c) { calls.push_back (c); };
    // Both menus are built for the last track and the last bus while these still exist, and are
    // used only after the song has shrunk.
    const auto track = rig.mixer.buildTrackMenu (2);
    const auto bus = rig.mixer.buildBusMenu (1);

    // One track and one bus remain, so track 2 and bus 1 are now out of range. Each action has to
    // check its index again when it runs, or it would reach past the end of the song's lists.
    rig.song.tracks.resize (1);
    rig.song.buses.resize (1);
    rig.makeLanes();
    for (const auto* text : { "Device rack (chain)", "Plugin face (2x-click)", "Mute", "Fader to unity (2x-click it)",
                              "Pan to centre (2x-click it)", "Delete track" })
        run (track, text);
    for (const auto* text : { "Bus rack (chain)", "Solo", "Return to unity", "Delete bus" })
        run (bus, text);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (rig.calls.volume.empty());
    EXPECT_TRUE (rig.calls.solo.empty() && rig.calls.mute.empty() && rig.calls.deleted.empty());

    // A menu that outlives its panel does nothing either.
    juce::PopupMenu orphan;
    {
        MixerRig gone (2, {});
        orphan = gone.mixer.buildMasterMenu();
    }
    run (orphan, "Point the producer at the master");
}

TEST (MixerMenus, RightClickFindsTheStripUnderTheMouse)
{
    MixerRig rig (3, { "verb" });
    const auto g = rig.mixer.geometry();
    // Reads the first row, which is the header and so names the strip that was hit. A point on no
    // strip gives an empty menu, reported as "(none)".
    const auto header = [&] (juce::Point<int> p)
    {
        const auto rows = readBack (rig.mixer.buildStripMenu (p));
        return rows.empty() ? juce::String ("(none)") : rows.front().text;
    };
    EXPECT_EQ (header (g.trackStrip (1, 0).getCentre()), "track1");
    // getRight() is the first pixel past the strip, so 3 more lands in the middle of the gap.
    EXPECT_EQ (header ({ g.trackStrip (0, 0).getRight() + 3, 100 }), "(none)"); // the 6 px gap between strips
    EXPECT_EQ (header (g.busStrip (0).getCentre()), "verb (RETURN)");
    EXPECT_EQ (header (g.masterStrip().getCentre()), "MASTER");
    EXPECT_EQ (header ({ 4, 4 }), "(none)");
}
