#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The transport's vector-icon button: play/stop, record, loop, undo, redo.

    Lit when its toggle state is on, or (play) when its text is "Stop", which
    the transport sets while playing. While lit, the play button pulses with the
    beat through `phase`. Message thread. */
class IconButton : public juce::Button
{
public:
    enum Kind
    {
        play = 0,
        record = 1,
        loop = 2,
        undo = 3,
        redo = 4
    };

    IconButton (int kind, const juce::String& name);

    int getKind() const noexcept { return kind; }

    /** Beat phase in [0, 1] while the transport plays, or negative when idle.
        Empty by default (no pulse). */
    std::function<float()> phase;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool isLit() const;
    float pulse() const;
    void paintIcon (juce::Graphics& g, juce::Rectangle<float> bounds, bool highlighted);

    const int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
