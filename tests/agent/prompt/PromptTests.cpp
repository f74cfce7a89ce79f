// The prompt box's own behaviour: history browsing, Shift+Return, the
// placeholder by width, the word ledger and the inline question's place.
#include "agent/prompt/GrowPromptBox.h"
#include "agent/prompt/PromptHistoryBrowser.h"
#include "agent/prompt/PromptPlaceholder.h"
#include "agent/prompt/VoiceLedger.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey), escape (juce::KeyPress::escapeKey);
} // namespace

TEST (PromptHistoryBrowser, UpDownAndEscapeWalkTheHistory)
{
    PromptHistory h;
    h.setEntries ({ "one", "two", "three" });

    // Each step: the key, the box before (text, caret), whether it is handled,
    // the box after and the chip.
    struct Step
    {
        juce::KeyPress key;
        bool handled;
        juce::String text, chip;
    };
    struct Case
    {
        const char* name;
        juce::String startText;
        int startCaret;
        std::vector<Step> steps;
    };
    const auto shiftUp = juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0);
    const Case cases[] = {
        { "from an empty box to the oldest and back",
          "",
          0,
          { { up, true, "three", "3/3" },
            { up, true, "two", "2/3" },
            { up, true, "one", "1/3" },
            { up, true, "one", "1/3" }, // the oldest stays; the chip says so
            { down, true, "two", "2/3" },
            { down, true, "three", "3/3" },
            { down, true, "", "" } } }, // past the newest: the unsent text, browsing over
        { "caret at the start keeps the unsent text for Escape",
          "draft",
          0,
          { { up, true, "three", "3/3" }, { up, true, "two", "2/3" }, { escape, true, "draft", "" } } },
        { "caret inside the text: the editor moves it", "draft", 1, { { up, false, "draft", "" } } },
        { "Down starts nothing", "", 0, { { down, false, "", "" } } },
        { "Escape without a browse is not ours", "x", 0, { { escape, false, "x", "" } } },
        { "modifiers are not ours", "", 0, { { shiftUp, false, "", "" } } },
    };
    for (const auto& c : cases)
    {
        PromptHistoryBrowser b (h);
        PromptHistoryBrowser::Box box{ c.startText, c.startCaret };
        for (const auto& s : c.steps)
        {
            EXPECT_EQ (b.recall (s.key, box), s.handled) << c.name;
            EXPECT_EQ (box.text, s.text) << c.name;
            EXPECT_EQ (b.chipText(), s.chip) << c.name;
            if (s.handled)
            {
                EXPECT_EQ (box.caret, box.text.length()) << c.name << ": the caret goes to the end";
            }
        }
    }

    PromptHistory empty;
    PromptHistoryBrowser none (empty);
    PromptHistoryBrowser::Box box{ "", 0 };
    EXPECT_FALSE (none.recall (up, box)) << "nothing to recall";

    // Sending ends a browse.
    PromptHistoryBrowser b (h);
    PromptHistoryBrowser::Box browsing{ "", 0 };
    b.recall (up, browsing);
    b.push ("four");
    EXPECT_FALSE (b.isBrowsing());
    EXPECT_EQ (PromptHistoryBrowser::chipBounds ({ 100, 200, 300, 50 }), juce::Rectangle<int> (350, 203, 44, 14));
}

TEST (PromptBox, ShiftReturnBreaksTheLineAndReturnSends)
{
    GrowPromptBox box;
    box.setSize (300, 50);
    int sends = 0;
    box.onReturnKey = [&sends] { ++sends; };
    box.setText ("first", juce::dontSendNotification);
    box.moveCaretToEnd();
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (box.getText(), "first\n");
    EXPECT_EQ (sends, 0);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the editor posts its return action
    EXPECT_EQ (sends, 1);
    EXPECT_EQ (box.getText(), "first\n") << "Return itself writes nothing";
    EXPECT_GE (box.preferredHeight(), 50);
    EXPECT_LE (box.preferredHeight(), 58);
}

TEST (PromptBox, ThePlaceholderFitsTheBoxAndFollowsTheMode)
{
    struct Case
    {
        int voice;
        bool lab;
        int width;
        const char* expect;
    };
    const Case cases[] = {
        { 0, false, 900, "talkback - tell the producer what to change   (/ = command palette)" },
        { 0, false, 260, "tell the producer what you want" },
        { 0, false, 120, "ask the producer..." },
        { 0, false, 10, "ask the producer..." },
        { 0, true, 900, "describe the loop you want (chips below constrain; drag a loop region to seed from it)..." },
        { 0, true, 200, "describe the loop you want..." },
        { 1, false, 900, "voice mode - just talk; your words land here; Send is yours" },
        { 1, true, 150, "voice mode - just talk" },
        { 2, false, 10, "hearing you..." },
        { 3, true, 900, "transcribing your words..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (promptPlaceholder (c.voice, c.lab, c.width), c.expect) << c.voice << " " << c.width;
}

TEST (VoiceLedger, TypedTextBecomesThePrefixAndFinalsReplaceTheirPlaceholderWords)
{
    VoiceLedger l;
    l.reset ("");
    auto write = [&l]
    {
        l.written (l.words());
        return l.words();
    };

    // The user typed before speaking: it leads.
    EXPECT_TRUE (l.promptEdited ("make it  ", true).isEmpty());
    EXPECT_EQ (l.prefix, "make it");
    l.partialArrived ("darker and");
    EXPECT_EQ (write(), "make it darker and");
    l.finalSent (4); // the partial's words hold the place of final 4
    l.partialArrived ("slower");
    EXPECT_EQ (write(), "make it darker and slower");
    l.finalArrived (4, "darker, and");
    EXPECT_EQ (write(), "make it darker, and slower");
    l.finalSent (5);
    l.finalArrived (5, ""); // nothing came back: the placeholder words stay
    EXPECT_EQ (write(), "make it darker, and slower");
    l.finalArrived (9, "late words"); // a final without its entry is appended
    EXPECT_EQ (write(), "make it darker, and slower late words");
    EXPECT_EQ (l.partials, 2);
    EXPECT_EQ (l.folds, 2);
    EXPECT_EQ (l.finals, 3);

    // The user types again: that text is the new prefix, the words start fresh.
    EXPECT_TRUE (l.promptEdited ("make it darker, please", true).isEmpty());
    EXPECT_EQ (write(), "make it darker, please");

    // Cleared from outside with words waiting: the line once, then no more.
    l.partialArrived ("and louder");
    write();
    const juce::String fresh = "[voice] the prompt was cleared from outside - the word ledger starts fresh";
    EXPECT_EQ (l.promptEdited ("", true), fresh);
    EXPECT_EQ (l.promptEdited ("", true), "") << "nothing changed since";
    l.written ("");
    EXPECT_EQ (l.promptEdited ("", true), "");
    l.partialArrived ("x");
    l.written ("x");
    EXPECT_EQ (l.promptEdited ("", false), "") << "voice mode off: no line";
}

TEST (InlineAsk, TheQuestionSitsAtTheSelection)
{
    struct Case
    {
        std::optional<juce::Point<int>> roll, lane;
        juce::Rectangle<int> expect;
    };
    const int W = 1400, H = 900;
    const Case cases[] = {
        { {}, {}, { W / 2 - 200, 118, 400, 30 } },
        { juce::Point<int> (300, 500), juce::Point<int> (700, 400), { 356, 534, 400, 30 } },
        { {}, juce::Point<int> (700, 400), { 700, 367, 400, 30 } },
        { {}, juce::Point<int> (10, 400), { 56, 367, 400, 30 } },    // never left of the lane headers
        { {}, juce::Point<int> (1300, 400), { 990, 367, 400, 30 } }, // never past the right edge
        { {}, juce::Point<int> (700, 92), { 700, 60, 400, 30 } },    // a lane near the top
        { {}, juce::Point<int> (700, 880), { 700, 780, 400, 30 } },  // above the prompt row
    };
    for (const auto& c : cases)
        EXPECT_EQ (inlineAskBounds (W, H, c.roll, c.lane), c.expect);
    EXPECT_EQ (inlineAskBounds (300, 600, {}, juce::Point<int> (200, 300)).getX(), 56) << "a narrow window";
}
