/*
 * Shows a folder's songs in a searchable, sortable card over a dimmed background and reports the
 * choice through callbacks. The folder is read once, in the constructor; after that the song list
 * stays fixed, and a second list holds indices into it in display order. A list row is therefore a
 * position in that second list and has to be mapped through it to reach a song. Changes to the
 * search text or the sort order go through refilter, which rebuilds the indices, the selection and
 * the layout together. Opening and closing are left to the owner's callbacks.
 */
#include "SongPicker.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>

namespace vexadaw
{

void SongPickBox::showPopup()
{
    // The popup state is cleared before the callback, so the box does not go on counting a menu as
    // open while the picker is in use.
    hidePopup();
    if (onOpenPicker)
        onOpenPicker();
}

std::vector<SongPicker::SongFile> SongPicker::listSongs (const juce::File& folder)
{
    std::vector<SongFile> out;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto fileName = f.getFileName();
        // Reports, reference files and "_prop_" files share the .json ending but are not offered
        // as songs.
        if (fileName.startsWith ("_prop_") || fileName.endsWith (".report.json") || fileName.endsWith (".refs.json"))
            continue;
        auto time = f.getCreationTime().toMilliseconds();
        // Where no creation time is available, the modification time stands in. A time still not
        // positive is stored as 0, which ageText shows as blank.
        if (time <= 0)
            time = f.getLastModificationTime().toMilliseconds();
        out.push_back ({ f.getFileNameWithoutExtension(), std::max<juce::int64> (0, time) });
    }
    return out;
}

bool SongPicker::comesBefore (const SongFile& a, const SongFile& b, bool newestFirst)
{
    auto hidden = [] (const juce::String& n) { return n.startsWith ("_") || n.startsWith ("."); };
    // Names starting with "_" or "." sort after the rest in both orders, even when they are newer.
    if (hidden (a.name) != hidden (b.name))
        return ! hidden (a.name);
    if (newestFirst && a.time != b.time)
        return a.time > b.time;
    // Also settles equal times in newest-first order, so songs with the same stamp are listed by
    // name.
    return a.name.compareIgnoreCase (b.name) < 0;
}

juce::String SongPicker::ageText (juce::int64 time, juce::int64 nowMs)
{
    if (time <= 0)
        return {};
    const auto d = nowMs - time;
    const auto s = d / 1000;
    // Times in the future give a negative difference and also read "now". From 90 seconds on the
    // division rounds down: 90 s gives "1m", 3600 s "1h", 86400 s "1d", and from 30 days the date
    // is shown instead.
    if (s < 90)
        return "now";
    if (s < 3600)
        return juce::String (d / 60000) + "m";
    if (s <= 86399)
        return juce::String (d / 3600000) + "h";
    if (s > 2591999)
        return juce::Time (time).formatted ("%d %b");
    return juce::String (d / 86400000) + "d";
}

SongPicker::SongPicker (const juce::File& songsFolder, const juce::String& current)
    : songs (listSongs (songsFolder))
    , currentSong (current)
{
    setTitle ("Songs");
    setWantsKeyboardFocus (true);
    search.setMultiLine (false);
    search.setTextToShowWhenEmpty ("find a song...", Palette::text.withAlpha (0.45f));
    search.setTitle ("Find a song");
    search.setFont (VexaFonts::sans (13.5f));
    search.onTextChange = [this] { refilter(); };
    search.onReturnKey = [this] { openSelected(); };
    search.onEscapeKey = [this]
    {
        if (onClose)
            onClose();
    };
    azButton.onClick = [this] { setNewestFirst (false); };
    newButton.onClick = [this] { setNewestFirst (true); };
    list.setModel (this);
    list.setRowHeight (24);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    for (auto* c : std::initializer_list<juce::Component*>{ &search, &azButton, &newButton, &list })
        addAndMakeVisible (c);
    // Runs last because it needs the model and row height in place. The component has no size yet,
    // so the layout step inside it returns early.
    refilter();
}

SongPicker::~SongPicker()
{
    // The list outlives this body as a member, so it is detached before the model it points to
    // goes away.
    list.setModel (nullptr);
}

void SongPicker::setNewestFirst (bool newest)
{
    newestFirst = newest;
    refilter();
}

void SongPicker::setFilter (const juce::String& text)
{
    // The text is set without a change notification, so the list is rebuilt once, by the explicit
    // call below.
    search.setText (text, false);
    refilter();
}

juce::StringArray SongPicker::getShownNames() const
{
    juce::StringArray names;
    for (int i : listed)
        names.add (songs[(size_t)i].name);
    return names;
}

void SongPicker::refilter()
{
    const auto query = search.getText().trim().toLowerCase();
    std::vector<int> order ((size_t)songs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int)i;
    // Sorts indices rather than songs, so the song vector keeps its order and only the view
    // changes.
    std::sort (order.begin(), order.end(),
               [this] (int a, int b) { return comesBefore (songs[(size_t)a], songs[(size_t)b], newestFirst); });
    listed.clear();
    for (int i : order)
        if (query.isEmpty() || songs[(size_t)i].name.toLowerCase().contains (query))
            listed.push_back (i);
    // The list box must learn the new row count before a row is selected, or the selection would
    // be checked against the old count.
    list.updateContent();
    int row = 0;
    // Without a query the current song is preselected; with one, the first match is, so Return
    // opens the top hit.
    if (query.isEmpty())
        for (size_t r = 0; r < listed.size(); ++r)
            if (songs[(size_t)listed[r]].name == currentSong)
                row = (int)r;
    if (! listed.empty())
        list.selectRow (row);
    else
        list.deselectAllRows();
    // The card's height follows the number of matches, so the layout is redone after each
    // filtering.
    resized();
    repaint();
}

void SongPicker::openSelected()
{
    // Falls back to the first row when none is selected; with no matches, row 0 fails the size
    // check and nothing opens.
    const int row = list.getSelectedRow() >= 0 ? list.getSelectedRow() : 0;
    if (row < (int)listed.size() && onOpen)
        onOpen (songs[(size_t)listed[(size_t)row]].name);
}

void SongPicker::setAnchor (juce::Rectangle<int> a)
{
    anchor = a;
    resized();
}

void SongPicker::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 1)
        return;
    // The card has room for 4 to 16 rows of 24 pixels, the height given to the list box, and
    // longer lists scroll. Ten rows make D = 296.
    const int r = juce::jlimit (4, 16, (int)listed.size());
    const int D = 24 * r + 56;
    // Places the card 4 pixels below the anchor but moves it up to keep 8 pixels free at the
    // bottom. With H = 600 and D = 296, an anchor bottom of 40 gives y = 44, while 500 gives y =
    // 296.
    const int y = std::min (std::max (8, H - D - 8), anchor.getBottom() + 4);
    const int x = anchor.getX() < 8 ? 8 : std::min (std::max (8, W - 348), anchor.getX());
    card = { x, y, 340, std::min (H - y - 8, D) };
    // The content height inside the 8-pixel margins. In a short window the search row takes its
    // share first, then the gap, and the list gets what is left: H = 200 with y = 8 and ten rows
    // gives 168, split into 26, 6 and 136. The clamps keep each part from going negative.
    const int b = std::max (0, H - y - 8 < D ? H - y - 24 : 24 * r + 40);
    const int h = std::min (b, 26);
    const int g = std::min (6, b - h);
    search.setBounds (x + 8, y + 8, 222, h);
    azButton.setBounds (x + 236, y + 8, 46, h);
    newButton.setBounds (x + 286, y + 8, 46, h);
    list.setBounds (x + 8, y + 8 + h + g, 324, b - h - g);
    if (list.getSelectedRow() >= 0)
        list.scrollToEnsureRowIsOnscreen (list.getSelectedRow());
}

void SongPicker::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.45f));
    // Derived from the children's bounds, so the drawn card matches the area mouseDown tests.
    card = search.getBounds().getUnion (list.getBounds()).expanded (8);
    drawGlassCard (g, card.toFloat(), Palette::night, 10.0f, 1.0f);
}

void SongPicker::paintOverChildren (juce::Graphics& g)
{
    // The ring marking the sort order is drawn here because the buttons would cover anything
    // painted in paint().
    const auto& active = newestFirst ? newButton : azButton;
    g.setColour (Palette::accent.withAlpha (0.55f));
    g.drawRoundedRectangle (active.getBounds().toFloat().reduced (0.5f), 5.0f, 1.2f);
}

void SongPicker::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // A list box may ask for rows past the end of the content, which have no song to look up.
    if (! juce::isPositiveAndBelow (row, (int)listed.size()))
        return;
    const auto& song = songs[(size_t)listed[(size_t)row]];
    if (selected)
    {
        g.setColour (Palette::accent.withAlpha (0.16f));
        g.fillRoundedRectangle (2.0f, 1.0f, (float)w - 4.0f, (float)h - 2.0f, 5.0f);
    }
    const bool isCurrent = song.name == currentSong;
    const bool hidden = song.name.startsWith ("_") || song.name.startsWith (".");
    g.setColour (isCurrent ? Palette::accent : Palette::text.withAlpha (hidden ? 0.42f : (selected ? 0.95f : 0.78f)));
    g.setFont (VexaFonts::sans (13.0f, isCurrent));
    g.drawText (song.name, 10, 0, w - 66, h, juce::Justification::centredLeft, true);
    g.setColour (Palette::text.withAlpha (0.38f));
    g.setFont (VexaFonts::sans (11.0f));
    // A supplied clock replaces the system time, which makes the age column repeatable.
    const auto nowMs = now ? now() : juce::Time::currentTimeMillis();
    g.drawText (ageText (song.time, nowMs), w - 54, 0, 46, h, juce::Justification::centredRight, true);
}

void SongPicker::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, (int)listed.size()) && onOpen)
        onOpen (songs[(size_t)listed[(size_t)row]].name);
}

void SongPicker::mouseDown (const juce::MouseEvent& e)
{
    // Only a press outside the card closes the picker; one on the card's own margin does nothing.
    if (! card.contains (e.getPosition()) && onClose)
        onClose();
}

bool SongPicker::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        openSelected();
        return true;
    }
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        if (! listed.empty())
        {
            const int step = key == juce::KeyPress::upKey ? -1 : 1;
            // The selection stops at both ends instead of wrapping. With nothing selected (-1),
            // either arrow lands on row 0.
            list.selectRow (juce::jlimit (0, (int)listed.size() - 1, list.getSelectedRow() + step));
        }
        // Arrow keys count as handled even when the list is empty, so they are not passed on to a
        // parent.
        return true;
    }
    return false;
}

} // namespace vexadaw
