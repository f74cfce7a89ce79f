// The message store: routing of log lines, the merges, the cap of 400
// messages, streaming and turn folding.
#include "ChatTestSupport.h"

#include "agent/chat/ChatRouting.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::chat;
using vexadaw::testing::PanelRig;

namespace
{
// Made from its code point, so the source needs no character outside ASCII.
juce::String ellipsis()
{
    return juce::String::charToString (0x2026);
}
} // namespace

// Each row is one log line with the action, kind and text it must give. The rows need no panel,
// since routing works on the line alone.
TEST (ChatRouting, RoutesEachPrefixToItsKind)
{
    using A = RoutedLine::Action;
    struct Row
    {
        juce::String line;
        A action;
        int kind;
        juce::String text;
    };
    // After "agent: ", a single word shorter than 40 characters is a tool word; 40 characters or
    // any blank make it a reply, and a leading ellipsis makes it a status. "[check]" becomes a
    // block only with a second line, and otherwise a status that keeps its label, while "[ui]"
    // loses it.
    const Row rows[] = {
        { "you: make it darker", A::add, User, "make it darker" },
        { "ERROR: render failed: disk full", A::add, Error, "render failed: disk full" },
        { "ERROR without a colon", A::nothing, Error, "" },
        { "agent: build", A::add, ToolWord, "build" },
        { "loop-lab: seed", A::add, ToolWord, "seed" },
        { "agent: I moved the snare", A::add, Agent, "I moved the snare" },
        { "agent: " + juce::String::repeatedString ("x", 40), A::add, Agent, juce::String::repeatedString ("x", 40) },
        { "agent: " + juce::String::repeatedString ("x", 39), A::add, ToolWord,
          juce::String::repeatedString ("x", 39) },
        { "agent: " + ellipsis() + "thinking", A::add, Status, ellipsis() + "thinking" },
        { "[check] line one\nPASS two", A::add, Block, "[check] line one\nPASS two" },
        { "[check] one line", A::add, Status, "[check] one line" },
        { "agent done: all set", A::doneLine, Agent, "all set" },
        { "analysis[mix]: ok", A::add, Status, "analysis[mix]: ok" },
        { "cost: $0.01", A::add, Status, "cost: $0.01" },
        { "[ui] saved", A::add, Status, "saved" },
        { "plain words", A::add, Status, "plain words" },
    };
    for (auto& row : rows)
    {
        const auto r = routeChatLine (row.line);
        // Compared as numbers, so a failure prints a readable value for the action.
        EXPECT_EQ ((int)r.action, (int)row.action) << row.line;
        // A line that shows nothing has no kind or text worth comparing.
        if (row.action != A::nothing)
        {
            EXPECT_EQ (r.kind, row.kind) << row.line;
            EXPECT_EQ (r.text, row.text) << row.line;
        }
    }
}

TEST (ChatStore, LogLinesLandAsTheirKindsAndTheEllipsisIsNormalised)
{
    PanelRig rig;
    rig.panel.logLine ("agent: " + ellipsis() + "thinking");
    EXPECT_EQ (rig.last().kind, Status);
    EXPECT_EQ (rig.last().text, "...thinking");
    rig.panel.logLine ("ERROR no colon");
    EXPECT_EQ (rig.count(), 1) << "an ERROR line without \": \" shows nothing";
    rig.panel.logLine ("you: a " + juce::String::charToString (0x2014) + " b " + juce::String::charToString (0x2013) +
                       " c  ");
    // The long dash becomes a hyphen with a blank on each side, next to the blanks already there,
    // so "a" and "b" end up with two on both sides. The shorter dash becomes a bare hyphen, and
    // the blanks at the end are trimmed.
    EXPECT_EQ (rig.last().text, "a  -  b - c");
    EXPECT_NE (rig.last().time, 0) << "added messages are time-stamped";
}

TEST (ChatStore, NormalisingReplacesEveryEllipsisAndLongDash)
{
    const auto e = ellipsis(), em = juce::String::charToString (0x2014), en = juce::String::charToString (0x2013);
    struct Row
    {
        juce::String in, out;
    };
    // The row with the leading dash fixes the order of the steps: the dash first becomes " - " and
    // the trim then takes the blank in front, leaving "- lead". Trimming first would leave that
    // blank in.
    const Row rows[] = {
        { e + e + "x" + e, "......x..." },
        { "a" + em + "b" + em + "c", "a - b - c" },
        { "1" + en + "2" + en + "3", "1-2-3" },
        { "  plain text\n", "plain text" },
        { em + "lead", "- lead" },
        { juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 ")) + e,
          juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 ...")) },
    };
    for (const auto& row : rows)
        EXPECT_EQ (normaliseChatText (row.in), row.out) << row.in;
}

TEST (ChatStore, TheWholeConversationCopiesEveryMessageAfterItsPrefix)
{
    PanelRig rig;
    rig.panel.addMessage (User, "add strings");
    rig.panel.addMessage (ToolWord, "eq");
    rig.panel.addMessage (Agent, "Strings on bars 5-8.\n- warm");
    rig.panel.addMessage (Error, "render failed", { "retryable" });
    rig.panel.addMessage (Status, "saved");
    // Each message ends with a line break. The reply's own line break is kept, so "- warm" stands
    // without a prefix, and a status is copied under "producer: " like a reply.
    EXPECT_EQ (rig.panel.wholeConversationText(), "you: add strings\n  tool: eq\nproducer: Strings on bars 5-8.\n- "
                                                  "warm\nERROR: render failed\nproducer: saved\n");
}

TEST (ChatStore, RepeatedToolWordsAndActionsCountUp)
{
    PanelRig rig;
    for (int i = 0; i < 3; ++i)
        rig.panel.addMessage (ToolWord, "build");
    ASSERT_EQ (rig.count(), 1);
    // The third "build" meets a message that already reads "build  x2", so the comparison has to
    // look past the counter, which is set off by two blanks.
    EXPECT_EQ (rig.last().text, "build  x3");
    rig.panel.addMessage (ToolWord, "mix");
    rig.panel.addMessage (ToolWord, "build");
    EXPECT_EQ (rig.count(), 3) << "a different word between restarts the count";
    EXPECT_EQ (rig.last().text, "build");

    const juce::StringArray chips{ "fx", "eq", "Bass", "ff8800" };
    rig.panel.addMessage (Action, "cut 200 Hz", chips);
    rig.panel.addMessage (Action, "cut 200 Hz", chips);
    EXPECT_EQ (rig.last().text, "cut 200 Hz  x2");
    // Only one chip differs, "Keys" for "Bass", and that is enough to start a new message with no
    // counter.
    rig.panel.addMessage (Action, "cut 200 Hz", { "fx", "eq", "Keys", "ff8800" });
    EXPECT_EQ (rig.last().text, "cut 200 Hz") << "other chips are another action";
}

TEST (ChatStore, ProgressStatusesReplaceEachOther)
{
    PanelRig rig;
    rig.panel.addMessage (Status, "composing the verse");
    // The match ignores case: "Streaming" counts as a progress word just as "composing" does.
    rig.panel.addMessage (Status, "Still Streaming bars 4-8");
    ASSERT_EQ (rig.count(), 1);
    EXPECT_EQ (rig.last().text, "Still Streaming bars 4-8");
    rig.panel.addMessage (Status, "saved");
    rig.panel.addMessage (Status, "working on the mix");
    // "saved" neither replaces the progress line before it nor is replaced by the one after it, so
    // all three stay.
    EXPECT_EQ (rig.count(), 3) << "a status without those words is not replaced";
}

TEST (ChatStore, FinalReplyMergesIntoTheStreamedLine)
{
    struct Row
    {
        const char* streamed;
        const char* final;
        const char* shown;
    };
    // The longer of the two texts is shown, so a final reply that stops short takes nothing away
    // from what was already streamed.
    const Row rows[] = {
        { "I will add", "I will add a bass line", "I will add a bass line" },                    // extends
        { "I will add a bass line today", "I will add a bass", "I will add a bass line today" }, // shorter final
        { "same text", "same text", "same text" },
    };
    for (auto& row : rows)
    {
        PanelRig rig;
        rig.panel.addMessage (User, "go");
        rig.panel.appendStream (row.streamed, false);
        EXPECT_TRUE (rig.panel.isStreamOpen());
        rig.panel.addMessage (Agent, row.final);
        // The prompt and one reply: the final text must land in the streamed message and close it,
        // not follow it as a second one.
        ASSERT_EQ (rig.count(), 2) << row.final;
        EXPECT_EQ (rig.last().text, row.shown);
        EXPECT_FALSE (rig.last().streaming);
        EXPECT_FALSE (rig.panel.isStreamOpen());

        // The stream's late echo of what already arrived opens no second line.
        rig.panel.appendStream (row.final, false);
        EXPECT_EQ (rig.count(), 2) << row.final;
    }
}

TEST (ChatStore, ThinkingLinesReplaceEachOtherAndGoWithTheReply)
{
    PanelRig rig;
    rig.panel.addMessage (User, "go");
    rig.panel.appendStream ("pondering the groove", true);
    rig.panel.addMessage (Status, "tool: read");
    // The status now sits below the thinking line, so the update has to find that line further up
    // and change it in place, at index 1.
    rig.panel.appendStream ("pondering the bass", true);
    ASSERT_EQ (rig.count(), 3);
    EXPECT_EQ (rig.panel.getMessages()[1].text, "pondering the bass") << "one thinking line per turn";
    EXPECT_FLOAT_EQ (rig.panel.getMessages()[1].height, 18.0f);
    rig.panel.addMessage (Agent, "here is the new bass");
    for (auto& m : rig.panel.getMessages())
        EXPECT_FALSE (m.thinking);
    // The thinking line went and the reply came, so the count stays at three: prompt, status and
    // reply.
    EXPECT_EQ (rig.count(), 3);
}

TEST (ChatStore, DoneLineAddsProducerDoneOnlyForARepeat)
{
    struct Row
    {
        juce::String reply, done;
        bool repeat;
    };
    const auto longText = juce::String::repeatedString ("word ", 20); // 100 characters
    // Line breaks and repeated blanks do not count in the comparison, which is why the first row
    // is a repeat. A text that merely starts the other one counts only from 80 characters on.
    const Row rows[] = {
        { "line one\nline  two", "line one line two", true },
        { "a reply", "another reply", false },
        { longText + "and more", longText, true }, // the shorter (80+) starts the longer
        { "short", "short and more", false },      // too short to count as a prefix
    };
    for (auto& row : rows)
    {
        PanelRig rig;
        rig.panel.addMessage (User, "go");
        rig.panel.addMessage (Agent, row.reply);
        rig.panel.logLine ("agent done: " + row.done);
        // A repeat leaves a short status in place of the same text twice; anything else is added
        // as a reply of its own.
        EXPECT_EQ (rig.last().kind, row.repeat ? Status : Agent) << row.done;
        if (row.repeat)
            EXPECT_EQ (rig.last().text, "producer done.");
    }
    PanelRig rig;
    rig.panel.addMessage (Agent, "same");
    rig.panel.addMessage (User, "again");
    // The same text was already said, but before the latest prompt. The search back through the
    // messages ends at that prompt, so this is no repeat.
    rig.panel.addDoneLine ("same");
    EXPECT_EQ (rig.last().kind, Agent) << "a prompt in the walk means a new reply";
}

TEST (ChatStore, The401stMessageDropsTheOldestHundredAndHandsBackTheirComponents)
{
    PanelRig rig;
    const auto& released = rig.host.released;

    // Counts its own destruction, which shows that dropping a message also deletes the component
    // it holds.
    struct Probe : juce::Component
    {
        explicit Probe (int& deaths)
            : counter (deaths)
        {
        }
        ~Probe() override { ++counter; }
        int& counter;
    };
    int deaths = 0;
    // The raw pointer is kept only to compare addresses later; the panel owns the component and
    // deletes it together with its message.
    auto* early = rig.panel.addComponentMessage (std::make_unique<Probe> (deaths), 10);
    EXPECT_FLOAT_EQ (rig.last().height, 56.0f) << "asked 10, at least 40, + 16";
    // A null component adds no message, as the count of exactly 400 below confirms: the probe and
    // 399 status lines.
    EXPECT_EQ (rig.panel.addComponentMessage (nullptr, 80), nullptr);
    for (int i = 1; i < 400; ++i)
        rig.panel.addMessage (Status, "line " + juce::String (i));
    ASSERT_EQ (rig.count(), 400);
    EXPECT_TRUE (released.empty());

    rig.panel.addMessage (Status, "line 400");
    ASSERT_EQ (rig.count(), 301);
    EXPECT_EQ (rig.panel.getMessages().front().text, "line 100");
    ASSERT_EQ (released.size(), 1u);
    EXPECT_EQ (released[0], early);
    EXPECT_EQ (deaths, 1) << "the message owned its component";

    // The total starts from 6 px above the first row. Comparing it with a fresh sum shows that the
    // dropped rows' heights were taken off the running total.
    float sum = 6.0f;
    for (auto& m : rig.panel.getMessages())
        sum += m.height;
    EXPECT_FLOAT_EQ (rig.panel.getTotalHeight(), sum);

    // Clearing hands back and deletes too.
    rig.panel.addComponentMessage (std::make_unique<Probe> (deaths), 50);
    rig.panel.clearMessages();
    EXPECT_EQ (released.size(), 2u);
    EXPECT_EQ (deaths, 2);
}

TEST (ChatStore, AStreamedUpdateMeasuresOnlyTheChangedMessage)
{
    PanelRig rig;
    for (int i = 0; i < 200; ++i)
        rig.panel.addMessage (i % 2 == 0 ? Status : Agent, "message number " + juce::String (i));
    rig.panel.appendStream ("the reply", false);
    // The counter is read after the stream's message exists, so only the updates that follow are
    // counted.
    const int before = rig.panel.getMeasureCount();
    rig.panel.appendStream ("the reply grows", false);
    rig.panel.appendStream ("the reply grows longer", false);
    // One measurement for each update, whatever the number of messages; measuring everything again
    // would add about 200 each time.
    EXPECT_EQ (rig.panel.getMeasureCount() - before, 2);
    rig.panel.addMessage (Status, "one more");
    EXPECT_EQ (rig.panel.getMeasureCount() - before, 3);
    const float total = rig.panel.getTotalHeight();
    // The full relayout comes last, since it would add to the count checked above.
    rig.panel.relayoutAll();
    EXPECT_FLOAT_EQ (rig.panel.getTotalHeight(), total) << "the running total matches a full relayout";
}

TEST (ChatStore, StatusTextFollowsTheStreamRateAndQuiet)
{
    PanelRig rig;
    EXPECT_EQ (rig.panel.statusText(), "");
    // There is no status until the panel is composing, and "..." stands there as long as no rate
    // is known.
    rig.panel.composing = true;
    rig.panel.timerCallback();
    EXPECT_EQ (rig.panel.statusText(), "...");
    rig.panel.appendStream (juce::String::repeatedString ("a", 40), false);
    rig.ms += 1000;
    // Each call passes the whole text so far, so the growth is 80 - 40 characters. At four
    // characters a token, 40 in one second are 10 tokens.
    rig.panel.appendStream (juce::String::repeatedString ("a", 80), false); // 40 characters in 1 s: 10 tok/s
    EXPECT_EQ (rig.panel.statusText(), "~10 tok/s");
    // Moves the rig's clock without any new text. A long enough silence replaces the rate with the
    // seconds since the last update.
    rig.ms += 31000;
    EXPECT_EQ (rig.panel.statusText(), "quiet 31s");
    // Offline wins over everything else, even while the panel is still composing.
    rig.panel.offline = true;
    EXPECT_EQ (rig.panel.statusText(), "");
}

//==============================================================================
namespace
{
// Adds one whole turn. The tools alternate between the two kinds that a header counts as actions,
// each with its own text, so none of them merge into a counted one.
void prompt (PanelRig& rig, const juce::String& text, int tools = 0, bool error = false)
{
    rig.panel.addMessage (User, text);
    for (int i = 0; i < tools; ++i)
        rig.panel.addMessage (i % 2 == 0 ? ToolWord : Action, "tool" + juce::String (i));
    if (error)
        rig.panel.addMessage (Error, "it broke");
    rig.panel.addMessage (Agent, "reply to " + text);
}

// The pointer leads into the panel's own messages, so it should be looked up again after more are
// added. Null means the turn has no header and was never folded.
const ChatPanel::Message* headerOf (const PanelRig& rig, int turn)
{
    for (auto& m : rig.panel.getMessages())
        if (m.kind == TurnHeader && m.turn == turn)
            return &m;
    return nullptr;
}
} // namespace

TEST (ChatFolding, TheFourthPromptFoldsTheFirstTurnBehindOneHeader)
{
    PanelRig rig;
    prompt (rig, "make a house track", 2);
    prompt (rig, "second");
    prompt (rig, "third");
    EXPECT_EQ (headerOf (rig, 1), nullptr) << "three turns stay open";
    prompt (rig, "fourth");
    const auto* h = headerOf (rig, 1);
    ASSERT_NE (h, nullptr);
    // Built from the rig's wall clock with the same format as the header, so the expected text
    // does not depend on when the test runs.
    const auto clock = juce::Time (rig.wall).formatted ("%H:%M ");
    EXPECT_EQ (h->text, clock + "\"make a house track\" - 2 actions");
    EXPECT_EQ (h->chips[0], "dim");
    for (auto& m : rig.panel.getMessages())
        if (m.turn == 1 && m.kind != TurnHeader)
        {
            // A folded message stays in the store with a height of 0, so opening the turn can
            // bring it back.
            EXPECT_TRUE (m.folded);
            EXPECT_EQ (m.height, 0.0f);
        }
    // The fifth prompt folds the second turn and goes over the first one again, which must not get
    // another header.
    prompt (rig, "fifth");
    int headers = 0;
    for (auto& m : rig.panel.getMessages())
        headers += m.kind == TurnHeader && m.turn == 1 ? 1 : 0;
    EXPECT_EQ (headers, 1) << "the header is made once and reused";
}

TEST (ChatFolding, HeaderTextsForLongErroredAndSingleActionTurns)
{
    struct Row
    {
        juce::String prompt;
        int tools;
        bool error;
        juce::String expected;
    };
    const auto p47 = juce::String::repeatedString ("a", 47);
    // The limit is 46 characters: 47 are cut to 46 with "..." after the closing quote, while
    // exactly 46 stay whole. The rows also cover "1 action" beside "0 actions" and the ending for
    // a turn with an error.
    const Row rows[] = {
        { p47, 1, false, "\"" + p47.substring (0, 46) + "\"... - 1 action" },
        { juce::String::repeatedString ("b", 46), 0, true,
          "\"" + juce::String::repeatedString ("b", 46) + "\" - 0 actions - errored" },
    };
    for (auto& row : rows)
    {
        PanelRig rig;
        prompt (rig, row.prompt, row.tools, row.error);
        // Three later turns are just enough to fold the first.
        for (int i = 0; i < 3; ++i)
            prompt (rig, "later " + juce::String (i));
        const auto* h = headerOf (rig, 1);
        ASSERT_NE (h, nullptr);
        // Compares only the end, since the header begins with the time of day.
        EXPECT_TRUE (h->text.endsWith (row.expected)) << h->text;
        EXPECT_EQ (h->chips[0], row.error ? "warn" : "dim");
    }
}

TEST (ChatFolding, ACardTurnNeverFoldsAndAnOpenedTurnStaysOpen)
{
    PanelRig rig;
    prompt (rig, "with a card");
    // The component belongs to the first turn, the latest prompt so far. That turn is old enough
    // to fold after the fourth prompt but must stay open, while the second folds as usual.
    rig.panel.addComponentMessage (std::make_unique<juce::Component>(), 60);
    prompt (rig, "two");
    prompt (rig, "three");
    prompt (rig, "four");
    prompt (rig, "five");
    EXPECT_EQ (headerOf (rig, 1), nullptr);
    ASSERT_NE (headerOf (rig, 2), nullptr);

    rig.panel.toggleTurnFold (2);
    EXPECT_TRUE (headerOf (rig, 2)->expanded);
    for (auto& m : rig.panel.getMessages())
        if (m.turn == 2 && m.kind != TurnHeader)
            EXPECT_FALSE (m.folded);
    // Both a new prompt and a direct update go over the old turns again; neither may close one
    // that was opened by hand.
    prompt (rig, "six");
    rig.panel.updateTurnHeaders();
    for (auto& m : rig.panel.getMessages())
        if (m.turn == 2 && m.kind != TurnHeader)
            EXPECT_FALSE (m.folded) << "an opened turn stays open";
    // A second toggle folds the turn again, so staying open lasts only until then.
    rig.panel.toggleTurnFold (2);
    for (auto& m : rig.panel.getMessages())
        if (m.turn == 2 && m.kind != TurnHeader)
            EXPECT_TRUE (m.folded);
    rig.panel.toggleTurnFold (99); // no such turn: nothing breaks
}

TEST (ChatScrolling, JumpPillShowsPast100PixelsFromTheBottom)
{
    PanelRig rig (420, 400);
    for (int i = 0; i < 60; ++i)
        rig.panel.addMessage (Agent, "reply number " + juce::String (i));
    auto& view = rig.panel.getViewport();
    auto& content = rig.panel.getContent();
    const int bottom = content.getHeight() - view.getHeight();
    // The positions tried below lie up to 101 px above the bottom, so the content must be clearly
    // taller than the view.
    ASSERT_GT (bottom, 200);
    EXPECT_EQ (view.getViewPositionY(), bottom) << "follows the newest line";

    // The limit itself still counts as being at the bottom; one pixel more, at 101, stops the
    // following and shows the pill.
    view.setViewPosition (0, bottom - 100);
    EXPECT_TRUE (rig.panel.isStuckToBottom());
    EXPECT_FALSE (rig.panel.isJumpPillVisible()) << "100 px up still follows";
    view.setViewPosition (0, bottom - 101);
    EXPECT_FALSE (rig.panel.isStuckToBottom());
    EXPECT_TRUE (rig.panel.isJumpPillVisible());

    rig.panel.addMessage (Agent, "new while reading");
    EXPECT_EQ (view.getViewPositionY(), bottom - 101) << "a reader scrolled up is not moved";
    rig.panel.getJumpPill().triggerClick(); // the click arrives as a posted message
    // A deadline of 30 seconds, so a click that never arrives fails the check below instead of
    // hanging the test.
    const auto end = juce::Time::getMillisecondCounter() + 30000u;
    // Runs the message loop for 5 ms at a time until the posted click has been handled.
    while (! rig.panel.isStuckToBottom() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (rig.panel.isStuckToBottom());
    // Worked out anew, because the message added in between made the content taller and the old
    // bottom no longer holds.
    EXPECT_EQ (view.getViewPositionY(), content.getHeight() - view.getHeight());
    EXPECT_FALSE (rig.panel.isJumpPillVisible());
}

TEST (ChatScrolling, AShortTranscriptSitsAtTheBottom)
{
    PanelRig rig (420, 400);
    rig.panel.addMessage (User, "hello");
    const auto& content = rig.panel.getContent();
    // The free height above the rows is what the view has left after the rows and 14 px more,
    // which pushes a short transcript down to the bottom.
    EXPECT_FLOAT_EQ (content.topGap,
                     (float)rig.panel.getViewport().getMaximumVisibleHeight() - (rig.panel.getTotalHeight() + 14.0f));
    // paintedY is set by painting, so the rig paints before the row's place is checked.
    rig.paint();
    // The last row ends 12 px above the content's lower edge, give or take a pixel for rounding.
    EXPECT_NEAR (rig.last().paintedY + rig.last().height, content.getHeight() - 12.0f, 1.0f);
}
