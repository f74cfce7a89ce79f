/*
 * Builds the mixer's pop-up menus and shows them. stripMenu() lets buildStripMenu() find the strip
 * under the mouse and pick the track, bus or master menu, while busAddMenu() opens the menu for
 * new returns. The menus are shown asynchronously, so an action runs after its builder has
 * returned: it holds a safe pointer to the panel and an index or a text, and checks the pointer,
 * and the index where there is one, before acting. Changes go out through the panel's callbacks,
 * its gain and pan setters or the lane's toggles; ticks and enabled states are a snapshot from the
 * moment of building.
 */
#include "MixerPanel.h"

#include "look/TrackColour.h"

namespace vexadaw
{

namespace
{
using Safe = juce::Component::SafePointer<MixerPanel>;

// Bundles text, state and action in one item; the action travels with it, so no code has to map a
// returned id to a command.
juce::PopupMenu::Item item (const juce::String& text, bool enabled, bool ticked, std::function<void()> action)
{
    juce::PopupMenu::Item i (text);
    i.isEnabled = enabled;
    i.isTicked = ticked;
    i.action = std::move (action);
    return i;
}

bool isTrack (const MixerPanel& p, int track)
{
    // False also for a null song, a negative index or one past the end, so song->tracks[track] may
    // be read after it.
    return p.song != nullptr && juce::isPositiveAndBelow (track, (int)p.song->tracks.size());
}

bool isBus (const MixerPanel& p, int bus)
{
    return p.song != nullptr && juce::isPositiveAndBelow (bus, (int)p.song->buses.size());
}

/** The colour text the lanes keep: "#" and six lower-case hex digits. */
juce::String colourText (juce::Colour c)
{
    // Passing false leaves the alpha out: opaque 0xffFF8000 becomes "#ff8000".
    return "#" + c.toDisplayString (false).toLowerCase();
}
} // namespace

//==============================================================================
juce::PopupMenu MixerPanel::buildTrackMenu (int track)
{
    juce::PopupMenu menu;
    // An index outside the song gives a menu without items, which stripMenu() does not open.
    if (! isTrack (*this, track))
        return menu;
    Safe safe (this);
    // Null when the track has no lane. It is used only while building, for ticks and enabled
    // states; no action captures it.
    auto* lane = trackLaneAt (track);
    // Items look the lane up again when they run: the lanes may have been
    // rebuilt while the menu was open.
    const auto whenTrack = [safe, track] (std::function<void (MixerPanel&)> f)
    {
        // Wraps an action in the checks every track item needs when it runs: the panel still
        // exists and the index still names a track. Everything is captured by value, since this
        // function has long returned by then.
        return [safe, track, f]
        {
            if (safe != nullptr && isTrack (*safe, track))
                f (*safe);
        };
    };

    menu.addSectionHeader (song->tracks[(size_t)track].name);
    menu.addItem (item ("Device rack (chain)", true, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                // onSelectStrip takes one number for all strips: 0 and up for
                                // tracks, -1 for the master, -2 and down for buses.
                                if (p.onSelectStrip)
                                    p.onSelectStrip (track);
                            })));
    menu.addItem (
        item ("Plugin face (2x-click)", true, false, whenTrack ([track] (MixerPanel& p) { p.host.openFace (track); })));
    menu.addSeparator();
    // The null test comes first in both conditions, so muteButton is read only when the lane
    // exists.
    menu.addItem (item ("Mute", lane != nullptr, lane != nullptr && lane->muteButton.getToggleState(),
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                if (auto* l = p.trackLaneAt (track))
                                    l->toggleMute();
                                p.repaint();
                            })));
    menu.addItem (item ("Solo", lane != nullptr, lane != nullptr && lane->soloButton.getToggleState(),
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                if (auto* l = p.trackLaneAt (track))
                                    l->toggleSolo();
                                p.repaint();
                            })));
    menu.addItem (item ("Fader to unity (2x-click it)", true, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                p.setTrackGainFromPanel (track, 0.0);
                                p.repaint();
                            })));
    menu.addItem (item ("Pan to centre (2x-click it)", true, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                p.setTrackPanFromPanel (track, 0.0);
                                p.repaint();
                            })));
    menu.addSeparator();
    // Greyed out while no callback is set; the action tests it again because it could be cleared
    // while the menu is open.
    menu.addItem (item ("Rename...", (bool)onRename, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                if (p.onRename)
                                    p.onRename (track);
                            })));
    // The colour submenu appears only for a lane that can take a colour.
    if (lane != nullptr && lane->onSetColour)
    {
        juce::PopupMenu colours;
        // Adds the chosen text to the whenTrack() checks. Each entry keeps its own copy of the
        // text, so ten swatches made in one loop stay distinct.
        const auto setColour = [whenTrack, track] (const juce::String& text)
        {
            return whenTrack (
                [track, text] (MixerPanel& p)
                {
                    if (auto* l = p.trackLaneAt (track); l != nullptr && l->onSetColour)
                        l->onSetColour (text);
                });
        };
        for (int j = 0; j < 10; ++j)
        {
            // The label is ten spaces: the entry is told apart by its colour, not by words.
            auto entry = item (juce::String::repeatedString (" ", 10), true, false,
                               setColour (colourText (trackPaletteColour (j))));
            entry.itemID = 9100 + j;
            entry.colour = trackPaletteColour (j);
            colours.addItem (entry);
        }
        colours.addSeparator();
        colours.addItem (item ("Auto (position ring)", true, false, setColour ({})));
        menu.addSubMenu ("Channel colour", colours);
    }
    menu.addItem (item ("MIDI learn: volume", (bool)onMidiLearn, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                // The flag chooses the target: false learns the volume, true the
                                // pan.
                                if (p.onMidiLearn)
                                    p.onMidiLearn (track, false);
                            })));
    menu.addItem (item ("MIDI learn: pan", (bool)onMidiLearn, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                if (p.onMidiLearn)
                                    p.onMidiLearn (track, true);
                            })));
    menu.addSeparator();
    menu.addItem (item ("Delete track", lane != nullptr && lane->onDeleteTrack, false,
                        whenTrack (
                            [track] (MixerPanel& p)
                            {
                                // The lane pointer is not used after this call, which may take the
                                // lane away.
                                if (auto* l = p.trackLaneAt (track); l != nullptr && l->onDeleteTrack)
                                    l->onDeleteTrack();
                            })));
    return menu;
}

juce::PopupMenu MixerPanel::buildBusMenu (int bus)
{
    juce::PopupMenu menu;
    if (! isBus (*this, bus))
        return menu;
    Safe safe (this);
    auto* lane = busStripAt (bus);
    // The same guard as whenTrack(), with the index checked against the song's buses.
    const auto whenBus = [safe, bus] (std::function<void (MixerPanel&)> f)
    {
        return [safe, bus, f]
        {
            if (safe != nullptr && isBus (*safe, bus))
                f (*safe);
        };
    };
    menu.addSectionHeader (song->buses[(size_t)bus].id + " (RETURN)");
    menu.addItem (item ("Bus rack (chain)", true, false,
                        whenBus (
                            [bus] (MixerPanel& p)
                            {
                                // Buses are coded below the master's -1: bus 0 sends -2, bus 1
                                // sends -3.
                                if (p.onSelectStrip)
                                    p.onSelectStrip (-bus - 2);
                            })));
    menu.addItem (item ("Mute", lane != nullptr, lane != nullptr && lane->muteButton.getToggleState(),
                        whenBus (
                            [bus] (MixerPanel& p)
                            {
                                if (auto* l = p.busStripAt (bus))
                                    l->toggleMute();
                                p.repaint();
                            })));
    menu.addItem (item ("Solo", lane != nullptr, lane != nullptr && lane->soloButton.getToggleState(),
                        whenBus (
                            [bus] (MixerPanel& p)
                            {
                                if (auto* l = p.busStripAt (bus))
                                    l->toggleSolo();
                                p.repaint();
                            })));
    menu.addItem (item ("Return to unity", true, false,
                        whenBus (
                            [bus] (MixerPanel& p)
                            {
                                p.setBusGainFromPanel (bus, 0.0);
                                p.repaint();
                            })));
    menu.addItem (item ("Delete bus", lane != nullptr && lane->onDeleteTrack, false,
                        whenBus (
                            [bus] (MixerPanel& p)
                            {
                                // Return strips are lanes too, so deleting a bus goes through the
                                // same onDeleteTrack callback.
                                if (auto* l = p.busStripAt (bus); l != nullptr && l->onDeleteTrack)
                                    l->onDeleteTrack();
                            })));
    return menu;
}

juce::PopupMenu MixerPanel::buildMasterMenu()
{
    juce::PopupMenu menu;
    // No index to guard here: the panel's pointer is the only thing that can go stale.
    Safe safe (this);
    menu.addSectionHeader ("MASTER");
    menu.addItem (item ("Master rack + verdict", true, false,
                        [safe]
                        {
                            if (safe != nullptr && safe->onSelectStrip)
                                safe->onSelectStrip (-1);
                        }));
    menu.addItem (item ("Master to unity (0 dB)", true, false,
                        [safe]
                        {
                            if (safe == nullptr)
                                return;
                            if (safe->onMasterGain)
                                safe->onMasterGain (0.0);
                            safe->repaint();
                        }));
    menu.addItem (item ("Point the producer at the master", true, producerContext,
                        [safe]
                        {
                            if (safe == nullptr)
                                return;
                            // Flipped before the callback runs, so that a listener reading
                            // producerContext sees the new state.
                            safe->producerContext = ! safe->producerContext;
                            if (safe->onProducerContext)
                                safe->onProducerContext();
                            safe->repaint();
                        }));
    return menu;
}

juce::PopupMenu MixerPanel::buildBusAddMenu()
{
    juce::PopupMenu menu;
    Safe safe (this);
    menu.addSectionHeader ("NEW RETURN BUS");
    for (const auto* label :
         { "verb (hall reverb)", "space (big wash)", "delay (dub echoes)", "drive (saturation)", "empty" })
    {
        // The kind handed to onAddBus is the label's first word: "verb (hall reverb)" gives
        // "verb", and "empty", which has no space, is kept whole.
        const auto kind = juce::String (label).upToFirstOccurrenceOf (" ", false, false);
        menu.addItem (item (label, true, false,
                            [safe, kind]
                            {
                                if (safe != nullptr && safe->onAddBus)
                                    safe->onAddBus (kind);
                            }));
    }
    return menu;
}

juce::PopupMenu MixerPanel::buildStripMenu (juce::Point<int> position)
{
    if (song == nullptr || lanes == nullptr)
        return {};
    const auto g = geometry();
    // Tracks scrolled under the bus area still have rectangles there, so they are tested only left
    // of the edge where paint() clips them; beyond it the click belongs to a return or the master.
    if (position.x < g.busAreaX() - 4)
        for (int i = 0; i < g.trackStrips; ++i)
            if (g.trackStrip (i, scrollX).contains (position))
                return buildTrackMenu (i);
    for (int b = 0; b < g.buses; ++b)
        if (g.busStrip (b).contains (position))
            return buildBusMenu (b);
    if (g.masterStrip().contains (position))
        return buildMasterMenu();
    return {};
}

void MixerPanel::stripMenu (const juce::MouseEvent& e)
{
    auto menu = buildStripMenu (e.getPosition());
    // A click between the strips gives an empty menu, and nothing opens.
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void MixerPanel::busAddMenu()
{
    const auto tab = geometry().addBusTab();
    // The target area is given in screen coordinates, hence the conversion; with a null parent
    // component the menu opens in a window of its own.
    buildBusAddMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (tab)).withParentComponent (nullptr));
}

} // namespace vexadaw
