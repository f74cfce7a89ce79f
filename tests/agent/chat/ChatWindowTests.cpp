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
    auto keeps = [&] { return rig.host.calls.joinIntoString (","); };
    rig.panel.addMessage (Take, "a take", { "Bass" });
    rig.paint();
    auto& content = rig.panel.getContent();
    const auto keep = rig.hitCentre (ChatHitId::keep);
    content.mouseDown (rig.event (keep, 1));
    content.mouseUp (rig.event ({ 5.0f, 5.0f }, 1));
    EXPECT_EQ (keeps(), "");
    content.mouseDown (rig.event (keep, 1));
    content.mouseUp (rig.event (keep, 1));
    EXPECT_EQ (keeps(), "keep");
}

namespace
{
/** Pixels inside the area (clipped to the picture) that pass the test. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    area = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
{
    return LookTest::distance (a.withAlpha (1.0f), b.withAlpha (1.0f)) <= tolerance;
}
} // namespace

TEST (ChatWindow, ScreenshotOfTheLiveWindow)
{
    WindowRig rig;
    rig.panel.idleCaption = "KG online";
    rig.panel.addMessage (User, "make a house track");
    rig.panel.addMessage (ToolWord, "build");
    rig.panel.addMessage (Agent, "Here is a **house** groove at 124 BPM:\n- four on the floor\n- offbeat hats");
    auto& content = rig.panel.getContent();
    content.selectMessage (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    auto shot = rig.panel.createComponentSnapshot (rig.panel.getLocalBounds());
    LookTest::writeGallery (shot, "chat_window");
    ASSERT_EQ (shot.getWidth(), 460);

    // What the user sees, at the places the last paint put each message.
    const auto& messages = rig.panel.getMessages();
    ASSERT_EQ (messages.size(), 3u);
    const float W = (float)content.getWidth();
    const auto at = [&] (float x, float y)
    { return rig.panel.getLocalPoint (&content, juce::Point<float> (x, y)).toInt(); };
    const auto pixel = [&] (const juce::Image& image, float x, float y)
    {
        const auto p = at (x, y);
        return image.getPixelAt (p.x, p.y);
    };
    const auto area = [&] (juce::Rectangle<float> r)
    { return juce::Rectangle<int> (at (r.getX(), r.getY()), at (r.getRight(), r.getBottom())); };
    const auto bubbleWidth = [&] (const ChatPanel::Message& m)
    { return std::min (m.textWidth + 28.0f, (W - 20.0f) * 0.87f); };
    const auto bubbleHeight = [] (const ChatPanel::Message& m) { return m.textHeight + 16.0f; };
    const auto bright = [] (juce::Colour c) { return closeTo (c, Palette::text, 48); };

    // The header: the title in text colour, the green idle dot, the caption.
    EXPECT_GT (countPixels (shot, { 32, 0, 130, 32 }, bright), 40) << "PRODUCER AGENT";
    const auto dot =
        chatHeaderLayout ((float)shot.getWidth(), (float)shot.getHeight(), false, false, rig.panel.idleCaption, {})
            .dot.getCentre()
            .toInt();
    EXPECT_TRUE (closeTo (shot.getPixelAt (dot.x, dot.y), Palette::green, 30))
        << shot.getPixelAt (dot.x, dot.y).toDisplayString (true);
    EXPECT_GT (countPixels (shot, { 460 - 100, 4, 88, 24 },
                            [] (juce::Colour c) { return closeTo (c, Palette::textFaint, 30); }),
               8)
        << "the caption KG online";

    // The prompt: an accent-tinted bubble at the right edge with its text;
    // nothing at the left of its row.
    const auto& user = messages[0];
    const float userMid = user.paintedY + bubbleHeight (user) * 0.5f;
    const auto userGround = pixel (shot, W - 14.0f, userMid);
    EXPECT_GT ((int)userGround.getBlue(), (int)userGround.getRed() + 25) << userGround.toDisplayString (true);
    EXPECT_GT (userGround.getBrightness(), Palette::panelHi.getBrightness());
    EXPECT_TRUE (closeTo (pixel (shot, 40.0f, userMid), Palette::panelHi, 8)) << "the prompt sits on the right";
    EXPECT_GT (countPixels (shot, area ({ user.originX, user.originY, user.textWidth, user.textHeight }), bright), 15);
    EXPECT_GT (user.originX, W * 0.5f);

    // The tool word: an ink pill with the agent's magenta dot.
    const auto& tool = messages[1];
    const float toolMid = tool.paintedY + 1.0f + (tool.height - 7.0f) * 0.5f;
    EXPECT_TRUE (closeTo (pixel (shot, 35.0f, toolMid), Palette::magenta, 40))
        << pixel (shot, 35.0f, toolMid).toDisplayString (true);
    EXPECT_TRUE (closeTo (pixel (shot, 24.0f + tool.textWidth + 48.0f - 6.0f, toolMid), Palette::ink, 10));

    // The reply: a card on the left behind the agent's sparkle, nothing on
    // the right of its row, and its text highlighted as selected.
    const auto& reply = messages[2];
    const float replyMid = reply.paintedY + bubbleHeight (reply) * 0.5f;
    EXPECT_TRUE (closeTo (pixel (shot, 12.0f, reply.paintedY + 9.0f), Palette::magenta, 40))
        << pixel (shot, 12.0f, reply.paintedY + 9.0f).toDisplayString (true);
    EXPECT_FALSE (closeTo (pixel (shot, 28.0f, replyMid), Palette::panelHi, 3)) << "the card";
    EXPECT_TRUE (closeTo (pixel (shot, 24.0f + bubbleWidth (reply) + 20.0f, replyMid), Palette::panelHi, 8))
        << "the reply sits on the left";
    EXPECT_LT (reply.originX, W * 0.5f);
    const auto replyText = area ({ reply.originX, reply.originY, reply.textWidth, reply.textHeight });
    const auto highlighted = [] (juce::Colour c) { return (int)c.getBlue() - (int)c.getRed() >= 30; };
    const int pixels = replyText.getWidth() * replyText.getHeight();
    ASSERT_GT (pixels, 0);
    EXPECT_GT (countPixels (shot, replyText, highlighted), pixels / 3) << "the selection shows behind the reply";

    content.clearSelection();
    const auto plain = rig.panel.createComponentSnapshot (rig.panel.getLocalBounds());
    EXPECT_LT (countPixels (plain, replyText, highlighted), pixels / 10) << "no highlight without a selection";
}
