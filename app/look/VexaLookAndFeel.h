#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Visual role of a button, taken from its component ID ("primary", "danger",
    "confirm", "mute", "solo", "keycap"; exact and case-sensitive). */
enum class ButtonRole
{
    standard,
    primary,
    danger,
    confirm,
    mute,
    solo,
    keycap
};

ButtonRole buttonRoleFor (const juce::String& componentID);

/** The program's look and feel: the dark palette for every standard widget,
    button roles from component IDs, "sevenseg" labels, and the embedded faces
    for every font that carries the framework's default names.

    The main component owns the one instance, sets it on itself and installs it
    as the desktop default before any panel shows, and clears it before it is
    destroyed. Message thread. Adds no data members. */
class VexaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VexaLookAndFeel();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool mouseOverBar,
                                juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool mouseOverItem, bool menuOpen, bool mouseOverBar, juce::MenuBarComponent&) override;
    int getPopupMenuBorderSize() override;
    /** A menu opened from a window whose title bar the window manager draws
        opens inside that window, not as a window of its own (see the .cpp). */
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** Narrowest menu bar that gets a painted background. */
    static constexpr int menuBarMinimumPaintedWidth = 600;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexaLookAndFeel)
};

/** The tooltip's text laid out as the tooltip draws it: 12 px regular, `text`
    at alpha 0.95, wrapped at 300 px. */
juce::TextLayout layoutTooltipText (const juce::String& text);
