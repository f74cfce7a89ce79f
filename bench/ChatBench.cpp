// Times the chat panel: one streamed update appended to a full transcript of
// 400 messages (the cost of every "activity_stream" event while the agent
// writes), a full paint of the visible transcript at 460 x 1000, and one
// 10 MB line laid out as a reply (words, and one unbroken word) and as a
// status line (target: each under 100 ms) and painted. Prints the median and
// the fastest of several runs; "--once" runs each case once (a smoke run).

#include "agent/chat/ChatPanel.h"
#include "agent/chat/ChatTextLayout.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

#include <cstring>

/** The chat's owner in a benchmark: nothing is clicked. */
struct BenchChatHost : vexadaw::ChatPanel::Host
{
    void auditionTake() override {}
    void keepTake() override {}
    void passTake() override {}
    void playRenderedTake() override {}
    void retryPrompt() override {}
    void useSuggestion (const juce::String&) override {}
    void starterChosen (int) override {}
    void auditionVariant (const juce::String&) override {}
    void pickVariant (const juce::String&) override {}
    void componentReleased (juce::Component*) override {}
};

int main (int argc, char** argv)
{
    const bool once = argc > 1 && std::strcmp (argv[1], "--once") == 0;
    const auto runs = [once] (int n) { return once ? 1 : n; };
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    BenchChatHost host;
    {
        vexadaw::ChatPanel panel (host);
        panel.stopTimer();
        panel.setSize (460, 1000);
        for (int i = 0; i < 399; ++i)
            panel.addMessage (i % 5 == 0   ? vexadaw::chat::User
                              : i % 5 == 1 ? vexadaw::chat::ToolWord
                                           : vexadaw::chat::Agent,
                              "message " + juce::String (i) + ": the **bass** moves up a fifth in bar " +
                                  juce::String (i % 16) + "\n- keep the kick\n- lift the pads");
        juce::String text = "streaming";
        panel.appendStream (text, false);
        reportMedianTime ("chat: one streamed update, 400 messages", runs (201),
                          [&]
                          {
                              text << " word";
                              panel.appendStream (text, false);
                          });

        juce::Image frame (juce::Image::RGB, 460, 1000, true);
        reportMedianTime ("chat: paint the visible transcript 460x1000", runs (31),
                          [&]
                          {
                              juce::Graphics g (frame);
                              panel.paintEntireComponent (g, true);
                          });
    }
    {
        const int megabytes = 10;
        const auto words = juce::String::repeatedString ("the bass moves up a fifth, ", megabytes * 1000000 / 27);
        const auto word = juce::String::repeatedString ("x", megabytes * 1000000);
        using vexadaw::chat::Message;
        struct Case
        {
            const char* what;
            int kind;
            const juce::String& text;
        };
        for (const Case c : { Case{ "chat: lay out a 10 MB reply line of words", vexadaw::chat::Agent, words },
                              Case{ "chat: lay out a 10 MB reply of one word", vexadaw::chat::Agent, word },
                              Case{ "chat: lay out a 10 MB status line", vexadaw::chat::Status, words } })
        {
            Message m;
            m.kind = c.kind;
            m.text = c.text;
            reportMedianTime (c.what, runs (5), [&] { vexadaw::chat::measureChatMessage (m, 460.0f); });
        }

        vexadaw::ChatPanel panel (host);
        panel.stopTimer();
        panel.setSize (460, 1000);
        panel.addMessage (vexadaw::chat::Agent, words);
        panel.addMessage (vexadaw::chat::Status, words);
        juce::Image frame (juce::Image::RGB, 460, 1000, true);
        reportMedianTime ("chat: paint two 10 MB lines 460x1000", runs (11),
                          [&]
                          {
                              juce::Graphics g (frame);
                              panel.paintEntireComponent (g, true);
                          });
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
