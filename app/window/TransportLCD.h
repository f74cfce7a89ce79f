#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vexadaw
{

/** The transport's position display: a dark glass strip showing
    "bar.beat.sixteenth  |  m:ss.t" in the accent colour. A click opens an
    inline editor for a position ("bar.beat" or "m:ss"); Return or leaving
    the field commits it, Escape cancels. */
class TransportLCD : public juce::Component
{
public:
    TransportLCD();
    ~TransportLCD() override;

    /** The text to show ("1.1.1 | 0:00.0" when not set). */
    std::function<juce::String()> text;
    /** A typed position (trimmed, never empty); without it the display is
        read-only. */
    std::function<void (const juce::String&)> onTypedPosition;

    bool isEditing() const noexcept { return editor != nullptr; }

    /** Repaints when the text differs from the one last painted. */
    void refresh();
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void finishEditing (bool commit);

    std::unique_ptr<juce::TextEditor> editor;
    juce::String painted;
    bool paintedOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportLCD)
};

/** The header's save badge: an orange dot and the seconds until the autosave
    while edits wait, else a green dot and the time since the last save. A
    click, or space or return while focused, saves now and flashes a ring. */
class SaveChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    SaveChip();

    std::function<bool()> isDirty;
    std::function<int()> countdown;          ///< ticks (30 a second) until the autosave
    std::function<juce::uint32()> lastSaved; ///< millisecond counter of the last save
    std::function<void()> onClick;

    /** The chip's text for a state: dirty "<seconds left, rounded up>s";
        clean "<seconds since the save>s" up to 99 seconds, else "<minutes>m". */
    static juce::String chipText (bool dirty, int countdownTicks, juce::uint32 now, juce::uint32 savedAt);

    /** Saves (onClick) and shows the ring for 700 ms. */
    void trigger();
    bool isFlashing() const;

    /** Repaints when the dot, the text or the ring would differ from what
        was last painted. */
    void refresh();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    /** What a paint now would show: the text, then 'd' when dirty and 'f' while flashing. */
    juce::String look() const;

    juce::uint32 flashUntil = 0;
    juce::String painted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveChip)
};

} // namespace vexadaw
