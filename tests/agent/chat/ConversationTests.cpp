// Per-song conversations: the files, the replay into the chat, the prompt
// history rebuilt from them, switching, and one run through the stand-in
// sidecar that writes them.
#include "../AgentFixture.h"
#include "ChatTestSupport.h"

#include "agent/chat/Conversations.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::chat;
using vexadaw::testing::AgentFixture;
using vexadaw::testing::PanelRig;

namespace
{
// Builds one record of a conversation file: a JSON object on a single line with its newline, so
// calls can be joined with + into a whole file. The verdict property is left out when empty, so
// ordinary records carry just role and text.
juce::String line (const juce::String& role, const juce::String& text, const juce::String& verdict = {})
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("role", role);
    o->setProperty ("text", text);
    if (verdict.isNotEmpty())
        o->setProperty ("verdict", verdict);
    // The var takes shared ownership of the raw object and frees it. The true argument keeps the
    // JSON on one line, which a format of one record per line needs.
    return juce::JSON::toString (juce::var (o), true) + "\n";
}

class ConversationFixture : public AgentFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs before root is handed to the controller. The lambdas capture this,
        // so a test can flip takePending later and the controller sees the new value at its next
        // call.
        AgentFixture::SetUp();
        controller.root = root;
        controller.chat = &rig.panel;
        controller.history = &history;
        controller.isTakePending = [this] { return takePending; };
        controller.logToChat = [this] (const juce::String& l) { logged.add (l); };
        controller.setStatus = [this] (const juce::String& s) { status = s; };
    }

    void write (const juce::String& name, const juce::String& content)
    {
        // Replaces the whole file, so a second write under the same name drops the earlier
        // records.
        auto f = Conversations::folder (root).getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
    }

    // The panel's message texts in order, without turn headers. Replay inserts headers between
    // prompts, and counting them would shift the indexes the tests use.
    juce::StringArray texts() const
    {
        juce::StringArray out;
        for (auto& m : rig.panel.getMessages())
            if (m.kind != TurnHeader)
                out.add (m.text);
        return out;
    }

    // The controller holds plain pointers to the panel and the history, so both are declared
    // before it and outlive it on destruction.
    PanelRig rig{ 420, 700 };
    PromptHistory history;
    ConversationController controller;
    bool takePending = false;
    juce::StringArray logged;
    juce::String status;
};
} // namespace

TEST_F (ConversationFixture, SeventyFiveRecordsReplayTheLastSixty)
{
    juce::String file;
    // Every third record is a prompt, starting with 1. The last 60 of 75 are records 16 to 75, and
    // with the notice in front that makes 61 texts.
    for (int i = 1; i <= 75; ++i)
        file << line (i % 3 == 1 ? "user" : "event", "record " + juce::String (i));
    write ("song.jsonl", file);
    controller.load ("song");
    const auto t = texts();
    ASSERT_EQ (t.size(), 61);
    EXPECT_EQ (t[0], "75 earlier messages on this project (replaying the last 60) - the conversation continues");
    EXPECT_EQ (t[1], "record 16");
    EXPECT_EQ (t[60], "record 75");
    // The records written here hold no time, yet each replayed message must end up with a nonzero
    // one.
    for (auto& m : rig.panel.getMessages())
        if (m.kind != TurnHeader)
            EXPECT_NE (m.time, 0);
    int headers = 0;
    for (auto& m : rig.panel.getMessages())
        headers += m.kind == TurnHeader ? 1 : 0;
    EXPECT_GT (headers, 0) << "replayed prompts fold old turns like live ones";
}

TEST_F (ConversationFixture, GrowingRepliesMergeVerdictsReadAndBrokenLinesAreSkipped)
{
    // The second agent text and the note each begin with the text before them, so the three become
    // one message holding the longest. "something else" does not continue it and starts a new one.
    // The last record is cut off mid-string, like a file whose final write was interrupted.
    write ("song.jsonl", line ("user", "hi") + line ("agent", "I will") + line ("agent", "I will add") +
                             line ("note", "I will add a bass") + line ("agent", "something else") +
                             "not json\n{\"text\": \"no role\"}\n[1,2]\n\n" + line ("verdict", "", "reject") +
                             line ("verdict", "too busy", "reject") + line ("verdict", "", "accept") +
                             line ("mystery", "unknown role") + "{\"role\": \"agent\", \"text\": \"half wri");
    controller.load ("song");
    // Nine records parse with a role; folding the three growing ones into one leaves the 7 of the
    // notice. Six messages follow it, since the unknown role shows nothing.
    EXPECT_EQ (texts().joinIntoString ("|"), "7 earlier messages on this project - the conversation continues|hi|"
                                             "I will add a bass|something else|you REJECTED this take|"
                                             "you REJECTED this take: too busy|you ACCEPTED this take");
}

TEST_F (ConversationFixture, HistoryIsRebuiltWithoutCommandsAndAtMostFifty)
{
    juce::String file;
    file << line ("user", "/palette") << line ("user", "   ") << line ("user", "twice");
    // Sixty prompts overflow the limit of 50. With the closing "twice" as the newest entry, 49
    // places remain, which prompts 11 to 59 fill; the command and the blank prompt take none.
    for (int i = 0; i < 60; ++i)
        file << line ("user", "prompt " + juce::String (i));
    file << line ("user", "twice");
    write ("song.jsonl", file);
    // Loading replaces the history instead of adding to it, so this entry must be gone afterwards.
    history.push ("from another song");
    controller.load ("song");
    const auto& e = history.getEntries();
    ASSERT_EQ (e.size(), 50);
    EXPECT_EQ (e[0], "prompt 11");
    EXPECT_EQ (e[49], "twice");
    EXPECT_FALSE (e.contains ("from another song"));
    EXPECT_FALSE (e.contains ("/palette"));
}

TEST_F (ConversationFixture, SwitchingWritesTheIdAndReplaysThatConversation)
{
    write ("song.jsonl", line ("user", "main prompt"));
    // A side conversation's file puts ~ and its id after the song name; the main one uses the song
    // name alone.
    write ("song~c1.jsonl", line ("user", "side prompt"));
    controller.load ("song");
    EXPECT_EQ (controller.getCurrentId(), "main");

    controller.switchTo ("main");
    EXPECT_FALSE (Conversations::currentIdFile (root, "song").exists()) << "switching to the current id writes nothing";

    // A pending take blocks the switch before anything changes: the refusal is logged, and both
    // the current id and the id file stay as they were.
    takePending = true;
    controller.switchTo ("c1");
    EXPECT_EQ (logged.joinIntoString ("|"), "[ui] resolve the pending take first (KEEP/PASS)");
    EXPECT_EQ (controller.getCurrentId(), "main");
    EXPECT_FALSE (Conversations::currentIdFile (root, "song").exists());

    takePending = false;
    controller.switchTo ("c1");
    EXPECT_EQ (Conversations::currentIdFile (root, "song").loadFileAsString(), "c1");
    EXPECT_TRUE (texts().contains ("side prompt"));
    EXPECT_EQ (status, "fresh conversation - this project's other chats stay saved");

    // A fresh conversation has no file yet: the chat clears and says so.
    controller.wallClock = [] { return (juce::int64)0x18c2a5b3f00; };
    // Choice 1 starts a new conversation, whose id is "c" followed by the clock's milliseconds in
    // hex; the fixed clock makes it predictable.
    controller.menuResult (1, {});
    EXPECT_EQ (controller.getCurrentId(), "c18c2a5b3f00");
    EXPECT_EQ (texts().joinIntoString ("|"),
               "new conversation - fresh context; the project's other chats are stored and untouched");

    const auto entries = Conversations::list (root, "song");
    // The conversation just started has no file, so the list holds two entries, with main first.
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].label, "MAIN  -  main prompt");
    EXPECT_EQ (entries[1].label, "side prompt   [c1]");
    // Choices from 100 up index the entries passed in: 100 picks entry 0, main, while 107 would be
    // entry 7 of two and is ignored.
    controller.menuResult (100, entries);
    EXPECT_EQ (Conversations::currentIdFile (root, "song").loadFileAsString(), "main");
    EXPECT_EQ (status, "back to the main conversation");
    controller.menuResult (107, entries); // outside the entries: nothing
    EXPECT_EQ (controller.getCurrentId(), "main");

    // Reopened later, the .conv file decides.
    controller.switchTo ("c1");
    // A second controller with nothing but root set shares no state with the first, so the id it
    // reports can come from disk alone.
    ConversationController again;
    again.root = root;
    again.load ("song");
    EXPECT_EQ (again.getCurrentId(), "c1");
}

TEST_F (ConversationFixture, ASongWithoutChatClearsTheOtherSongsChatButAFirstLoadKeepsTheWelcome)
{
    controller.load ("empty");
    EXPECT_EQ (rig.count(), 0);
    write ("song.jsonl", line ("user", "hello"));
    controller.load ("song");
    EXPECT_GT (rig.count(), 0);
    // The panel still shows the other song's messages here, so loading a song without a file has
    // to empty it and add no notice.
    controller.load ("empty");
    EXPECT_EQ (rig.count(), 0);
}

TEST_F (ConversationFixture, UnsafeNamesNeverLeaveTheChatFolder)
{
    // An id that would climb out of the folder is read as "main". On writing, a bad song name or a
    // bad id fails on its own, each paired here with a valid partner.
    write ("song.conv", "../../escape");
    EXPECT_EQ (Conversations::readCurrentId (root, "song"), "main");
    EXPECT_TRUE (Conversations::writeCurrentId (root, "../song", "c1").failed());
    EXPECT_TRUE (Conversations::writeCurrentId (root, "song", "../c1").failed());
    EXPECT_EQ (Conversations::title (root.getChildFile ("nope.jsonl")), "(empty chat)");
    // Titles are cut after 34 characters and get three dots, so 40 letters give 37 characters.
    write ("long.jsonl", line ("user", juce::String::repeatedString ("z", 40)));
    EXPECT_EQ (Conversations::title (Conversations::folder (root).getChildFile ("long.jsonl")),
               juce::String::repeatedString ("z", 34) + "...");
}

TEST_F (ConversationFixture, TheStandInSidecarWritesAConversationThatReplays)
{
    writeSong ("demo");
    vexadaw::testing::RecordingEventHost window;
    AgentLink link (window);
    std::vector<std::function<void()>> later;
    link.songName = [] { return juce::String ("demo"); };
    // Delayed work is collected instead of timed; the delay is ignored and the wait loop below
    // runs it.
    link.requests.later = [&] (int, std::function<void()> fn) { later.push_back (std::move (fn)); };
    bool busy = false;
    link.onBusyChanged = [&] (bool b) { busy = b; };
    link.setMock (true);
    PromptInput input;
    input.text = "add a hook";
    link.sendPrompt (input);
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The batch is moved out first because a callback may queue more work, and growing the
            // vector during the loop would invalidate its iterators. New work runs on the next
            // pass.
            auto now = std::move (later);
            later.clear();
            for (auto& fn : now)
                fn();
            link.pollEvents();
            // A false value ends the wait, so the prompt must have raised busy by the end of the
            // first pass.
            return ! busy;
        },
        60000));
    link.shutdown();

    const auto file = Conversations::linesFile (root, "demo", "main");
    ASSERT_TRUE (file.existsAsFile());
    controller.load ("demo");
    const auto t = texts();
    ASSERT_GE (t.size(), 3);
    // The number in front is left open, since it depends on how many records the run wrote.
    EXPECT_TRUE (t[0].endsWith ("earlier messages on this project - the conversation continues"));
    EXPECT_TRUE (t.contains ("add a hook"));
    EXPECT_TRUE (history.getEntries().contains ("add a hook"));
}
