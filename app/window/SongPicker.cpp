#include "SongPicker.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace vexadaw
{

juce::StringArray SongPicker::songNames (const juce::File& songsFolder)
{
    juce::StringArray names;
    for (const auto& f : songsFolder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        auto name = f.getFileNameWithoutExtension();
        if (name.startsWith (".") || name.startsWith ("_prop_") || name.endsWith ("_export"))
            continue;
        names.add (name);
    }
    names.sortNatural();
    return names;
}

SongPicker::SongPicker (const juce::File& songsFolder, const juce::String& currentSong)
    : all (songNames (songsFolder))
    , current (currentSong)
{
    setTitle ("Songs");
    setWantsKeyboardFocus (true);
    filter.setTextToShowWhenEmpty ("filter songs", Palette::textFaint);
    filter.setFont (VexaFonts::sans (14.0f));
    filter.onTextChange = [this] { setFilter (filter.getText()); };
    filter.onReturnKey = [this] { pick (juce::jmax (0, list.getSelectedRow())); };
    filter.onEscapeKey = [this] { dismiss(); };
    list.setModel (this);
    list.setRowHeight (24);
    addAndMakeVisible (filter);
    addAndMakeVisible (list);
    setFilter ({});
}

SongPicker::~SongPicker()
{
    list.setModel (nullptr);
}

void SongPicker::setFilter (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text.trim(), " ", {});
    shown.clear();
    for (auto& name : all)
    {
        bool ok = true;
        for (auto& w : words)
            ok = ok && name.containsIgnoreCase (w);
        if (ok)
            shown.add (name);
    }
    list.updateContent();
    const int currentRow = shown.indexOf (current);
    list.selectRow (currentRow >= 0 && words.isEmpty() ? currentRow : 0);
    repaint();
}

void SongPicker::setAnchor (juce::Rectangle<int> a)
{
    anchor = a;
    resized();
}

void SongPicker::resized()
{
    const int w = juce::jmax (260, anchor.getWidth());
    const int rows = juce::jlimit (1, 16, shown.size());
    card = juce::Rectangle<int> (anchor.getX(), anchor.getBottom() + 4, w, 40 + rows * 24 + 8);
    card = card.constrainedWithin (getLocalBounds());
    auto inner = card.reduced (6);
    filter.setBounds (inner.removeFromTop (30));
    inner.removeFromTop (4);
    list.setBounds (inner);
}

void SongPicker::paint (juce::Graphics& g)
{
    g.fillAll (Palette::ink.withAlpha (0.35f));
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);
    g.setColour (Palette::edgeHi);
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 8.0f, 1.0f);
}

void SongPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return;
    if (selected)
    {
        g.setColour (Palette::accent.withAlpha (0.22f));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height).reduced (1.0f), 4.0f);
    }
    g.setColour (shown[row] == current ? Palette::accent : Palette::text);
    g.setFont (VexaFonts::sans (14.0f, shown[row] == current));
    g.drawText (shown[row], 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void SongPicker::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    pick (row);
}

void SongPicker::returnKeyPressed (int row)
{
    pick (row);
}

void SongPicker::pick (int row)
{
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return;
    if (onPick)
        onPick (shown[row]);
}

void SongPicker::dismiss()
{
    if (onDismiss)
        onDismiss();
}

void SongPicker::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
        dismiss();
}

bool SongPicker::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

} // namespace vexadaw
