/*
 * Shows a sound library as one flat list of rows, in which headers and entries are the same kind
 * of item and an empty id marks a header. Every change of sources, filter text or open sections
 * goes through refilter, which rebuilds the rows and resizes the scrolled content. The inner
 * content component paints those rows and turns mouse positions into row numbers, then hands
 * presses, double-clicks and drags to the rail and its callbacks. Row numbers hold only until the
 * next rebuild, so handlers copy an item before they act on it.
 */
#include "BrowserRail.h"

#include "builder/LibrarySections.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

namespace
{

// Sets the order of the instrument groups. The names are compared with what librarySectionOf
// returns, so an instrument whose section is not spelled here gets no row.
const char* const groupOrder[] = { "DRUMS",           "BASS",          "KEYS",         "LEADS", "PADS + VOICES",
                                   "MALLETS + BELLS", "BRASS + WINDS", "WORLD + MORE", "FX" };

juce::Font kerned (juce::Font font, float kerning)
{
    font.setExtraKerningFactor (kerning);
    return font;
}

void fillTriangle (juce::Graphics& g, float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    g.fillPath (p);
}

} // namespace

juce::String railDragText (const juce::String& section, const juce::String& id)
{
    return section + "\n" + id;
}

juce::Image makeDragImage (const juce::String& text, juce::Colour colour)
{
    const auto font = VexaFonts::sans (12.0f, true);
    // The 34 extra pixels hold the dot, the margins and some slack. Text 100 wide gives a pill of
    // 134, with a text box from 21 to 128; beyond the 240 limit the text is cut with an ellipsis.
    const int w = juce::jlimit (64, 240, (int)std::ceil (font.getStringWidthFloat (text)) + 34);
    // Twice the logical size in pixels, matched by the scale transform below and by the 2.0 that
    // callers give to ScaledImage; the three must change together.
    juce::Image image (juce::Image::ARGB, w * 2, 48, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    const juce::Rectangle<float> pill (0.5f, 0.5f, (float)w - 1.0f, 23.0f);
    g.setColour (juce::Colour (0xf011131c));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (colour.withAlpha (0.2f));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (colour.withAlpha (0.9f));
    g.drawRoundedRectangle (pill, 11.0f, 1.2f);
    g.setColour (colour.brighter (0.25f));
    g.fillEllipse (9.0f, 9.0f, 6.0f, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (21.0f, 0.0f, (float)w - 27.0f, 24.0f), juce::Justification::centredLeft,
                true);
    return image;
}

//==============================================================================
class BrowserRail::Content : public juce::Component
{
public:
    explicit Content (BrowserRail& r)
        : rail (r)
    {
    }

    BrowserRail& rail;
    int hover = -1;

    void paint (juce::Graphics& g) override
    {
        const float W = (float)getWidth();
        const auto clip = g.getClipBounds();
        for (int i = 0; i < (int)rail.rows.size(); ++i)
        {
            const int yi = 4 + rowHeight * i;
            // Rows wholly outside the clip are skipped, so a long library costs little more to
            // paint than its visible part.
            if (yi > clip.getBottom() || yi + rowHeight < clip.getY())
                continue;
            const auto& item = rail.rows[(size_t)i];
            const float y = (float)yi;
            // The order of these tests matters: entries are known by their id alone, and
            // isSubHeader only tells the two kinds of header apart.
            if (item.id.isNotEmpty())
                paintEntry (g, item, i, y, W);
            else if (item.isSubHeader)
                paintGroup (g, item, y, W);
            else
                paintHeader (g, item, i, y, W);
        }
    }

    void paintEntry (juce::Graphics& g, const Item& item, int i, float y, float W)
    {
        const auto c = rail.entryColour (item);
        const bool sel = i == rail.selected, hov = i == hover;
        juce::ColourGradient grad (c.withAlpha (sel ? 0.19f : (hov ? 0.13f : 0.085f)), 4.0f, y,
                                   c.withAlpha (sel ? 0.035f : 0.014f), W - 4.0f, y, false);
        g.setGradientFill (grad);
        g.fillRoundedRectangle (4.0f, y, W - 8.0f, (float)rowHeight, 5.0f);
        if (sel)
        {
            g.setColour (c.withAlpha (0.45f));
            g.drawRoundedRectangle (4.5f, y + 0.5f, std::max (0.0f, W - 9.0f), 20.0f, 5.0f, 1.0f);
        }
        g.setColour ((hov ? c.brighter (0.25f) : c).withAlpha (sel ? 0.95f : (hov ? 0.8f : 0.55f)));
        g.fillRoundedRectangle (6.0f, y + 3.5f, 2.5f, 14.0f, 1.25f);
        g.setColour (sel ? Palette::text : Palette::textDim.brighter (hov ? 0.25f : 0.12f));
        g.setFont (VexaFonts::sans (11.5f, sel));
        // Instrument entries sit one level deeper, under a group header, so they are indented 4
        // pixels further than those of the other sections.
        const float x = item.section == "INSTRUMENTS" ? 20.0f : 16.0f;
        g.drawText (rail.entryText (item), juce::Rectangle<float> (x, y, W - 24.0f, (float)rowHeight),
                    juce::Justification::centredLeft, true);
    }

    void paintGroup (juce::Graphics& g, const Item& item, float y, float W)
    {
        const auto c = item.colour;
        g.setColour (c.withAlpha (0.75f));
        // The triangle points down when the group is open and right when it is closed.
        if (rail.isOpen (item.section))
            fillTriangle (g, 12.0f, y + 10.0f, 18.0f, y + 10.0f, 15.0f, y + 14.0f);
        else
            fillTriangle (g, 13.5f, y + 8.5f, 13.5f, y + 14.5f, 17.5f, y + 11.5f);
        g.setColour (c.withAlpha (0.55f).brighter (0.2f));
        g.setFont (kerned (VexaFonts::sans (7.5f, true), 0.09f));
        g.drawText (item.section, juce::Rectangle<float> (21.0f, y + 6.0f, W - 56.0f, 11.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (Palette::textFaint.withAlpha (0.5f));
        g.setFont (VexaFonts::mono (7.5f));
        g.drawText (juce::String (item.count), juce::Rectangle<float> (W - 34.0f, y + 6.0f, 26.0f, 11.0f),
                    juce::Justification::centredRight, true);
    }

    void paintHeader (juce::Graphics& g, const Item& item, int i, float y, float W)
    {
        // The dividing line separates a section from the one above, so the first row goes without
        // it.
        if (i > 0)
        {
            g.setColour (Palette::edge.withAlpha (0.7f));
            g.drawHorizontalLine ((int)(y + 2.0f), 8.0f, W - 8.0f);
        }
        g.setColour (item.colour.withAlpha (0.9f));
        if (rail.isOpen (item.section))
            fillTriangle (g, 6.5f, y + 9.5f, 12.5f, y + 9.5f, 9.5f, y + 13.5f);
        else
            fillTriangle (g, 8.0f, y + 8.0f, 8.0f, y + 14.0f, 12.0f, y + 11.0f);
        g.setColour (Palette::textFaint.brighter (0.1f));
        g.setFont (kerned (VexaFonts::sans (8.5f, true), 0.09f));
        g.drawText (item.section, juce::Rectangle<float> (16.0f, y + 5.0f, W - 50.0f, 12.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (Palette::textFaint.withAlpha (0.75f));
        g.setFont (VexaFonts::mono (8.5f));
        g.drawText (juce::String (item.count), juce::Rectangle<float> (W - 34.0f, y + 5.0f, 26.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    void mouseMove (const juce::MouseEvent& e) override
    {
        const int row = rail.rowAt (e.y);
        // Repaints only when the mouse crosses into another row, not on each pixel of movement.
        if (row != hover)
        {
            hover = row;
            repaint();
        }
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hover = -1;
        repaint();
    }

    void mouseDown (const juce::MouseEvent& e) override { rail.pressed (rail.rowAt (e.y), e); }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        const int row = rail.rowAt (e.y);
        if (row < 0 || rail.rows[(size_t)row].id.isEmpty())
            return;
        // A copy, because the callback may lead to new sources and so to a rebuild of the rows
        // while the item is still in use.
        const auto item = rail.rows[(size_t)row];
        if (rail.onActivate)
            rail.onActivate (item.section, item.id);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // The row comes from where the button went down, not from where the mouse is now, so a
        // quick drag still carries the entry that was pressed.
        const auto description = rail.dragDescriptionFor (e.getMouseDownY(), e.getDistanceFromDragStart());
        if (description.isEmpty())
            return;
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        // Drag events keep arriving while the mouse moves, so a drag already under way must not be
        // started again. Without a container among the parents there is nothing to carry it.
        if (container == nullptr || container->isDragAndDropActive())
            return;
        // Needs no range check: a description that is not empty proves that this press position
        // lies on an entry.
        const auto item = rail.rows[(size_t)rail.rowAt (e.getMouseDownY())];
        container->startDragging (description, this,
                                  juce::ScaledImage (makeDragImage (item.id, rail.entryColour (item)), 2.0));
    }
};

//==============================================================================
BrowserRail::BrowserRail()
    : content (std::make_unique<Content> (*this))
{
    filter.setMultiLine (false);
    filter.setTextToShowWhenEmpty ("filter sounds...", juce::Colours::white.withAlpha (0.35f));
    filter.setTitle ("Filter sounds");
    filter.setFont (VexaFonts::sans (12.0f));
    filter.onTextChange = [this] { refilter(); };
    addAndMakeVisible (filter);
    viewport.setScrollBarsShown (true, false);
    // Passing false keeps ownership with the content pointer; the viewport only shows the
    // component.
    viewport.setViewedComponent (content.get(), false);
    addAndMakeVisible (viewport);
}

BrowserRail::~BrowserRail()
{
    // Detached here because the content is declared after the viewport and so is destroyed before
    // it.
    viewport.setViewedComponent (nullptr, false);
}

juce::Component& BrowserRail::getContent() noexcept
{
    return *content;
}

void BrowserRail::setSources (const RailSources& s)
{
    instruments = s.instruments;
    kits = s.kits;
    plugins = s.plugins;
    crate = s.crate;
    grooves = s.grooves;
    crateLabels = s.crateLabels;
    grooveLabels = s.grooveLabels;
    refilter();
}

void BrowserRail::setFilterText (const juce::String& text)
{
    // Passing false suppresses the text-change callback, so the rows are rebuilt once, by the
    // direct call below.
    filter.setText (text, false);
    refilter();
}

bool BrowserRail::isOpen (const juce::String& name) const
{
    // A filter counts everything as open without touching the expanded list, so matches are never
    // hidden in a closed section, and clearing the box brings back the sections that were open
    // before.
    return filter.getText().trim().isNotEmpty() || expanded.contains (name);
}

void BrowserRail::refilter()
{
    const auto query = filter.getText().trim();
    // Keeps the order of the source list. An empty query keeps every name, and case is ignored.
    auto matches = [&query] (const juce::StringArray& list)
    {
        juce::StringArray out;
        for (const auto& name : list)
            if (query.isEmpty() || name.containsIgnoreCase (query))
                out.add (name);
        return out;
    };

    rows.clear();
    const auto voices = matches (instruments);
    if (! voices.isEmpty())
    {
        // The count covers the matches, not the whole list: with a filter that 3 of 200
        // instruments pass, the header reads 3. Sections without a match get no header at all.
        rows.push_back ({ "INSTRUMENTS", {}, Palette::accent, false, voices.size() });
        for (auto* group : groupOrder)
        {
            juce::StringArray members;
            for (const auto& id : voices)
                if (juce::String (librarySectionOf (id)) == group)
                    members.add (id);
            if (members.isEmpty())
                continue;
            // A group header stores the group's name as its section, since that is the key isOpen
            // and the expanded list use. Its colour comes from the first member, which is why
            // empty groups must be skipped before this.
            rows.push_back ({ group, {}, librarySectionColour (members[0]), true, members.size() });
            // Entries carry INSTRUMENTS as their section, not the group's name: callbacks, drag
            // text and colouring all go by that value.
            if (isOpen (group))
                for (const auto& id : members)
                    rows.push_back ({ "INSTRUMENTS", id, Palette::accent, false, -1 });
        }
    }
    // Points at the member lists instead of copying them; the table lives only for this rebuild.
    const std::pair<const char*, std::pair<const juce::StringArray*, juce::Colour>> sections[] = {
        { "GROOVES", { &grooves, Palette::magenta } },
        { "KITS", { &kits, Palette::green } },
        { "VST3", { &plugins, Palette::orange } },
        { "CRATE", { &crate, Palette::gold } },
    };
    for (const auto& [name, source] : sections)
    {
        const auto found = matches (*source.first);
        if (found.isEmpty())
            continue;
        rows.push_back ({ name, {}, source.second, false, found.size() });
        if (isOpen (name))
            for (const auto& id : found)
                rows.push_back ({ name, id, source.second, false, -1 });
    }
    // The old number could now point at a different row, so the selection does not survive a
    // rebuild.
    selected = -1;
    sizeContent();
    content->repaint();
    repaint();
}

int BrowserRail::rowAt (int y) const noexcept
{
    // With 10 rows, y 25 gives 21 / 21 = row 1, and y 214 gives 210 / 21 = 10, which is past the
    // end and returns -1.
    const int row = (y - 4) / rowHeight; // truncates toward zero: the first 25 pixels are row 0
    return row >= 0 && row < (int)rows.size() ? row : -1;
}

juce::String BrowserRail::dragDescriptionFor (int pressY, int distance) const
{
    const int row = rowAt (pressY);
    // The distance is tested with 5 excluded, so a slightly shaky click stays a click; a drag
    // starts at 6 pixels.
    if (distance <= 5 || row < 0 || rows[(size_t)row].id.isEmpty())
        return {};
    return railDragText (rows[(size_t)row].section, rows[(size_t)row].id);
}

juce::Colour BrowserRail::entryColour (const Item& item) const
{
    // Instruments take the colour of their library section, so the accent colour stored in their
    // rows is not what they are painted with.
    return item.section == "INSTRUMENTS" ? librarySectionColour (item.id) : item.colour;
}

juce::String BrowserRail::entryText (const Item& item) const
{
    // Only crate and groove entries have labels. A missing or empty label falls through to the
    // bare id, so the gap before the label never trails at the end of a row.
    const auto* labels = item.section == "CRATE" ? &crateLabels : (item.section == "GROOVES" ? &grooveLabels : nullptr);
    if (labels != nullptr)
        if (auto it = labels->find (item.id); it != labels->end() && it->second.isNotEmpty())
            return item.id + "   " + it->second;
    return item.id;
}

void BrowserRail::pressed (int row, const juce::MouseEvent& e)
{
    if (row < 0)
        return;
    // A copy, because refilter clears the rows and the callbacks may do so too.
    const auto item = rows[(size_t)row];
    // A header press toggles the name in the expanded list whichever button was used, then returns
    // before any selecting or menu code.
    if (item.id.isEmpty())
    {
        if (expanded.contains (item.section))
            expanded.removeString (item.section);
        else
            expanded.add (item.section);
        refilter();
        return;
    }
    if (e.mods.isPopupMenu())
    {
        // A right-click always selects, so the menu belongs to the highlighted row. It does not
        // toggle and does not call onSelect.
        selected = row;
        content->repaint();
        showEntryMenu (item);
        return;
    }
    // Pressing the selected row again clears the selection; onSelect hears only about rows
    // becoming selected, not about the clearing.
    selected = selected == row ? -1 : row;
    content->repaint();
    if (selected == row && onSelect)
        onSelect (item);
}

void BrowserRail::showEntryMenu (const Item& item)
{
    juce::PopupMenu menu;
    // The menu is asynchronous and returns at once, so its actions run later, when the rail may be
    // gone. They therefore hold a pointer that turns null with it and their own copies of the
    // section and id.
    juce::Component::SafePointer<BrowserRail> safe (this);
    const auto section = item.section, id = item.id;
    // Builds a menu action from a pointer to one of the callback members. The member is looked up
    // when the item is chosen, so a handler that was replaced or cleared while the menu was open
    // is respected.
    auto call = [safe, section, id] (auto member)
    {
        return [safe, section, id, member]
        {
            if (safe != nullptr && (safe.getComponent()->*member))
                (safe.getComponent()->*member) (section, id);
        };
    };
    if (section == "CRATE")
    {
        menu.addItem ("Audition (looped, 2x-click)", call (&BrowserRail::onActivate));
        // Greyed out when no handler is set at the time the menu opens.
        menu.addItem ("Place into song (new tracks)", onAddNew != nullptr, false, call (&BrowserRail::onAddNew));
        menu.addItem ("To launcher slots (new scene)", onToLauncher != nullptr, false,
                      [safe, id]
                      {
                          if (safe != nullptr && safe->onToLauncher)
                              safe->onToLauncher (id);
                      });
    }
    else if (section == "GROOVES")
    {
        // Both groove items are disabled and serve only as hints; grooves are applied by dragging.
        menu.addItem ("pointed at it - the producer sees this feel", false, false, [] {});
        menu.addItem ("drag onto a lane to APPLY the groove", false, false, [] {});
    }
    else
    {
        menu.addItem ("Assign to selected track (2x-click)", call (&BrowserRail::onActivate));
        menu.addItem ("Add as NEW track", onAddNew != nullptr, false, call (&BrowserRail::onAddNew));
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (content.get()));
}

void BrowserRail::sizeContent()
{
    // The 8 covers the 4-pixel margins above and below: 10 rows need 10 * 21 + 8 = 218 pixels, and
    // the last one ends at 214. Paint and rowAt assume the same top margin. The width stays 10
    // below the viewport's, but is at least 60.
    content->setSize (std::max (60, viewport.getWidth() - 10), (int)rows.size() * rowHeight + 8);
}

void BrowserRail::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    drawHeaderBand (g, area, Palette::panelHi, 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);
}

void BrowserRail::resized()
{
    // The limits keep every slice within what is left of a very small rail. At a height of 20 the
    // inset leaves 12, the filter box takes all of it and the viewport gets nothing.
    auto inner = getLocalBounds().reduced (std::min (4, getWidth() / 2), std::min (4, getHeight() / 2));
    filter.setBounds (inner.removeFromTop (std::min (22, inner.getHeight())));
    inner.removeFromTop (std::min (3, inner.getHeight()));
    viewport.setBounds (inner);
    // The content's width follows the viewport's, so this must run after the viewport has its new
    // bounds.
    sizeContent();
}

} // namespace vexadaw
