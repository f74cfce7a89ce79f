// The chat under Xvfb: mouse selection, keys, the context menu's copies and
// the system clipboard, read back by another program (xclip). The program
// tests show the panel inside the real window.
#include "ChatTestSupport.h"

#include "LookTestEnvironment.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::chat;
using vexadaw::testing::PanelRig;

namespace
{
/** The clipboard as another program sees it; the message loop runs while
    xclip asks, since this process owns the selection. */
juce::String readClipboardOnce()
{
    juce::ChildProcess xclip;
    if (! xclip.start (juce::StringArray{ "xclip", "-selection", "clipboard", "-o" }))
        return "<xclip did not start>";
    // Reading its output before it ends would wait for an answer only this
    // message loop gives: a reader still running at the deadline is ended.
    const auto end = juce::Time::getMillisecondCounter() + 60000u;
    while (xclip.isRunning() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    if (xclip.isRunning())
    {
        xclip.kill();
        return "<xclip got no answer in 60 s>";
    }
    return xclip.readAllProcessOutput();
}

/** The framework answers the very first selection request of a process
    before its clipboard atoms are ready, so a refused read is asked again. */
juce::String readClipboard()
{
    auto text = readClipboardOnce();
    for (int i = 0; i < 3 && text.startsWith ("Error: target"); ++i)
        text = readClipboardOnce();
    return text;
}

struct WindowRig : PanelRig
{
    WindowRig()
        : PanelRig (460, 600)
    {
        panel.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    juce::MouseEvent event (juce::Point<float> contentPos, int clicks, bool right = false)
    {
        auto& content = panel.getContent();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto mods = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        return juce::MouseEvent (source, contentPos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &content, &content,
                                 juce::Time::getCurrentTime(), contentPos, juce::Time::getCurrentTime(), clicks, false);
    }

    /** Where character i of message m sits, in content coordinates. */
    juce::Point<float> at (int m, int i)
    {
        const auto& msg = panel.getMessages()[(size_t)m];
        for (auto& line : msg.lines)
            if (i >= line.charStart && i <= line.charStart + line.length())
                return { msg.originX + line.xOfChar (i - line.charStart) + 0.5f,
                         msg.originY + line.y + line.height * 0.5f };
        return {};
    }
};
} // namespace

TEST (ChatWindow, DragSelectsAcrossTwoMessagesAndCopiesThemJoinedByABlankLine)
{
    WindowRig rig;
    rig.panel.addMessage (User, "first message here");
    rig.panel.addMessage (Agent, "second message there");
    rig.paint();
    auto& content = rig.panel.getContent();
    content.mouseDown (rig.event (rig.at (0, 6), 1));
    content.mouseDrag (rig.event (rig.at (1, 6), 1));
    content.mouseUp (rig.event (rig.at (1, 6), 1));
    EXPECT_EQ (content.selectedText(), "message here\n\nsecond");

    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (readClipboard(), "message here\n\nsecond");
    EXPECT_EQ (content.copiedIndex, -2);

    // A double click selects the word, a triple click the message.
    content.mouseDown (rig.event (rig.at (1, 9), 2));
    EXPECT_EQ (content.selectedText(), "message");
    content.mouseDown (rig.event (rig.at (1, 9), 3));
    EXPECT_EQ (content.selectedText(), "second message there");
    // A double click on the blank between words keeps the selection.
    const auto blank = (rig.at (1, 6) + rig.at (1, 7)) * 0.5f;
    content.mouseDown (rig.event (blank, 2));
    EXPECT_EQ (content.selectedText(), "second message there");

    EXPECT_TRUE (content.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (content.hasSelection());
    EXPECT_FALSE (content.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (ChatWindow, CtrlCWithNothingSelectedPassesTheKeyOnAndKeepsTheClipboard)
{
    WindowRig rig;
    rig.panel.addMessage (Agent, "a reply");
    juce::SystemClipboard::copyTextToClipboard ("kept");
    EXPECT_FALSE (rig.panel.getContent().keyPressed (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (readClipboard(), "kept");
    EXPECT_EQ (rig.panel.getContent().copiedIndex, -1);
}

TEST (ChatWindow, MenuCopiesTheMessageAndTheWholeConversation)
{
    WindowRig rig;
    rig.panel.addMessage (User, "make it darker");
    rig.panel.addMessage (Agent, "done: minor key, lower cutoff");
    rig.panel.addMessage (ToolWord, "build");
    rig.panel.addComponentMessage (std::make_unique<juce::Component>(), 40);
    rig.paint();
    auto& content = rig.panel.getContent();
    content.menuChoice (5, -1);
    EXPECT_EQ (readClipboard(), "you: make it darker\nproducer: done: minor key, lower cutoff\n  tool: build\n");
    EXPECT_EQ (content.copiedText, "conversation copied");

    content.menuChoice (2, 1);
    EXPECT_EQ (readClipboard(), "done: minor key, lower cutoff");
    EXPECT_EQ (content.copiedIndex, 1);
    content.menuChoice (3, 0);
    EXPECT_EQ (content.selectedText(), "make it darker");
    content.menuChoice (2, 99); // a message that is gone: nothing
    EXPECT_EQ (content.copiedIndex, 1);
}

TEST (ChatWindow, AButtonPressReleasedElsewhereDoesNothing)
{
    WindowRig rig;
    int keeps = 0;
    rig.panel.onKeep = [&] { ++keeps; };
    rig.panel.addMessage (Take, "a take", { "Bass" });
    rig.paint();
    auto& content = rig.panel.getContent();
    const auto keep = rig.hitCentre (ChatHitId::keep);
    content.mouseDown (rig.event (keep, 1));
    content.mouseUp (rig.event ({ 5.0f, 5.0f }, 1));
    EXPECT_EQ (keeps, 0);
    content.mouseDown (rig.event (keep, 1));
    content.mouseUp (rig.event (keep, 1));
    EXPECT_EQ (keeps, 1);
}

TEST (ChatWindow, ScreenshotOfTheLiveWindow)
{
    WindowRig rig;
    rig.panel.idleCaption = "KG online";
    rig.panel.addMessage (User, "make a house track");
    rig.panel.addMessage (ToolWord, "build");
    rig.panel.addMessage (Agent, "Here is a **house** groove at 124 BPM:\n- four on the floor\n- offbeat hats");
    rig.panel.getContent().selectMessage (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    auto shot = rig.panel.createComponentSnapshot (rig.panel.getLocalBounds());
    LookTest::writeGallery (shot, "chat_window");
    EXPECT_EQ (shot.getWidth(), 460);
}
