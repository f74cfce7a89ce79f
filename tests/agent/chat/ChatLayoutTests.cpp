// The text layouts: markdown, inline marks, wrapping, character hit tests,
// row heights and the clickable areas a paint records.
#include "ChatTestSupport.h"

#include "agent/chat/ChatTextLayout.h"
#include "look/Fonts.h"
#include "look/Painters.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::chat;
using vexadaw::testing::PanelRig;

namespace
{
juce::String joined (const std::vector<Segment>& segments)
{
    juce::StringArray parts;
    for (auto& s : segments)
        parts.add (s.text);
    return parts.joinIntoString ("|");
}
} // namespace

TEST (ChatMarkdown, LinesBecomeTheirSegments)
{
    const auto c = Palette::text;
    struct Row
    {
        juce::String line, segments;
        float firstHeight;
        bool firstBold, firstMono;
    };
    const Row rows[] = {
        { "## Verse plan", "Verse plan", 12.5f, true, false },
        { "#### four hashes", "#### four hashes", 12.5f, false, false },
        { "  - bass up", juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) + "bass up", 12.0f, false, false },
        { "12. raise **kick** now", "12. |raise |kick| now", 12.0f, true, false },
        { "123. three digits", "123. three digits", 12.5f, false, false },
        { "| a | b |", "| a | b |", 9.5f, false, true },
        { "a | b", "a | b", 12.5f, false, false },
        { "use `eq` here", "use |eq| here", 12.5f, false, false },
        { "an `unclosed tick", "an `unclosed tick", 12.5f, false, false },
        { "an **unclosed mark", "an **unclosed mark", 12.5f, false, false },
        { "| **not bold** | `x` |", "| **not bold** | `x` |", 9.5f, false, true },
    };
    for (auto& row : rows)
    {
        const auto segments = markdownSegments (row.line, c);
        ASSERT_FALSE (segments.empty()) << row.line;
        EXPECT_EQ (joined (segments), row.segments) << row.line;
        EXPECT_FLOAT_EQ (segments[0].font.getHeight(), row.firstHeight) << row.line;
        EXPECT_EQ (segments[0].font.isBold(), row.firstBold) << row.line;
        EXPECT_EQ (VexaFonts::faceFor (segments[0].font.getTypefaceName(), false) == VexaFonts::Face::monoRegular,
                   row.firstMono)
            << row.line;
    }
    // The numbered item: accent number, a brighter bold word, then plain.
    const auto item = markdownSegments ("3. make **this** loud", c);
    ASSERT_EQ (item.size(), 4u);
    EXPECT_EQ (item[0].colour, Palette::accent.withAlpha (0.9f));
    EXPECT_TRUE (item[2].font.isBold());
    EXPECT_EQ (item[2].colour, c.brighter (0.22f));
    EXPECT_FALSE (item[3].font.isBold());
    const auto code = inlineSegments ("a `b` c", VexaFonts::sans (12.5f), c);
    ASSERT_EQ (code.size(), 3u);
    EXPECT_EQ (code[1].colour, Palette::violet);
    EXPECT_FLOAT_EQ (code[1].font.getHeight(), 10.5f);
}

TEST (ChatLayout, WrapsWordsAndBreaksAWordWiderThanTheLine)
{
    Message m;
    const auto font = VexaFonts::sans (12.0f);
    const float width = textWidth (font, "abcdefghij");
    layoutRichText (m, "one two three four five six seven", Palette::text, width * 1.5f, true);
    EXPECT_GT (m.lines.size(), 2u);
    EXPECT_EQ (m.plainText, "one two three four five six seven") << "a wrap adds no characters";
    for (auto& line : m.lines)
    {
        float right = 0.0f;
        for (auto& r : line.runs)
            right = std::max (right, r.x + r.width);
        EXPECT_LE (right - textWidth (font, " "), width * 1.5f + 0.01f);
    }

    layoutRichText (m, juce::String::repeatedString ("x", 60), Palette::text, width, true);
    ASSERT_GT (m.lines.size(), 2u);
    for (auto& line : m.lines)
        EXPECT_LE (line.runs[0].width, std::max (width, 24.0f) + 0.01f);
    EXPECT_EQ (m.plainText, juce::String::repeatedString ("x", 60));

    layoutRichText (m, "W", Palette::text, 1.0f, true); // one character wider than the line
    EXPECT_EQ (m.lines.size(), 1u);
    EXPECT_EQ (m.plainText, "W");

    layoutRichText (m, "a\n\nb", Palette::text, 300.0f, false);
    ASSERT_EQ (m.lines.size(), 3u);
    EXPECT_FLOAT_EQ (m.lines[1].height, 15.7f) << "an empty source line still takes a line";
    EXPECT_EQ (m.plainText, "a\n\nb");
    EXPECT_EQ (m.lines[2].charStart, 3);
}

TEST (ChatLayout, CharacterHitsAndPositionsAtLineEnds)
{
    Message m;
    layoutRichText (m, "hello **big** world", Palette::text, 400.0f, false);
    ASSERT_EQ (m.lines.size(), 1u);
    const auto& line = m.lines[0];
    ASSERT_EQ (line.runs.size(), 3u);
    const int n = line.length();
    EXPECT_EQ (n, 15);
    struct Row
    {
        float x;
        int index;
    };
    const float end = line.runs.back().x + line.runs.back().width;
    const Row rows[] = { { -5.0f, 0 }, { 0.0f, 0 }, { end, n }, { end + 50.0f, n } };
    for (auto& row : rows)
        EXPECT_EQ (line.charIndexAt (row.x), row.index) << row.x;
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ (line.charIndexAt (line.xOfChar (i)), i) << "round trip at " << i;
    // Just right of a boundary's middle rounds to the nearer boundary.
    const float a = line.xOfChar (2), b = line.xOfChar (3);
    EXPECT_EQ (line.charIndexAt (a + (b - a) * 0.4f), 2);
    EXPECT_EQ (line.charIndexAt (a + (b - a) * 0.6f), 3);
    EXPECT_FLOAT_EQ (TextLine{}.xOfChar (3), 0.0f);
    EXPECT_FLOAT_EQ (line.xOfChar (999), end);
}

TEST (ChatLayout, RowHeightsByKind)
{
    const float w = 400.0f;
    struct Row
    {
        int kind;
        juce::String text;
        juce::StringArray chips;
        float height;
    };
    const Row rows[] = {
        { ToolWord, "build", {}, 25.0f },
        { Action, "x", {}, 28.0f },
        { Status, "saved", {}, 15.0f },
        { Ears, "", { "mix", "-1", "0", "-9" }, 66.0f },
        { Block, "[check] a\nb\nc", {}, 3 * 13.0f + 32.0f },
        { BlindRound, "", { "A", "a.wav", "-9", "-1", "B", "b.wav", "-9", "-1" }, 2 * 26.0f + 38.0f },
        { TurnHeader, "12:00 \"x\" - 0 actions", {}, 24.0f },
    };
    for (auto& row : rows)
    {
        Message m;
        m.kind = row.kind;
        m.text = row.text;
        m.chips = row.chips;
        measureChatMessage (m, w);
        EXPECT_FLOAT_EQ (m.height, row.height) << row.kind;
    }

    // A long bubble collapses to 208 px of text with its pill row.
    Message m;
    m.kind = User;
    m.text = juce::String::repeatedString ("line\n", 40).trimEnd();
    measureChatMessage (m, w);
    ASSERT_GT (m.textHeight, longTextHeight);
    EXPECT_FLOAT_EQ (m.height, 208.0f + 24.0f + 18.0f);
    m.expanded = true;
    measureChatMessage (m, w);
    EXPECT_FLOAT_EQ (m.height, m.textHeight + 24.0f + 18.0f);

    // The report block's first line loses its "[name] " label.
    Message block;
    block.kind = Block;
    block.text = "[check] PASS one\nFAIL two";
    measureChatMessage (block, w);
    EXPECT_EQ (block.plainText, "PASS one\nFAIL two");
    EXPECT_EQ (block.lines[0].runs[0].colour, Palette::green.withAlpha (0.9f));
    EXPECT_EQ (block.lines[1].runs[0].colour, Palette::orange);
}

TEST (ChatHitBoxes, PillsTurnHeadersAndBlindRoundButtonsNeverShareAnId)
{
    PanelRig rig (460, 900);
    std::vector<juce::String> played, picked;
    rig.panel.onAuditionVariant = [&] (const juce::String& f) { played.push_back (f); };
    rig.panel.onPickVariant = [&] (const juce::String& l) { picked.push_back (l); };

    // Ninety prompts fold 87 turns behind headers; the long reply after them
    // sits at an index whose "show all" pill once shared a header's id.
    for (int i = 0; i < 90; ++i)
        rig.panel.addMessage (User, "prompt " + juce::String (i));
    rig.panel.addMessage (Agent, juce::String::repeatedString ("long line\n", 30).trimEnd());
    const int longIndex = rig.count() - 1;
    ASSERT_GE (longIndex, 100);
    juce::StringArray chips;
    for (int i = 0; i < 25; ++i)
        chips.addArray ({ "T" + juce::String (i), "take" + juce::String (i) + ".wav", "-9", "-1" });
    rig.panel.addMessage (BlindRound, "", chips);

    // Paint the whole content, every row visible.
    auto& content = rig.panel.getContent();
    juce::Image whole (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    {
        juce::Graphics g (whole);
        content.paint (g);
    }
    std::set<int> ids;
    int headerBoxes = 0;
    for (auto& h : content.hitBoxes)
    {
        EXPECT_TRUE (ids.insert (h.id).second) << "id " << h.id << " twice";
        headerBoxes += h.id >= ChatHitId::turnHeader ? 1 : 0;
    }
    EXPECT_EQ (headerBoxes, 87);

    const float heightBefore = rig.panel.getMessages()[(size_t)longIndex].height;
    content.clickHit (content.hitIdAt (rig.hitCentre (ChatHitId::lengthPill + longIndex)));
    EXPECT_TRUE (rig.panel.getMessages()[(size_t)longIndex].expanded) << "the pill expands its message";
    EXPECT_GT (rig.panel.getMessages()[(size_t)longIndex].height, heightBefore);
    for (auto& m : rig.panel.getMessages())
        if (m.kind == TurnHeader)
            EXPECT_FALSE (m.expanded) << "no turn was opened";

    rig.panel.getContent().clickHit (ChatHitId::playVariant + 22);
    rig.panel.getContent().clickHit (ChatHitId::pickVariant + 21);
    EXPECT_EQ (played, std::vector<juce::String> ({ "take22.wav" }));
    EXPECT_EQ (picked, std::vector<juce::String> ({ "T21" }));

    rig.panel.getMessagesForEdit().back().text = "T21"; // the owner stores the pick
    rig.panel.getContent().clickHit (ChatHitId::playVariant + 1);
    rig.panel.getContent().clickHit (ChatHitId::pickVariant + 1);
    EXPECT_EQ (played.size(), 1u) << "a decided round's stale buttons do nothing";
    EXPECT_EQ (picked.size(), 1u);
}

TEST (ChatHitBoxes, FixedButtonsReachTheirCallbacks)
{
    PanelRig rig (420, 900);
    juce::StringArray calls;
    rig.panel.onAudition = [&] { calls.add ("audition"); };
    rig.panel.onKeep = [&] { calls.add ("keep"); };
    rig.panel.onPass = [&] { calls.add ("pass"); };
    rig.panel.onPlayTake = [&] { calls.add ("play"); };
    rig.panel.onRetry = [&] { calls.add ("retry"); };
    rig.panel.onSuggestion = [&] (const juce::String& s) { calls.add (s); };
    rig.panel.onStarter = [&] (int i) { calls.add ("starter " + juce::String (i)); };
    rig.paint(); // empty: the welcome with cards and pills
    for (int id : { 15, 16, 17, 10, 11 })
    {
        const auto p = rig.hitCentre (id);
        ASSERT_GE (p.x, 0.0f) << id;
        rig.panel.getContent().clickHit (rig.panel.getContent().hitIdAt (p));
    }
    rig.panel.addMessage (Take, "a take", { "Bass" });
    rig.panel.addMessage (Ears, "mix report", { "mix", "-1.2", "0", "-9.5" });
    rig.panel.addMessage (Error, "timed out", { "retryable" });
    rig.paint();
    for (int id : { 0, 1, 2, 3, 4 })
    {
        const auto p = rig.hitCentre (id);
        ASSERT_GE (p.x, 0.0f) << id;
        rig.panel.getContent().clickHit (rig.panel.getContent().hitIdAt (p));
    }
    EXPECT_EQ (calls.joinIntoString (","),
               "starter 0,starter 1,starter 2,hum a topline over the lead,"
               "tighten the mix - kick and bass are fighting,audition,keep,pass,play,retry");
}

TEST (ChatPainting, AThinkingLineStaysInsideItsRow)
{
    PanelRig rig (420, 300);
    rig.panel.addMessage (User, "go");
    rig.panel.appendStream ("weighing two basslines against each other", true);
    rig.panel.addMessage (Status, "x"); // a status keeps the thinking line
    auto image = rig.paint();
    const auto& thinking = rig.panel.getMessages()[1];
    ASSERT_TRUE (thinking.thinking);
    const int viewTop = rig.panel.getViewport().getY() - rig.panel.getViewport().getViewPositionY();
    const int rowBottom = viewTop + (int)std::ceil (thinking.paintedY + thinking.height);
    // The bubble's column right of the sparkle, 3 px into the next row, is untouched background.
    const auto below = image.getPixelAt (60, rowBottom + 3);
    const auto reference = image.getPixelAt (300, rowBottom + 3);
    EXPECT_EQ (below.toDisplayString (true), reference.toDisplayString (true));
    for (auto& line : thinking.lines)
        EXPECT_LE (thinking.originY + line.y + line.height, thinking.paintedY + thinking.height);
}
