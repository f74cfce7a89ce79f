#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The error toasts of the main window: a column of cards, oldest first.
    At most three cards show (40 px high, 44 px apart); the rest wait behind
    a line "... and N more". A card stays until it is clicked: any click on a
    card dismisses it, and a click on its action chip (x in (W-108, W-26])
    also runs the action, after the dismissal. There is no limit and no
    merging of equal messages.

    Message thread only. */
class ErrorStack : public juce::Component
{
public:
    struct Entry
    {
        juce::String title;
        juce::String actionLabel;
        std::function<void()> action;
        juce::uint32 time = 0; ///< multimedia-clock milliseconds of the push
        bool notice = false;   ///< news, not a failure: drawn in the accent colour
    };

    ErrorStack();

    /** Appends a toast, shows the stack, brings it to the front without
        taking the focus, calls onChanged and repaints. */
    void push (const juce::String& title, const juce::String& actionLabel = {}, std::function<void()> action = {});

    /** The same card for something that went well (a file written and where),
        marked in the accent colour instead of the error pink. */
    void pushNotice (const juce::String& title, const juce::String& actionLabel = {},
                     std::function<void()> action = {});

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** Called after every push and dismissal (the window lays itself out). */
    std::function<void()> onChanged;

    static constexpr int cardHeight = 40;
    static constexpr int cardPitch = 44;
    static constexpr int maxShown = 3;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorStack)
};

/** A text button that also answers right clicks: a right press runs
    onRightClick and nothing else (no toggle, no click action). */
class RClickButton : public juce::TextButton
{
public:
    explicit RClickButton (const juce::String& buttonText)
        : juce::TextButton (buttonText)
    {
    }

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

/** A logger that drops every message (framework and engine chatter). */
class QuietLogger : public juce::Logger
{
protected:
    void logMessage (const juce::String&) override {}
};

} // namespace vexadaw
