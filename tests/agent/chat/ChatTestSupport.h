#pragma once

#include "agent/chat/ChatPanel.h"
#include "look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw::testing
{

/** The panel's owner in tests: records each call as a word ("keep",
    "starter 1", "play take3.wav", "pick T2", a suggestion's prompt) and the
    components the panel released. */
struct RecordingChatHost : ChatPanel::Host
{
    juce::StringArray calls;
    std::vector<juce::Component*> released;

    void auditionTake() override { calls.add ("audition"); }
    void keepTake() override { calls.add ("keep"); }
    void passTake() override { calls.add ("pass"); }
    void playRenderedTake() override { calls.add ("play"); }
    void retryPrompt() override { calls.add ("retry"); }
    void useSuggestion (const juce::String& prompt) override { calls.add (prompt); }
    void starterChosen (int index) override { calls.add ("starter " + juce::String (index)); }
    void auditionVariant (const juce::String& file) override { calls.add ("play " + file); }
    void pickVariant (const juce::String& label) override { calls.add ("pick " + label); }
    void componentReleased (juce::Component* c) override { released.push_back (c); }
};

/** A panel of a fixed size on a fixed clock (ms counter and wall time). */
struct PanelRig
{
    RecordingChatHost host;
    ChatPanel panel{ host };
    juce::uint32 ms = 100000;
    juce::int64 wall = 1700000000000; // 2023-11-14 22:13:20 UTC

    explicit PanelRig (int width = 420, int height = 640)
    {
        panel.stopTimer();
        panel.clock = [this] { return ms; };
        panel.wallClock = [this] { return wall; };
        panel.setSize (width, height);
    }

    /** Paints the panel (records hit boxes and painted positions). */
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Palette::voidBg);
        panel.paintEntireComponent (g, true);
        return image;
    }

    const ChatPanel::Message& last() const { return panel.getMessages().back(); }
    int count() const { return (int)panel.getMessages().size(); }

    /** The centre of the first hit box with this id, in content coordinates. */
    juce::Point<float> hitCentre (int id)
    {
        for (auto& h : panel.getContent().hitBoxes)
            if (h.id == id)
                return { h.x + h.w * 0.5f, h.y + h.h * 0.5f };
        return { -1.0f, -1.0f };
    }
};

} // namespace vexadaw::testing
