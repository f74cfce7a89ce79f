#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vexadaw
{

/** The connectors overlay: a card over the window with the importers
    ("IMPORT A WORLD", left) and the exporters ("EXPORT THIS SONG", right).
    A click on a tile hands its id ("in_als", "out_master", ...) to
    onAction; the close button, Escape or a click outside the card calls
    onClose. Its hit list is rebuilt by every paint. Message thread. */
class ConnectorBay : public juce::Component
{
public:
    ConnectorBay();

    std::function<void (const juce::String& connectorId)> onAction;
    std::function<void()> onClose;

    /** The song the export tile names in its header. */
    void setSongName (const juce::String& name);
    /** Tiles whose conversion cannot work here, with the reason each shows
        in place of its promise: painted greyed and not clickable. */
    void setUnavailable (std::map<juce::String, juce::String> reasons);
    const juce::String& getSongName() const noexcept { return songName; }

    struct Tile
    {
        const char* id;
        const char* badge;
        const char* title;
        const char* subtitle;
    };
    /** The twelve tiles in display order: seven importers, five exporters. */
    static const std::vector<Tile>& tiles();

    struct Hit
    {
        juce::Rectangle<float> area;
        juce::String id;
    };
    const std::vector<Hit>& getHits() const noexcept { return hits; }
    juce::Rectangle<float> getCard() const noexcept { return card; }
    const juce::String& getHoveredId() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void paintTile (juce::Graphics&, juce::Rectangle<float> area, bool import);
    juce::String idAt (juce::Point<float>) const;

    std::vector<Hit> hits;
    juce::Rectangle<float> card;
    juce::String songName, hovered;
    std::map<juce::String, juce::String> unavailable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorBay)
};

} // namespace vexadaw
