/*
 * Edits and draws the effect chain of the chosen track, bus or master, with one module per slot.
 * targetKind and targetIndex choose the chain, targetChain finds it in the song and refreshRack
 * rebuilds the modules from it. A structural edit made here checks its target, calls
 * onChainAboutToChange, changes the chain, calls onChainChanged and refreshes; moves and removals
 * are posted to the message loop first. Painting also fills the list of clickable areas that
 * mouseDown searches, so a click acts on what was last painted.
 */
#include "FxRackPanel.h"

#include "RackRules.h"
#include "look/Backdrop.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <map>

namespace vexadaw
{

FxRackPanel::FxRackPanel()
{
    // The false leaves ownership with the panel: content is a member, so the viewport must not
    // delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, true);
    viewport.setScrollBarThickness (8);
    viewport.onVisibleAreaChanged = [this] { repaint(); };
    addAndMakeVisible (viewport);
    startTimerHz (8);
}

FxRackPanel::~FxRackPanel()
{
    modules.clear();
    // content is declared after the viewport and is therefore destroyed before it, so it is
    // detached while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
std::vector<SongFx>* FxRackPanel::targetChain() const
{
    // The result points into the song itself and goes stale when the song is replaced or its track
    // or bus list reallocates. Don't keep it across a host callback; the edits below look it up
    // again after onChainAboutToChange.
    if (song == nullptr)
        return nullptr;
    if (targetKind == 2)
        return &song->master;
    if (targetKind == 1)
        return juce::isPositiveAndBelow (targetIndex, (int)song->buses.size()) ? &song->buses[(size_t)targetIndex].fx
                                                                               : nullptr;
    return juce::isPositiveAndBelow (targetIndex, (int)song->tracks.size()) ? &song->tracks[(size_t)targetIndex].fx
                                                                            : nullptr;
}

juce::String FxRackPanel::targetLabel() const
{
    if (song == nullptr)
        return {};
    if (targetKind == 2)
        return "MASTER";
    if (targetKind == 1)
        return juce::isPositiveAndBelow (targetIndex, (int)song->buses.size())
                   ? "bus:" + song->buses[(size_t)targetIndex].id
                   : juce::String ("bus:?");
    return juce::isPositiveAndBelow (targetIndex, (int)song->tracks.size()) ? song->tracks[(size_t)targetIndex].name
                                                                            : juce::String ("?");
}

juce::Colour FxRackPanel::targetColour() const
{
    if (targetKind == 2)
        return Palette::accent.interpolatedWith (Palette::text, 0.55f);
    if (targetKind == 1)
        return Palette::violet;
    return trackPaletteColour (targetIndex);
}

// A negative index becomes 0, but the upper end is not checked here: an index past the list makes
// targetChain return null, and the rack then shows no modules. lastTrack changes only for tracks,
// so the header can still offer the way back while a bus or the master is shown.
void FxRackPanel::setTarget (int kind, int index)
{
    targetKind = kind;
    targetIndex = juce::jmax (index, 0);
    if (kind == 0)
        lastTrack = targetIndex;
    if (selectedSlot != -1)
        selectionCleared();
    refreshRack();
}

void FxRackPanel::selectionCleared()
{
    selectedSlot = -1;
    if (onSelectionChanged)
        onSelectionChanged();
}

// Destroys every module and makes new ones, so no Module pointer may be kept across this call.
// Slot numbers are fixed in each module when it is made, which is why a change in the chain's
// order or length has to end here.
void FxRackPanel::refreshRack()
{
    modules.clear();
    if (auto* chain = targetChain())
        for (int i = 0; i < (int)chain->size(); ++i)
        {
            modules.push_back (std::make_unique<Module> (*this, i));
            content.addAndMakeVisible (*modules.back());
        }
    // Without a song (its edit is being replaced) the selection waits for
    // the chain it will be checked against.
    if (song != nullptr && selectedSlot >= getNumModules() && selectedSlot != -1)
        selectionCleared();
    // Called directly because the new modules need bounds although the panel's own size has not
    // changed.
    resized();
    repaint();
}

//==============================================================================
void FxRackPanel::appendFx (const SongFx& fx)
{
    // Checked before the callback, so that no undo snapshot is taken when there is nothing to
    // append to.
    if (targetChain() == nullptr)
        return;
    if (onChainAboutToChange)
        onChainAboutToChange();
    if (auto* chain = targetChain())
        chain->push_back (fx);
    if (onChainChanged)
        onChainChanged();
    refreshRack();
}

void FxRackPanel::showAddMenu()
{
    std::vector<SongFx> items;
    auto menu = buildAddMenu (items);
    // The menu returns at once and reports its result later, when the rack may be gone. The
    // callback therefore holds a safe pointer and its own copy of items.
    juce::Component::SafePointer<FxRackPanel> safe (this);
    // At the pointer that clicked "+ FX", not at the rack's corner.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, items] (int result)
                        {
                            // 0: the menu closed without a choice.
                            if (safe != nullptr && result >= 1 && result <= (int)items.size())
                                safe->appendFx (items[(size_t)result - 1]);
                        });
}

juce::PopupMenu FxRackPanel::buildAddMenu (std::vector<SongFx>& items) const
{
    juce::PopupMenu menu;
    items.clear();
    auto add = [&] (const juce::String& text, const juce::String& id, const juce::String& kind)
    {
        // The size after the push serves as the menu ID, so IDs start at 1 and leave 0 for a menu
        // closed without a choice.
        items.push_back (SongFx{ id, kind, {}, false, {} });
        menu.addItem ((int)items.size(), text);
    };
    // The built-in effects by family, each under its display name.
    std::map<juce::String, std::vector<std::pair<juce::String, juce::String>>> families;
    if (listFaustFx)
        for (auto& id : listFaustFx())
        {
            const auto label = rack::faustFxLabel (id);
            families[label.family].push_back ({ label.name, id });
        }
    for (auto& [family, effects] : families)
    {
        menu.addSectionHeader (family);
        // The map already yields the families in key order. The natural comparison orders numbers
        // inside names by value, so "Delay 2" comes before "Delay 10".
        std::sort (effects.begin(), effects.end(),
                   [] (const auto& a, const auto& b) { return a.first.compareNatural (b.first) < 0; });
        for (auto& [name, id] : effects)
            add (name, id, "faustfx");
    }
    menu.addSectionHeader ("BUILT-IN");
    add ("eq (4-band)", "eq", "eq");
    add ("comp", "comp", "comp");
    if (auto names = listVst3Fx ? listVst3Fx() : juce::StringArray(); ! names.isEmpty())
    {
        menu.addSectionHeader ("VST3 INSERTS");
        // These slots carry the same kind as the built-in Faust effects; here only the "vst3:"
        // prefix of the id tells them apart.
        for (auto& name : names)
            add (name, "vst3:" + name, "faustfx");
    }
    return menu;
}

// An edit ends by deleting the modules. Running it from the message loop lets a module's own mouse
// handler, if that asked for the edit, return before its module is destroyed.
void FxRackPanel::post (std::function<void (FxRackPanel&)> edit)
{
    juce::Component::SafePointer<FxRackPanel> safe (this);
    juce::MessageManager::callAsync (
        [safe, edit]
        {
            if (safe != nullptr)
                edit (*safe);
        });
}

void FxRackPanel::moveFx (int index, int delta)
{
    post (
        [index, delta] (FxRackPanel& rack)
        {
            // The indices are checked when the posted edit runs, not when it is requested, because
            // the chain or the target can change in between.
            auto* chain = rack.targetChain();
            const int other = index + delta;
            if (chain == nullptr || ! juce::isPositiveAndBelow (index, (int)chain->size()) ||
                ! juce::isPositiveAndBelow (other, (int)chain->size()))
                return;
            if (rack.onChainAboutToChange)
                rack.onChainAboutToChange();
            chain = rack.targetChain();
            std::swap ((*chain)[(size_t)index], (*chain)[(size_t)other]);
            // The selection stays with its effect on either side of the swap. Moving slot 1 by +1
            // while slot 2 is selected gives index 1 and other 2, so the selection becomes 1.
            if (rack.selectedSlot == index)
                rack.selectedSlot = other;
            else if (rack.selectedSlot == other)
                rack.selectedSlot = index;
            if (rack.onChainChanged)
                rack.onChainChanged();
            rack.refreshRack();
        });
}

// Here "to" is the effect's index in the finished chain, not a gap between modules. With A, B, C,
// D, moving 0 to 2 first leaves B, C, D and then inserts at 2, giving B, C, A, D.
void FxRackPanel::moveFxTo (int from, int to)
{
    post (
        [from, to] (FxRackPanel& rack)
        {
            auto* chain = rack.targetChain();
            if (chain == nullptr || ! juce::isPositiveAndBelow (from, (int)chain->size()) ||
                ! juce::isPositiveAndBelow (to, (int)chain->size()))
                return;
            if (rack.onChainAboutToChange)
                rack.onChainAboutToChange();
            chain = rack.targetChain();
            // Copied before the erase, which shifts the later slots down and would leave a
            // reference naming another effect.
            auto moved = (*chain)[(size_t)from];
            chain->erase (chain->begin() + from);
            chain->insert (chain->begin() + to, moved);
            if (rack.selectedSlot == from)
                rack.selectedSlot = to;
            if (rack.onChainChanged)
                rack.onChainChanged();
            rack.refreshRack();
        });
}

void FxRackPanel::removeFx (int slot)
{
    post (
        [slot] (FxRackPanel& rack)
        {
            // When the host handles removal, it gets the slot unchecked and the rack does nothing
            // more. The steps below are the rack's own version.
            if (rack.onRemoveSlot)
            {
                rack.onRemoveSlot (slot);
                return;
            }
            auto* chain = rack.targetChain();
            if (chain == nullptr || ! juce::isPositiveAndBelow (slot, (int)chain->size()))
                return;
            if (rack.onChainAboutToChange)
                rack.onChainAboutToChange();
            chain = rack.targetChain();
            chain->erase (chain->begin() + slot);
            // With slot 3 selected, removing slot 3 clears the selection, removing slot 1 makes it
            // 2, and removing slot 4 leaves it alone.
            if (rack.selectedSlot == slot)
                rack.selectionCleared();
            else if (rack.selectedSlot > slot)
            {
                // The selection moves up with its effect.
                --rack.selectedSlot;
                if (rack.onSelectionChanged)
                    rack.onSelectionChanged();
            }
            if (rack.onChainChanged)
                rack.onChainChanged();
            rack.refreshRack();
        });
}

// Counts the modules whose centre lies left of the pointer, which gives a gap from 0 (before the
// first) to the number of modules (after the last). With centres at 100, 250 and 400, a pointer at
// 300 gives gap 2. contentX must be in the content's coordinates, like the module bounds, or
// scrolling would shift the result.
void FxRackPanel::updateDropIndex (int contentX)
{
    int gap = 0;
    for (auto& m : modules)
        if (m->getBounds().getCentreX() < contentX)
            ++gap;
    if (gap != dropIndex)
    {
        dropIndex = gap;
        repaint();
    }
}

// The drag state is copied and reset before the move is decided, so the drop bar disappears even
// when nothing moves. dropTarget turns the gap into a final index for moveFxTo; a negative result
// means no move.
void FxRackPanel::finishModuleDrag()
{
    const int from = dragFrom, gap = dropIndex;
    dragFrom = dropIndex = -1;
    repaint();
    const int to = rack::dropTarget (from, gap);
    if (to >= 0)
        moveFxTo (from, to);
}

// Not a structural edit: it runs at once, keeps the modules and reports through onParamEdited
// instead of the chain callbacks. The song's slot is changed even when no live plug-in is found
// for it.
void FxRackPanel::toggleBypass (int slot)
{
    auto* chain = targetChain();
    if (chain == nullptr || ! juce::isPositiveAndBelow (slot, (int)chain->size()))
        return;
    auto& fx = (*chain)[(size_t)slot];
    fx.bypass = ! fx.bypass;
    if (pluginForSlot)
        if (auto plugin = pluginForSlot (slot))
            plugin->setEnabled (! fx.bypass);
    if (onParamEdited)
        onParamEdited();
    repaint();
    for (auto& m : modules)
        m->repaint();
}

//==============================================================================
void FxRackPanel::timerCallback()
{
    // The timer keeps running while the rack is hidden, but does no work then.
    if (! isShowing())
        return;
    for (auto& m : modules)
        for (auto& k : m->knobs)
            k->followParameter();
    if (checkRunning || autoRunning)
        repaint (getWidth() - 276, 0, 276, 32);
}

void FxRackPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    int viewWidth = juce::jmax (w - 16, 0);
    // Leaves room for the master check card. In a panel 1000 wide the viewport gets 710 pixels and
    // ends at 718, and the card starts at 724.
    if (targetKind == 2)
        viewWidth = juce::jmax (viewWidth - 274, 0);
    viewport.setBounds (8, 30, viewWidth, juce::jmax (h - 34, 0));

    const int moduleHeight = juce::jmax (viewport.getHeight() - 10, 60);
    int x = 2;
    for (auto& m : modules)
    {
        m->setBounds (x, 2, rack::moduleWidthFor ((int)m->knobs.size()), moduleHeight);
        x += m->getWidth() + 8;
    }
    // The x just past the last module and its 8-pixel gap, in content coordinates; paint puts the
    // add tile there. Two modules 150 wide give 2 + 158 + 158 = 318.
    rowEnd = x;
    // The extra 134 pixels hold the 124-wide add tile and a margin, so the row can be scrolled far
    // enough to show a tile that is not itself a child of the content.
    const int contentWidth = modules.empty() ? rowEnd + 2 : juce::jmax (rowEnd + 134, viewport.getWidth());
    content.setSize (contentWidth, juce::jmax (viewport.getHeight() - 8, 1));
}

// Returns the first match in the order the areas were painted. The pointer is good only until the
// next paint, which clears the list.
const FxRackPanel::Hit* FxRackPanel::hitAt (juce::Point<float> p) const
{
    for (auto& hit : hits)
        if (hit.area.contains (p))
            return &hit;
    return nullptr;
}

void FxRackPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto* hit = hitAt (e.position);
    if (hit == nullptr)
        return;
    // Copied out because the hit lives in a list that painting rebuilds, and the actions below run
    // host callbacks.
    const auto name = hit->name;
    const int index = hit->index;
    if (name == "close")
    {
        if (onClose)
            onClose();
    }
    else if (name == "track" || name == "bus" || name == "master")
    {
        // The same steps as setTarget, with the kind taken from the chip's name. Clicking the chip
        // of the current target also clears the selection.
        targetKind = name == "track" ? 0 : name == "bus" ? 1 : 2;
        targetIndex = name == "master" ? 0 : juce::jmax (index, 0);
        if (targetKind == 0)
            lastTrack = targetIndex;
        if (selectedSlot != -1)
            selectionCleared();
        refreshRack();
    }
    else if (name == "add")
        showAddMenu();
    else if (name == "check")
    {
        if (onMasterCheck)
            onMasterCheck();
    }
    else if (name == "auto")
    {
        if (onAutoMaster)
            onAutoMaster();
    }
    else if (name == "fix")
        askToFixMaster();
    else if (name == "cancel")
    {
        if (onCancelMasterJob)
            onCancelMasterJob();
    }
}

void FxRackPanel::mouseMove (const juce::MouseEvent& e)
{
    hover = e.position;
    // Only the header chips react to hover, so repainting their 26-pixel strip is enough.
    repaint (0, 0, getWidth(), 26);
}

void FxRackPanel::mouseExit (const juce::MouseEvent&)
{
    // A point outside every header chip, so none stays lit after the pointer leaves.
    hover = { -1.0f, -1.0f };
    repaint (0, 0, getWidth(), 26);
}

//==============================================================================
void FxRackPanel::paintHeader (juce::Graphics& g)
{
    const float w = (float)getWidth();
    const auto colour = targetColour();
    g.setGradientFill (
        juce::ColourGradient (colour.withAlpha (0.1f), 0.0f, 0.0f, colour.withAlpha (0.0f), 420.0f, 0.0f, false));
    g.fillRect (0.0f, 0.0f, w, 26.0f);
    g.setColour (Palette::edge);
    g.drawHorizontalLine (25, 0.0f, w);
    g.setColour (colour.withAlpha (0.95f));
    g.fillRoundedRectangle (2.0f, 4.0f, 3.5f, 18.0f, 1.75f);

    // The space still free for chips. Each one cuts its width off the left, so the order of the
    // calls below is the order on screen.
    auto row = juce::Rectangle<float> (10.0f, 3.0f, w - 20.0f, 20.0f);
    g.setColour (Palette::textFaint);
    g.setFont (trackedFont (9.0f));
    g.drawText ("RACK", row.removeFromLeft (juce::jmin (38.0f, row.getWidth())), juce::Justification::centredLeft,
                false);

    const auto chipFont = VexaFonts::sans (10.0f, true);
    auto chip = [&] (const juce::String& text, juce::Colour c, bool active, const juce::String& hit, int index)
    {
        const float width = textWidth (chipFont, text) + 20.0f;
        // A chip that would leave less than 4 pixels is skipped and gets no clickable area either.
        // With 100 pixels free, a 96-wide chip is drawn and a 97-wide one is not; a narrower chip
        // after it may still fit.
        if (row.getWidth() - width < 4.0f)
            return;
        const auto area = row.removeFromLeft (width).withSizeKeepingCentre (width, 18.0f);
        row.removeFromLeft (5.0f);
        const bool hovered = area.contains (hover);
        const float fill = active ? 0.3f : hovered ? 0.19f : 0.1f;
        const float text_ = active ? 0.95f : hovered ? 0.7f : 0.4f;
        drawChip (g, area, c, text, chipFont, fill, text_, false);
        hits.push_back ({ area, hit, index });
    };
    if (song != nullptr)
    {
        // Only one track has a chip: the target, or the last one shown while a bus or the master
        // is the target. The index is checked because the song may have lost tracks since it was
        // stored.
        const int track = targetKind == 0 ? targetIndex : lastTrack;
        if (juce::isPositiveAndBelow (track, (int)song->tracks.size()))
            chip (song->tracks[(size_t)track].name, trackColour (song->tracks[(size_t)track], track), targetKind == 0,
                  "track", track);
        for (int b = 0; b < (int)song->buses.size(); ++b)
            chip ("bus:" + song->buses[(size_t)b].id, Palette::violet, targetKind == 1 && targetIndex == b, "bus", b);
    }
    // From here on the header needs no song, so these chips and the close cross are also there
    // while none is set.
    chip ("MASTER", Palette::accent.interpolatedWith (Palette::text, 0.55f), targetKind == 2, "master", 0);
    row.removeFromLeft (8.0f);
    chip ("+ FX", Palette::green, false, "add", 0);

    const juce::Rectangle<float> close (w - 27.0f, 4.0f, 18.0f, 18.0f);
    g.setColour (Palette::textDim);
    g.drawLine (close.getX() + 5.0f, close.getY() + 5.0f, close.getX() + 13.0f, close.getY() + 13.0f, 1.2f);
    g.drawLine (close.getX() + 5.0f, close.getY() + 13.0f, close.getX() + 13.0f, close.getY() + 5.0f, 1.2f);
    hits.push_back ({ close, "close", 0 });
}

// Draws both the add tile after the last module and the placeholder rows of an empty chain.
// plusAlpha matters only when plus is true.
void FxRackPanel::paintTile (juce::Graphics& g, juce::Rectangle<float> tile, const juce::String& number, bool plus,
                             float plusAlpha)
{
    g.setColour (Palette::ink.withAlpha (0.55f));
    g.fillRoundedRectangle (tile, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.3f), 0.0f, tile.getY(),
                                             juce::Colours::black.withAlpha (0.0f), 0.0f, tile.getY() + 7.0f, false));
    g.fillRect (tile.withHeight (7.0f).reduced (4.0f, 0.0f));
    g.setColour (juce::Colours::white.withAlpha (0.045f));
    g.drawRoundedRectangle (tile.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (Palette::textFaint.withAlpha (0.5f));
    g.fillEllipse (tile.getX() + 9.0f, tile.getY() + 9.0f, 5.0f, 5.0f);
    g.setColour (Palette::textFaint.withAlpha (0.7f));
    g.setFont (VexaFonts::sans (8.0f, true));
    g.drawText (number, juce::Rectangle<float> (tile.getX() + 18.0f, tile.getY() + 5.0f, 30.0f, 12.0f),
                juce::Justification::centredLeft, false);
    if (plus)
    {
        // 62 is the middle of the 124-wide add tile. In the placeholder rows, which can be up to
        // 420 wide, the plus keeps this distance from the left edge.
        const auto c = juce::Point<float> (tile.getX() + 62.0f, tile.getCentreY());
        g.setColour (Palette::green.withAlpha (plusAlpha));
        g.fillRoundedRectangle (juce::Rectangle<float> (14.0f, 2.2f).withCentre (c), 1.1f);
        g.fillRoundedRectangle (juce::Rectangle<float> (2.2f, 14.0f).withCentre (c), 1.1f);
    }
}

void FxRackPanel::paint (juce::Graphics& g)
{
    // Emptied even for a partial repaint: the whole method runs each time with only its drawing
    // clipped, so the full list is built again. Without this, old areas would pile up and be found
    // first.
    hits.clear();
    drawCachedBackdrop (g, getLocalBounds());
    paintHeader (g);

    const auto view = viewport.getBounds().toFloat();
    auto* chain = targetChain();
    if (chain != nullptr && ! chain->empty())
    {
        g.setColour (targetColour().withAlpha (0.16f));
        g.fillRoundedRectangle (view.getX() + 2.0f, view.getCentreY() - 4.75f, view.getWidth() - 4.0f, 1.5f, 0.75f);
        // Turns rowEnd from content into panel coordinates. With the view at x 8, rowEnd 318 and a
        // scroll of 100, the tile starts at 226.
        const float tileX = view.getX() + (float)rowEnd - (float)viewport.getViewPositionX();
        if (tileX < view.getRight() - 20.0f)
        {
            const juce::Rectangle<float> tile (tileX, view.getY() + 2.0f, 124.0f,
                                               juce::jmax (view.getHeight() - 12.0f, 58.0f));
            juce::Graphics::ScopedSaveState save (g);
            // The panel draws the tile itself, so the viewport does not clip it; without this a
            // scrolled tile could spill past the view. The clickable area is cut to the view for
            // the same reason.
            g.reduceClipRegion (view.toNearestInt());
            // The number the next effect would get: three effects show "04", ten show "11".
            const int next = (int)chain->size() + 1;
            paintTile (g, tile, (next < 10 ? "0" : "") + juce::String (next), true, 0.45f);
            hits.push_back ({ tile.getIntersection (view), "add", 0 });
        }
    }
    else if (chain != nullptr)
    {
        // An empty chain shows up to three rows 48 pixels apart, as many as fit. With the view
        // from 30 to 150, rows end at 78 and 126 and the third would end at 174, so two are drawn.
        // Only the first has a plus and can be clicked.
        const float rowWidth = juce::jmin (view.getWidth() - 24.0f, 420.0f);
        if (rowWidth >= 121.0f)
            for (int i = 0; i < 3; ++i)
            {
                const float y = view.getY() + 8.0f + 48.0f * (float)i;
                if (y + 40.0f > view.getBottom())
                    break;
                const juce::Rectangle<float> tile (view.getCentreX() - rowWidth / 2.0f, y, rowWidth, 40.0f);
                paintTile (g, tile, "0" + juce::String (i + 1), i == 0, 0.55f);
                if (i == 0)
                    hits.push_back ({ tile, "add", 0 });
            }
    }

    if (targetKind == 2)
        paintMasterCheck (g, { (float)getWidth() - 276.0f, 30.0f, 268.0f, (float)getHeight() - 36.0f });
}

// The drop bar is drawn here rather than in paint because the modules are children and would cover
// it.
void FxRackPanel::paintOverChildren (juce::Graphics& g)
{
    if (dragFrom < 0 || dropIndex < 0 || modules.empty())
        return;
    const auto& first = modules.front()->getBounds();
    float x;
    // Gap 0 has no module before it, so the bar goes left of the first; any other gap uses the
    // right edge of the module before it, so gap 2 uses modules[1]. The limit keeps the index
    // valid if modules have gone since the drag began.
    if (dropIndex == 0)
        x = (float)first.getX() - 4.0f;
    else
        x = (float)modules[(size_t)juce::jmin (dropIndex, getNumModules()) - 1]->getRight() + 2.0f;
    // Module bounds are relative to the scrolled content, while this method draws in panel
    // coordinates.
    const auto inPanel = getLocalPoint (&content, juce::Point<float> (x, (float)first.getY()));
    const juce::Rectangle<float> bar (inPanel.x, inPanel.y, 3.0f, (float)first.getHeight());
    if (! getLocalBounds().toFloat().intersects (bar))
        return;
    drawSoftGlow (g, bar, Palette::accent, 2.0f, 2.5f);
    g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.95f), bar.getX(), bar.getY(),
                                             Palette::violet.withAlpha (0.95f), bar.getX(), bar.getBottom(), false));
    g.fillRoundedRectangle (bar, 1.5f);
}

} // namespace vexadaw
