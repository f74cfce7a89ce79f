// The chat panel inside the main component: log lines routed into the
// transcript, the opened song's conversation replayed, and the header caption.
#include "WindowTestSupport.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

// The song, its conversation and the skills registry are written before the window is built,
// because the first checks read what construction alone has loaded. Log lines and a refused
// conversation switch follow on the same window.
TEST (MainComponentChat, LogLinesAndTheSongsConversationReachTheChatPanel)
{
    FixtureRoot fx;
    ScopedEnv songVariable{ "VEXADAW_SONG", "s1" };
    fx.writeSong ("s1", 120.0, "C major");
    fx.root.getChildFile ("songs/.chat").createDirectory();
    fx.root.getChildFile ("songs/.chat/s1.jsonl")
        .replaceWithText ("{\"role\": \"user\", \"text\": \"add strings\"}\n"
                          "{\"role\": \"agent\", \"text\": \"Strings added on bars 5-8.\"}\n");
    fx.root.getChildFile ("skills").createDirectory();
    // Three empty entries are enough, since the caption shows only how many there are.
    fx.root.getChildFile ("skills/registry.json").replaceWithText ("{\"skills\": [{}, {}, {}]}");

    MainComponent mc;
    auto& chat = mc.getChatPanel();
    EXPECT_EQ (chat.idleCaption, "3 skills - ready");
    EXPECT_EQ (mc.getConversations().getShownSong(), "s1");
    juce::StringArray texts;
    for (auto& m : chat.getMessages())
        texts.add (m.text);
    EXPECT_TRUE (texts.contains ("add strings")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("Strings added on bars 5-8.")) << texts.joinIntoString ("\n");

    mc.logToChat ("agent: build");
    // The repeated line folds into one message, "build  x2", in the panel alone.
    mc.logToChat ("agent: build");
    EXPECT_EQ (chat.getMessages().back().kind, chat::ToolWord);
    EXPECT_EQ (chat.getMessages().back().text, "build  x2");
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "agent: build") << "the log keeps every line";
    // The [ui] prefix is dropped on the way to the transcript.
    mc.logToChat ("[ui] saved");
    EXPECT_EQ (chat.getMessages().back().text, "saved");

    // Setting the flag by hand stands in for a staged take. The switch to c1 must then be refused
    // with a message and leave no s1.conv behind.
    mc.take.takePending = true;
    mc.getConversations().switchTo ("c1");
    EXPECT_EQ (chat.getMessages().back().text, "resolve the pending take first (KEEP/PASS)");
    EXPECT_FALSE (fx.root.getChildFile ("songs/.chat/s1.conv").exists());
}
