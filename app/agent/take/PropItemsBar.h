#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

namespace vexadaw
{

/** The strip under the proposal deck listing the take's reviewable items
    ("kind|name": one per changed, added or removed track and one for the
    song settings); a click holds an item back from KEEP or lets it through
    again. Held items are drawn pink with a cross and a struck-through
    label; items that do not fit are neither drawn nor clickable. The main
    component keeps items and held set and copies them in. Message thread
    only. */
class PropItemsBar : public juce::Component
{
public:
    PropItemsBar();

    /** Called with the index of the clicked item. */
    std::function<void (int)> onItemClicked;

    void setItems (const juce::StringArray& newItems, const std::set<int>& newHeld);
    const juce::StringArray& getItems() const noexcept { return items; }
    const std::set<int>& getHeld() const noexcept { return held; }

    /** The chip rectangles of the given items in a bar of this width (one per
        item that fits, in item order): from x 64, text width + 30 px each,
        5 px apart, none ending past width - 4. */
    static std::vector<juce::Rectangle<int>> chipRectangles (const juce::StringArray& items, int width, int height);
    /** The label of an item: "+ name" (added), "- name" (removed), else the
        bare name. */
    static juce::String chipLabel (const juce::String& item);
    static juce::Font labelFont();

    /** The rectangles painted last (what a click is tested against). */
    const std::vector<juce::Rectangle<int>>& getChipRects() const noexcept { return chipRects; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::StringArray items;
    std::set<int> held;
    std::vector<juce::Rectangle<int>> chipRects;
};

} // namespace vexadaw
