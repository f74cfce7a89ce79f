/*
 * Lists the presets of a JSON library, narrows them by a search text and offers them for audition,
 * applying or dragging. Loading fills the entries, and refilter derives everything shown from
 * them: a sorted list of pointers to the matches, the match count and the counts per brand.
 * Because those pointers lead into the entries, the shown list must be emptied before the entries
 * are replaced. The inner content component paints the rows and turns mouse positions into entries
 * for the callbacks, while the outer one paints the statistics strip.
 */
#include "PresetBrowser.h"

#include "BrowserRail.h"
#include "core/OutsideFiles.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

// Returns the query itself, trimmed and in lower case, followed by related words when the whole
// query equals one of the keys. "Dark" gives dark, deep, night, noir, shadow and black, while
// "dark pad" stays a single term.
juce::StringArray expandSearchTerms (const juce::String& query)
{
    static const std::pair<const char*, const char*> synonyms[] = {
        { "dark", "deep night noir shadow black" },       { "warm", "analog vintage tape soft" },
        { "bright", "shine sparkle glass air crystal" },  { "aggressive", "aggro hard dist grit acid monster rage" },
        { "dreamy", "dream float haze cloud wash lush" }, { "retro", "80 vintage juno dx mks analog" },
    };
    const auto q = query.trim().toLowerCase();
    // The query goes in even when it is empty, so the first term always exists; refilter reads an
    // empty one as "show everything".
    juce::StringArray terms (q);
    for (const auto& [key, words] : synonyms)
        if (q == key)
            terms.addTokens (words, " ", {});
    return terms;
}

namespace
{

// Maps a plugin name to an index from 0 to 3 by the first matching piece of text, in this order
// and with case respected. The last value takes every other name. The result indexes brandColours
// and brandCounts directly, so a new case needs a slot in both, and the loop in paint must start
// from it.
int brandOf (const juce::String& plugin)
{
    if (plugin.contains ("TAL"))
        return 0;
    if (plugin.contains ("Odin"))
        return 1;
    if (plugin.contains ("Effects"))
        return 2;
    return 3;
}

const juce::Colour brandColours[] = { juce::Colour (0xffe0b34c), juce::Colour (0xff5cc8ff), juce::Colour (0xffb08aff),
                                      juce::Colour (0xff7ddc8a) };

// Entries without a category sort under their plugin's name. Returning a reference avoids copying
// strings during the sort, and stays valid as long as the entry does.
const juce::String& sortKey (const PresetBrowser::Entry& e)
{
    return e.category.isNotEmpty() ? e.category : e.plugin;
}

} // namespace

juce::Colour presetBrandColour (const juce::String& plugin)
{
    return brandColours[brandOf (plugin)];
}

juce::String withThousands (int count)
{
    auto digits = juce::String (std::abs (count));
    // Works from the right, so earlier commas do not shift later positions: 1234567 becomes
    // 1234,567 at i = 4, then 1,234,567 at i = 1. Three digits or fewer skip the loop.
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    // The sign was taken off before grouping, so that it does not count as a digit.
    return (count < 0 ? "-" : "") + digits;
}

//==============================================================================
class PresetBrowser::Content : public juce::Component
{
public:
    explicit Content (PresetBrowser& b)
        : owner (b)
    {
    }

    PresetBrowser& owner;
    int hover = -1;

    void paint (juce::Graphics& g) override
    {
        const float W = (float)getWidth();
        const auto& shown = owner.shown;
        if (shown.empty())
        {
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.setFont (VexaFonts::sans (12.0f));
            // Without a library there is nothing to match: it says where the sounds come from.
            g.drawFittedText (owner.emptyListText(), owner.viewport.getViewArea().reduced (10, 0),
                              juce::Justification::centred, 6);
            return;
        }
        const auto clip = g.getClipBounds();
        for (int i = 0; i < (int)shown.size(); ++i)
        {
            const int yi = 4 + rowHeight * i;
            if (yi > clip.getBottom() || yi + rowHeight < clip.getY())
                continue;
            const auto& e = *shown[(size_t)i];
            const float y = (float)yi;
            const auto c = presetBrandColour (e.plugin);
            const bool hov = i == hover;
            if (hov)
            {
                g.setColour (c.withAlpha (0.13f));
                g.fillRoundedRectangle (4.0f, y, W - 8.0f, (float)rowHeight, 5.0f);
                g.setColour (c.withAlpha (0.85f));
                g.fillRoundedRectangle (4.0f, y + 4.0f, 2.5f, 14.0f, 1.25f);
            }
            g.setColour (c.withAlpha (hov ? 0.45f : 0.25f));
            g.fillEllipse (9.5f, y + 7.0f, 8.0f, 8.0f);
            g.setColour (hov ? c.brighter (0.2f) : c);
            g.fillEllipse (11.5f, y + 9.0f, 4.0f, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (hov ? 0.95f : 0.85f));
            g.setFont (VexaFonts::sans (12.0f));
            g.drawText (e.name, juce::Rectangle<float> (25.0f, y, W - 130.0f, (float)rowHeight),
                        juce::Justification::centredLeft, true);
            // The category is written only on the first row of each run. This relies on the sort
            // in refilter bringing equal categories together, and ignores case as that sort does,
            // so "Bass" followed by "bass" stays one run.
            if (i == 0 || ! shown[(size_t)i - 1]->category.equalsIgnoreCase (e.category))
            {
                g.setColour (juce::Colours::white.withAlpha (0.05f));
                g.drawHorizontalLine ((int)y, 4.0f, W - 4.0f);
                auto font = VexaFonts::sans (8.5f, true);
                font.setExtraKerningFactor (0.09f);
                g.setFont (font);
                g.setColour (juce::Colours::white.withAlpha (0.55f));
                g.drawText (e.category.toUpperCase(), juce::Rectangle<float> (W - 104.0f, y, 100.0f, (float)rowHeight),
                            juce::Justification::centredRight, true);
            }
        }
    }

    void mouseMove (const juce::MouseEvent& e) override
    {
        const int row = owner.rowAt (e.y);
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

    void mouseDown (const juce::MouseEvent& e) override
    {
        const int row = owner.rowAt (e.y);
        if (row < 0)
            return;
        // A copy, because a callback that loads another library would free the entry behind the
        // pointer.
        const auto entry = *owner.shown[(size_t)row];
        if (e.mods.isPopupMenu())
            owner.showRowMenu (entry);
        else if (owner.onAudition)
            owner.onAudition (entry);
    }

    // The presses of a left double-click have already gone through mouseDown, so the sound is
    // auditioned before it is applied.
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        const int row = owner.rowAt (e.y);
        if (row >= 0 && owner.onApply)
            owner.onApply (*owner.shown[(size_t)row]);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (e.getDistanceFromDragStart() <= 5)
            return;
        // Uses the row where the button went down, so the entry stays the same however far the
        // mouse has moved since.
        const int row = owner.rowAt (e.getMouseDownY());
        if (row < 0)
            return;
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        // Drag events repeat while the mouse moves; the test keeps a running drag from being
        // started again.
        if (container == nullptr || container->isDragAndDropActive())
            return;
        const auto& entry = *owner.shown[(size_t)row];
        container->startDragging (
            dragText (entry), this,
            juce::ScaledImage (makeDragImage (entry.name, presetBrandColour (entry.plugin)), 2.0));
    }
};

//==============================================================================
PresetBrowser::PresetBrowser()
    : content (std::make_unique<Content> (*this))
{
    search.setMultiLine (false);
    showSearchHint();
    search.setTitle ("Search sounds");
    search.onTextChange = [this] { refilter(); };
    addAndMakeVisible (search);
    viewport.setScrollBarsShown (true, false);
    viewport.setViewedComponent (content.get(), false);
    addAndMakeVisible (viewport);
}

PresetBrowser::~PresetBrowser()
{
    // Detaches the content, which this class owns, so that the viewport does not refer to it
    // during destruction.
    viewport.setViewedComponent (nullptr, false);
}

juce::Component& PresetBrowser::getContent() noexcept
{
    return *content;
}

juce::String PresetBrowser::dragText (const Entry& e)
{
    // The same shape as railDragText, a section, a newline and an id, where the id here is the
    // plugin and the name joined by a bar.
    return "PRESETS\n" + e.plugin + "|" + e.name;
}

void PresetBrowser::loadLibrary (const juce::File& file)
{
    // Chosen before reading and on every load, by whether the file exists: one text for a library
    // without sounds, another for a missing one.
    emptyLibraryText = file.existsAsFile()
                           ? file.getFileName() + " lists no sounds - the Files rail has the instruments"
                           : "no sound library here: " + file.getFileName() +
                                 " is missing from the project folder (k4 library " + file.getFileName() +
                                 " writes it) - the Files rail has the instruments";
    std::vector<Entry> loaded;
    juce::var parsed;
    // Only a file that exists but cannot be read or parsed is reported; a missing one is already
    // explained by the text above. JSON without a vst_presets array simply yields no entries.
    if (auto read = readJsonFile (file, maxSongFileBytes, parsed); read.failed() && file.existsAsFile())
        reportOnce ("[rail] " + read.getErrorMessage());
    else if (read.wasOk())
        if (auto* list = parsed.getProperty ("vst_presets", juce::var()).getArray())
            for (const auto& item : *list)
            {
                // A missing field or one that is not a string becomes empty, and the entry is
                // kept. Numbers are not converted to text.
                auto field = [&item] (const char* key)
                {
                    const auto v = item.getProperty (key, juce::var());
                    return v.isString() ? v.toString() : juce::String();
                };
                loaded.push_back ({ field ("plugin"), field ("name"), field ("category") });
            }
    // Runs after a failure too, so entries of an earlier library do not linger.
    setEntries (std::move (loaded));
}

void PresetBrowser::setEntries (std::vector<Entry> e)
{
    // The shown list points into the entries, so it has to be emptied before the assignment below
    // frees them.
    shown.clear();
    entries = std::move (e);
    showSearchHint();
    refilter();
}

void PresetBrowser::showSearchHint()
{
    // States the size of the whole library, so it needs refreshing whenever the entries change,
    // not on every search.
    search.setTextToShowWhenEmpty (entries.empty() ? juce::String ("search sounds...")
                                                   : "search " + withThousands ((int)entries.size()) +
                                                         " sounds... (dark pad, bass, keys)",
                                   juce::Colours::white.withAlpha (0.35f));
    search.repaint();
}

std::vector<PresetBrowser::Entry> PresetBrowser::getShown() const
{
    // Hands out copies, so the caller's list stays valid after the next load or search.
    std::vector<Entry> out;
    for (auto* e : shown)
        out.push_back (*e);
    return out;
}

void PresetBrowser::refilter()
{
    shown.clear();
    // The count and the brand totals are built up in the loop, so they must start from zero on
    // each pass.
    matchCount = 0;
    brandCounts = {};
    const auto terms = expandSearchTerms (search.getText());
    const bool all = terms[0].isEmpty();
    for (const auto& e : entries)
    {
        bool match = all;
        if (! match)
        {
            // One term found anywhere in the three fields is enough. "Dark" therefore finds a
            // preset named "Night Drive" through the added word night. Both sides are in lower
            // case, since contains respects case.
            const auto haystack = (e.plugin + " " + e.category + " " + e.name).toLowerCase();
            for (const auto& term : terms)
                if (haystack.contains (term))
                {
                    match = true;
                    break;
                }
        }
        if (! match)
            continue;
        ++matchCount;
        ++brandCounts[(size_t)brandOf (e.plugin)];
        // Stores the address of the entry, which holds because the entries are not changed while
        // the list is in use.
        shown.push_back (&e);
    }
    // Sorts by category, or plugin where there is none, then by name, ignoring case. Entries equal
    // in both keep the order they have in the library.
    std::stable_sort (shown.begin(), shown.end(),
                      [] (const Entry* a, const Entry* b)
                      {
                          const int byKey = sortKey (*a).compareIgnoreCase (sortKey (*b));
                          return byKey != 0 ? byKey < 0 : a->name.compareIgnoreCase (b->name) < 0;
                      });
    // The added 8 pixels are margins of 4 above and below the rows; paint and rowAt count from the
    // same 4.
    content->setSize (std::max (60, viewport.getWidth() - 10), (int)shown.size() * rowHeight + 8);
    content->repaint();
    repaint();
}

void PresetBrowser::setSearchText (const juce::String& text)
{
    // Passing false keeps the change callback from firing, so the direct call is the only rebuild.
    search.setText (text, false);
    refilter();
}

int PresetBrowser::rowAt (int y) const noexcept
{
    // The division truncates toward zero, so the 4-pixel margin at the top counts as the first
    // row. Positions past the last row give -1.
    const int row = (y - 4) / rowHeight;
    return row >= 0 && row < (int)shown.size() ? row : -1;
}

juce::String PresetBrowser::statsText() const
{
    // While searching, the strip counts the matches; a search box holding only spaces counts as
    // empty and gives the library's total.
    if (search.getText().trim().isNotEmpty())
        return juce::String (matchCount) + (matchCount == 1 ? " match" : " matches");
    return withThousands ((int)entries.size()) + " sounds";
}

void PresetBrowser::showRowMenu (const Entry& entry)
{
    juce::Component::SafePointer<PresetBrowser> safe (this);
    // The menu outlives this call, so each action holds its own copy of the entry and a pointer
    // that turns null if the browser is destroyed. The callback member is read when the item is
    // chosen, not when the menu opens.
    auto call = [safe, entry] (std::function<void (const Entry&)> PresetBrowser::*member)
    {
        return [safe, entry, member]
        {
            if (safe != nullptr && (safe.getComponent()->*member))
                (safe.getComponent()->*member) (entry);
        };
    };
    juce::PopupMenu menu;
    menu.addItem ("Audition (click)", call (&PresetBrowser::onAudition));
    menu.addItem ("Apply to selected track (2x-click)", call (&PresetBrowser::onApply));
    // Greyed out when no handler was set as the menu opened.
    menu.addItem ("Apply on a NEW track", onNewTrack != nullptr, false, call (&PresetBrowser::onNewTrack));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (content.get()));
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    drawHeaderBand (g, area, Palette::panelHi, 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);

    const auto strip = statsArea.toFloat();
    const bool searching = search.getText().trim().isNotEmpty();
    g.setFont (VexaFonts::sans (9.0f, true));
    g.setColour (juce::Colours::white.withAlpha (searching ? 0.55f : 0.38f));
    g.drawText (statsText(), strip.withTrimmedLeft (7.0f), juce::Justification::centredLeft, true);

    const auto mono = VexaFonts::mono (8.5f);
    float right = strip.getRight() - 6.0f;
    // Counts are laid out from the right edge inwards, so going from 3 down to 0 makes them read 0
    // to 3 from left to right. Brands without a match take no space.
    for (int brand = 3; brand >= 0; --brand)
    {
        const int count = brandCounts[(size_t)brand];
        if (count == 0)
            continue;
        const auto text = juce::String (count);
        const float w = mono.getStringWidthFloat (text) + 2.0f;
        g.setFont (mono);
        g.setColour (brandColours[brand].withAlpha (0.75f));
        g.drawText (text, juce::Rectangle<float> (right - w, strip.getY(), w, strip.getHeight()),
                    juce::Justification::centredRight, false);
        // With right at 200 and w at 12, the text starts at 188 and the dot is centred at 180.5;
        // the next brand then ends at 170.25, 8 pixels left of the dot.
        const float dotX = right - w - 7.5f;
        g.setColour (brandColours[brand].withAlpha (0.9f));
        g.fillEllipse (dotX - 2.25f, strip.getCentreY() - 2.25f, 4.5f, 4.5f);
        right = dotX - 2.25f - 8.0f;
    }
}

void PresetBrowser::resized()
{
    // The limits keep each slice within the height that is left, so a tiny browser ends up with
    // empty parts rather than overlapping ones.
    auto inner = getLocalBounds().reduced (std::min (4, getWidth() / 2), std::min (4, getHeight() / 2));
    search.setBounds (inner.removeFromTop (std::min (24, inner.getHeight())));
    inner.removeFromTop (std::min (2, inner.getHeight()));
    // Kept as a member because the strip is no component of its own; paint draws into this area.
    statsArea = inner.removeFromTop (std::min (15, inner.getHeight()));
    inner.removeFromTop (std::min (3, inner.getHeight()));
    viewport.setBounds (inner);
    // Repeats the sizing done in refilter, since the width depends on the viewport's new bounds.
    content->setSize (std::max (60, viewport.getWidth() - 10), (int)shown.size() * rowHeight + 8);
}

} // namespace vexadaw
