// Times the chat panel: one streamed update appended to a full transcript of
// 400 messages (the cost of every "activity_stream" event while the agent
// writes), and a full paint of the visible transcript at 460 x 1000. Prints
// the median and the fastest of several runs.

#include "agent/chat/ChatPanel.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        vexadaw::ChatPanel panel;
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
        reportMedianTime ("chat: one streamed update, 400 messages", 201,
                          [&]
                          {
                              text << " word";
                              panel.appendStream (text, false);
                          });

        juce::Image frame (juce::Image::RGB, 460, 1000, true);
        reportMedianTime ("chat: paint the visible transcript 460x1000", 31,
                          [&]
                          {
                              juce::Graphics g (frame);
                              panel.paintEntireComponent (g, true);
                          });
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
