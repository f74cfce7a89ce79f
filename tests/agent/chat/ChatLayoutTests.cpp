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
// Holds a copy of one recorded click area. The default of zero width stands for a box that was not
// found, which the retry chip test checks before it compares any positions.
struct HitBoxRect
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
} // namespace

namespace
{
// Puts "|" between segments, so one string shows both the text and where it was split: "use `eq`
// here" gives "use |eq| here".
juce::String joined (const std::vector<Segment>& segments)
{
    juce::StringArray parts;
    for (auto& s : segments)
        parts.add (s.text);
    return parts.joinIntoString ("|");
}

/** A second line breaker: every candidate piece laid out anew by
    textWidth(), the way the chat first measured its text. */
namespace reference
{
// Cuts the text after each stretch of blanks, so every word keeps the blanks that follow it and
// the words put together give the text again. Leading blanks become a word of their own: "  a b"
// gives "  ", "a " and "b".
juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    const int n = text.length();
    for (int i = 0; i < n;)
    {
        int j = i;
        while (j < n && ! juce::CharacterFunctions::isWhitespace (text[j]))
            ++j;
        // The two loops together move j by at least one character, since a character is either a
        // blank or not, so the outer loop cannot stall.
        while (j < n && juce::CharacterFunctions::isWhitespace (text[j]))
            ++j;
        words.add (text.substring (i, j));
        i = j;
    }
    return words;
}

/** The runs' texts of every line, joined by "|". */
juce::StringArray richLines (const juce::String& text, float maxWidth, bool plain)
{
    juce::StringArray lines;
    juce::StringArray source;
    source.addLines (text);
    // The same floor of 24 px that the layout tests allow for; without it the narrowest widths
    // would be wrapped differently here.
    maxWidth = std::max (maxWidth, 24.0f);
    for (auto& sourceLine : source)
    {
        std::vector<TextRun> runs;
        float x = 0.0f;
        // Ends the line even when it has no runs, so an empty source line gives one empty string
        // rather than nothing.
        auto close = [&]
        {
            juce::StringArray parts;
            for (auto& r : runs)
                parts.add (r.text);
            lines.add (parts.joinIntoString ("|"));
            runs.clear();
            x = 0.0f;
        };
        // Adjoining pieces of the same font and colour grow one run, so "|" appears only where the
        // style changes and not between words. Only the texts are returned, so a grown run keeps
        // the width of its first piece.
        auto place = [&] (const juce::String& piece, const Segment& s, float width)
        {
            if (! runs.empty() && runs.back().font == s.font && runs.back().colour == s.colour)
                runs.back().text += piece;
            else
                runs.push_back ({ piece, s.font, s.colour, x, width });
            x += width;
        };
        // Plain text is a single segment in one font, so marks such as ** stay in the text. The
        // markdown path splits each source line on its own, so a mark does not reach into the next
        // line.
        const auto segments = plain ? std::vector<Segment>{ { sourceLine, VexaFonts::sans (12.0f), Palette::text } }
                                    : markdownSegments (sourceLine, Palette::text);
        for (auto& s : segments)
            for (auto word : wordsOf (s.text))
            {
                float c = textWidth (s.font, word);
                // The test on x keeps a word that is too wide from leaving an empty line in front
                // of it when the line has just begun.
                if (x > 0.0f && x + c > maxWidth)
                    close();
                // A word wider than the line has always forced a close above, so x is 0 here and
                // each cut piece has a line to itself. The length test lets a single character
                // wider than the line be placed instead of looping for ever.
                while (c > maxWidth && word.length() > 1)
                {
                    // Starting at one character means every round shortens the word, even if that
                    // character alone is too wide.
                    int fit = 1;
                    while (fit < word.length() && textWidth (s.font, word.substring (0, fit + 1)) <= maxWidth)
                        ++fit;
                    place (word.substring (0, fit), s, textWidth (s.font, word.substring (0, fit)));
                    close();
                    word = word.substring (fit);
                    c = textWidth (s.font, word);
                }
                place (word, s, c);
            }
        // Closes once for each source line, after its last segment, so a line break in the text
        // always ends a line.
        close();
    }
    return lines;
}

// Unlike richLines, this lays out the whole line so far with the next word and leaves that word's
// trailing blanks out of the measure, so blanks may hang past the edge. A piece still keeps them
// in its text.
juce::StringArray plainPieces (const juce::String& line, const juce::Font& font, float maxWidth)
{
    juce::StringArray pieces;
    // A width of zero or less means no wrapping. An empty line also leaves here, as one empty
    // piece; the loop below would give none for it.
    if (maxWidth <= 0.0f || textWidth (font, line) <= maxWidth)
        return juce::StringArray (line);
    juce::String current;
    for (auto word : wordsOf (line))
    {
        // Trims only the new word: the blanks inside the line count, those at its end do not. With
        // room for 40 characters, four words of nine letters and a blank fit, and a fifth would
        // reach 49.
        if (current.isNotEmpty() && textWidth (font, current + word.trimEnd()) > maxWidth)
        {
            pieces.add (current);
            current.clear();
        }
        while (textWidth (font, word.trimEnd()) > maxWidth && word.trimEnd().length() > 1)
        {
            int fit = 1;
            // Grows the prefix one character at a time and measures it whole, so the cut falls at
            // the longest prefix before the first one that is too wide.
            while (fit < word.length() && textWidth (font, word.substring (0, fit + 1)) <= maxWidth)
                ++fit;
            pieces.add (current + word.substring (0, fit));
            current.clear();
            word = word.substring (fit);
        }
        current += word;
    }
    if (current.isNotEmpty())
        pieces.add (current);
    return pieces;
}
} // namespace reference

// Gives laid out lines in the form the reference functions return, so the two lists can be
// compared directly. A line from layoutPlainLines is expected to be one run and therefore shows no
// "|".
juce::StringArray linesOf (const Message& m)
{
    juce::StringArray lines;
    for (auto& line : m.lines)
    {
        juce::StringArray parts;
        for (auto& r : line.runs)
            parts.add (r.text);
        lines.add (parts.joinIntoString ("|"));
    }
    return lines;
}

/** Every line's runs sit side by side, their widths are what textWidth()
    gives their text, and each line's characters are where its start says in
    the plain text, whose length is counted right. */
void expectConsistentLayout (const Message& m, const char* what)
{
    EXPECT_EQ (m.plainLength, m.plainText.length()) << what;
    // Starting at -1 lets the first line begin at 0. The starts must then grow strictly, which
    // holds for empty lines too because the line break counts as a character: "a\n\nb" has starts
    // 0, 2 and 3.
    int previousStart = -1;
    for (auto& line : m.lines)
    {
        float x = 0.0f;
        juce::String text;
        for (auto& r : line.runs)
        {
            EXPECT_NEAR (r.x, x, 0.01f) << what;
            EXPECT_NEAR (r.width, textWidth (r.font, r.text), 0.01f) << what << ": " << r.text;
            x += r.width;
            text += r.text;
        }
        EXPECT_GT (line.charStart, previousStart) << what;
        // The line's length leaves out the line break, so the substring must match the runs' text
        // exactly. A wrong start would shift every later selection or copy that counts from it.
        EXPECT_EQ (m.plainText.substring (line.charStart, line.charStart + line.length()), text) << what;
        previousStart = line.charStart;
    }
}
} // namespace

// Checks which line starts count as markup and which stay text. The height, bold and mono columns
// describe the first segment only; the joined string covers the rest.
TEST (ChatMarkdown, LinesBecomeTheirSegments)
{
    const auto c = Palette::text;
    struct Row
    {
        juce::String line, segments;
        float firstHeight;
        bool firstBold, firstMono;
    };
    // The near misses mark the limits: four hashes are no heading, three digits are no list
    // number, and a "|" inside a line makes no table row. A line that begins with "|" is one
    // monospaced segment whose ** and ticks stay as typed. Unclosed marks stay in the text as
    // well.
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
        // Stops the test on an empty result, because the checks below read segments[0].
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
    // The four segments are the number, "make ", "this" and " loud"; the indices below rely on
    // that split.
    ASSERT_EQ (item.size(), 4u);
    EXPECT_EQ (item[0].colour, Palette::accent.withAlpha (0.9f));
    EXPECT_TRUE (item[2].font.isBold());
    EXPECT_EQ (item[2].colour, c.brighter (0.22f));
    EXPECT_FALSE (item[3].font.isBold());
    // Inline code takes its own colour and a smaller size, 10.5 beside text of 12.5.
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
    // A line as wide as one and a half times ten letters cannot hold the seven words on two lines,
    // so wrapping is sure to happen.
    layoutRichText (m, "one two three four five six seven", Palette::text, width * 1.5f, true);
    EXPECT_GT (m.lines.size(), 2u);
    EXPECT_EQ (m.plainText, "one two three four five six seven") << "a wrap adds no characters";
    for (auto& line : m.lines)
    {
        float right = 0.0f;
        for (auto& r : line.runs)
            right = std::max (right, r.x + r.width);
        // Allows one blank to hang over the edge, since a line's last word keeps the blank after
        // it.
        EXPECT_LE (right - textWidth (font, " "), width * 1.5f + 0.01f);
    }

    layoutRichText (m, juce::String::repeatedString ("x", 60), Palette::text, width, true);
    ASSERT_GT (m.lines.size(), 2u);
    // The limit is the larger of the asked width and 24 px, the floor the layout works with. Each
    // piece of the broken word is the first run of its line.
    for (auto& line : m.lines)
        EXPECT_LE (line.runs[0].width, std::max (width, 24.0f) + 0.01f);
    EXPECT_EQ (m.plainText, juce::String::repeatedString ("x", 60));

    layoutRichText (m, "W", Palette::text, 1.0f, true); // one character wider than the line
    EXPECT_EQ (m.lines.size(), 1u);
    EXPECT_EQ (m.plainText, "W");

    // Characters 1 and 2 are the two line breaks, so "b" starts at 3 and the empty line between
    // them at 2.
    layoutRichText (m, "a\n\nb", Palette::text, 300.0f, false);
    ASSERT_EQ (m.lines.size(), 3u);
    EXPECT_FLOAT_EQ (m.lines[1].height, 15.7f) << "an empty source line still takes a line";
    EXPECT_EQ (m.plainText, "a\n\nb");
    EXPECT_EQ (m.lines[2].charStart, 3);
}

TEST (ChatLayout, CharacterHitsAndPositionsAtLineEnds)
{
    Message m;
    // The marks are gone from the laid out text: "hello " is 6 characters, "big" 3 and " world" 6,
    // which makes 15. The run boundaries lie at 6 and 9.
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
    // A point left of the line gives its first position and one right of it the position after its
    // last character, so a drag past either end still selects to that end.
    const Row rows[] = { { -5.0f, 0 }, { 0.0f, 0 }, { end, n }, { end + 50.0f, n } };
    for (auto& row : rows)
        EXPECT_EQ (line.charIndexAt (row.x), row.index) << row.x;
    // Includes n, the position after the last character, and the two run boundaries, where a
    // position could be counted to either run.
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ (line.charIndexAt (line.xOfChar (i)), i) << "round trip at " << i;
    // Just right of a boundary's middle rounds to the nearer boundary.
    const float a = line.xOfChar (2), b = line.xOfChar (3);
    EXPECT_EQ (line.charIndexAt (a + (b - a) * 0.4f), 2);
    EXPECT_EQ (line.charIndexAt (a + (b - a) * 0.6f), 3);
    // A line without runs answers 0 for any character, and an index past the end gives the line's
    // right edge.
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
    // Some heights depend on the content. The block has three lines, 3 * 13 + 32 = 71. A blind
    // round carries four chips for each variant, so eight chips make two rows, 2 * 26 + 38 = 90.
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
    // The collapsed height is 250 px and does not depend on how long the text is; only the 208 is
    // replaced by the full text height once the bubble is expanded.
    EXPECT_FLOAT_EQ (m.height, 208.0f + 24.0f + 18.0f);
    m.expanded = true;
    // Setting the flag alone changes no height, so the message has to be measured again.
    measureChatMessage (m, w);
    EXPECT_FLOAT_EQ (m.height, m.textHeight + 24.0f + 18.0f);

    // The report block's first line loses its "[name] " label.
    Message block;
    block.kind = Block;
    block.text = "[check] PASS one\nFAIL two";
    measureChatMessage (block, w);
    // The label is gone from the plain text too, so character positions count from "PASS". The
    // colour is chosen line by line: PASS is green and FAIL orange.
    EXPECT_EQ (block.plainText, "PASS one\nFAIL two");
    EXPECT_EQ (block.lines[0].runs[0].colour, Palette::green.withAlpha (0.9f));
    EXPECT_EQ (block.lines[1].runs[0].colour, Palette::orange);
}

TEST (ChatHitBoxes, PillsTurnHeadersAndBlindRoundButtonsNeverShareAnId)
{
    PanelRig rig (460, 900);

    // Ninety prompts fold 87 turns behind headers; the long reply after them
    // sits at an index whose "show all" pill once shared a header's id.
    for (int i = 0; i < 90; ++i)
        rig.panel.addMessage (User, "prompt " + juce::String (i));
    rig.panel.addMessage (Agent, juce::String::repeatedString ("long line\n", 30).trimEnd());
    const int longIndex = rig.count() - 1;
    ASSERT_GE (longIndex, 100);
    juce::StringArray chips;
    // Each variant adds four chips, its label and its file first. Twenty-five of them spread the
    // play and pick ids over a wide range, where they could run into other ids.
    for (int i = 0; i < 25; ++i)
        chips.addArray ({ "T" + juce::String (i), "take" + juce::String (i) + ".wav", "-9", "-1" });
    rig.panel.addMessage (BlindRound, "", chips);

    // Paint the whole content, every row visible.
    auto& content = rig.panel.getContent();
    // Hit boxes are recorded while painting, so the image is as large as the whole content and not
    // just the visible part.
    juce::Image whole (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    {
        juce::Graphics g (whole);
        content.paint (g);
    }
    std::set<int> ids;
    int headerBoxes = 0;
    for (auto& h : content.hitBoxes)
    {
        // The insert reports false for an id already in the set, so a second box with the same id
        // fails here by its number.
        EXPECT_TRUE (ids.insert (h.id).second) << "id " << h.id << " twice";
        // The header ids are the topmost range: any id from turnHeader upward is counted as a
        // header, so another kind of box reaching into it would push the count over 87.
        headerBoxes += h.id >= ChatHitId::turnHeader ? 1 : 0;
    }
    EXPECT_EQ (headerBoxes, 87);

    const float heightBefore = rig.panel.getMessages()[(size_t)longIndex].height;
    // Goes the way of a real click, from a point to an id to the action, so a box lying over the
    // pill or sharing its id would trigger the wrong thing.
    content.clickHit (content.hitIdAt (rig.hitCentre (ChatHitId::lengthPill + longIndex)));
    EXPECT_TRUE (rig.panel.getMessages()[(size_t)longIndex].expanded) << "the pill expands its message";
    EXPECT_GT (rig.panel.getMessages()[(size_t)longIndex].height, heightBefore);
    for (auto& m : rig.panel.getMessages())
        if (m.kind == TurnHeader)
            EXPECT_FALSE (m.expanded) << "no turn was opened";

    // The offset from the base id is the variant's index: 22 plays "take22.wav" and 21 picks
    // "T21".
    rig.panel.getContent().clickHit (ChatHitId::playVariant + 22);
    rig.panel.getContent().clickHit (ChatHitId::pickVariant + 21);
    EXPECT_EQ (rig.host.calls.joinIntoString (","), "play take22.wav,pick T21");

    // The round is the last message. Its empty text meant undecided; with a label stored there,
    // both kinds of button must be ignored, so the host's list stays at two calls.
    rig.panel.getMessagesForEdit().back().text = "T21"; // the owner stores the pick
    rig.panel.getContent().clickHit (ChatHitId::playVariant + 1);
    rig.panel.getContent().clickHit (ChatHitId::pickVariant + 1);
    EXPECT_EQ (rig.host.calls.size(), 2) << "a decided round's stale buttons do nothing";
}

TEST (ChatHitBoxes, FixedButtonsReachTheirCallbacks)
{
    PanelRig rig (420, 900);
    rig.paint(); // empty: the welcome with cards and pills
    // The order of the ids is the order of the calls expected at the end: three starters, then the
    // two pills, which send their own text.
    for (int id : { 15, 16, 17, 10, 11 })
    {
        const auto p = rig.hitCentre (id);
        // Fails for an id that has no box, before a click is made at a meaningless point.
        ASSERT_GE (p.x, 0.0f) << id;
        rig.panel.getContent().clickHit (rig.panel.getContent().hitIdAt (p));
    }
    rig.panel.addMessage (Take, "a take", { "Bass" });
    rig.panel.addMessage (Ears, "mix report", { "mix", "-1.2", "0", "-9.5" });
    rig.panel.addMessage (Error, "timed out", { "retryable" });
    // The new rows have no click areas until they are painted, so the rig paints again before
    // looking for ids 0 to 4.
    rig.paint();
    // These reach audition, keep, pass, play and retry, in that order.
    for (int id : { 0, 1, 2, 3, 4 })
    {
        const auto p = rig.hitCentre (id);
        ASSERT_GE (p.x, 0.0f) << id;
        rig.panel.getContent().clickHit (rig.panel.getContent().hitIdAt (p));
    }
    EXPECT_EQ (rig.host.calls.joinIntoString (","),
               "starter 0,starter 1,starter 2,hum a topline over the lead,"
               "tighten the mix - kick and bass are fighting,audition,keep,pass,play,retry");
}

TEST (ChatPainting, AThinkingLineStaysInsideItsRow)
{
    PanelRig rig (420, 300);
    rig.panel.addMessage (User, "go");
    rig.panel.appendStream ("weighing two basslines against each other", true);
    rig.panel.addMessage (Status, "x"); // a status keeps the thinking line
    // Painting comes first because it sets the paintedY and originY that the checks below read.
    auto image = rig.paint();
    const auto& thinking = rig.panel.getMessages()[1];
    ASSERT_TRUE (thinking.thinking);
    // Turns content coordinates into panel coordinates: with the viewport at y 40 and scrolled
    // down by 10, content y 100 lies at 130 in the image.
    const int viewTop = rig.panel.getViewport().getY() - rig.panel.getViewport().getViewPositionY();
    const int rowBottom = viewTop + (int)std::ceil (thinking.paintedY + thinking.height);
    // The bubble's column right of the sparkle, 3 px into the next row, is untouched background.
    const auto below = image.getPixelAt (60, rowBottom + 3);
    const auto reference = image.getPixelAt (300, rowBottom + 3);
    EXPECT_EQ (below.toDisplayString (true), reference.toDisplayString (true));
    // Checks the laid out lines as well as the pixels: the bottom of each one must lie within the
    // row's height.
    for (auto& line : thinking.lines)
        EXPECT_LE (thinking.originY + line.y + line.height, thinking.paintedY + thinking.height);
}

// The line breaker measures each character once; it must wrap ordinary text
// exactly where laying out every candidate piece anew does.
TEST (ChatLayout, WrapsOrdinaryTextWhereMeasuringEveryPieceAnewDoes)
{
    // The texts cover short words, markup, letter pairs that fonts often kern such as "To" and
    // "AV", blanks at both ends and a tab, words wider than any line, characters of several bytes,
    // and table rows.
    const juce::String texts[] = {
        "one two three four five six seven eight nine ten eleven twelve",
        "## Verse plan\n- lift the **pads** in bar 9\n- keep the `eq` flat\n12. raise **kick** now",
        "Tomorrow we VAVA to Wolf's tower, AWAY from the yelling: fifty-five T.Y. Ltd. affairs",
        "  leading blanks, tabs\tinside and trailing blanks   ",
        juce::String::repeatedString ("abcdefghij", 12) + " short " + juce::String::repeatedString ("W", 40),
        juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 na\xc3\xafve \xe2\x80\xa2 r\xc3\xa9sum\xc3\xa9 "
                                              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87")),
        "| col | col |\n| --- | --- |",
    };
    // Five widths, seven texts and both modes make 70 layouts. The first width is exactly the 24
    // px floor.
    for (const float width : { 24.0f, 61.0f, 120.0f, 187.5f, 333.0f })
        for (const auto& text : texts)
            for (const bool plain : { true, false })
            {
                Message m;
                layoutRichText (m, text, Palette::text, width, plain);
                EXPECT_EQ (linesOf (m), reference::richLines (text, width, plain))
                    << text << " at " << width << (plain ? " plain" : " markdown");
                expectConsistentLayout (m, text.toRawUTF8());
            }

    const auto font = VexaFonts::sans (9.5f);
    // Width 0 covers the case without wrapping, where each source line must come back as one
    // piece.
    for (const float width : { 0.0f, 30.0f, 90.0f, 240.0f })
        for (const auto& text : texts)
        {
            juce::StringArray source;
            source.addLines (text);
            Message m;
            layoutPlainLines (
                m, source, font, 0.0f, 15.0f, [] (int, const juce::String&) { return Palette::text; }, width);
            juce::StringArray expected;
            // The reference takes one source line at a time, so its pieces are appended in order
            // to match the message's single list of lines.
            for (auto& line : source)
                expected.addArray (reference::plainPieces (line, font, width));
            EXPECT_EQ (linesOf (m), expected) << text << " at " << width;
            EXPECT_EQ (m.plainText, source.joinIntoString ("\n")) << "a wrap adds no characters";
            expectConsistentLayout (m, text.toRawUTF8());
        }
}

// A megabyte on one line: words, and one unbroken word, each wrapped into
// the pieces a monospaced font makes easy to count.
TEST (ChatLayout, ALongLineWrapsIntoItsPieces)
{
    const auto font = VexaFonts::mono (10.0f);
    const float cell = textWidth (font, "x");
    // The counts below hold only if letters and blanks are equally wide, so the test stops here
    // with any other font.
    ASSERT_FLOAT_EQ (textWidth (font, "abcdefghi "), 10.0f * cell) << "a monospaced face";
    // Room for 40 characters but not 41; the half cell keeps rounding in the widths from moving a
    // break.
    const float width = 40.5f * cell;
    auto plainLines = [&] (const juce::String& line)
    {
        Message m;
        layoutPlainLines (
            m, juce::StringArray (line), font, 0.0f, 13.0f, [] (int, const juce::String&) { return Palette::text; },
            width);
        return m;
    };

    const int words = 100000; // four ten-character words a line
    const auto text = juce::String::repeatedString ("abcdefghi ", words);
    const auto wrapped = plainLines (text);
    // 100000 words at four a line make 25000 lines. A fifth word would need 49 cells even without
    // its trailing blank.
    ASSERT_EQ (wrapped.lines.size(), (size_t)(words / 4));
    for (size_t i = 0; i < wrapped.lines.size(); ++i)
    {
        const auto& line = wrapped.lines[i];
        ASSERT_EQ (line.charStart, (int)i * 40);
        ASSERT_EQ (line.runs.size(), 1u);
        ASSERT_EQ (line.runs[0].text, "abcdefghi abcdefghi abcdefghi abcdefghi ") << "line " << i;
    }
    EXPECT_EQ (wrapped.plainLength, words * 10);
    EXPECT_EQ (wrapped.plainText, text);

    const int length = 1 << 20;
    const auto word = juce::String::repeatedString ("x", length);
    const auto broken = plainLines (word);
    // Rounds up: 1048576 characters make 26214 full lines of 40 and a last one of 16, 26215 in
    // all.
    ASSERT_EQ (broken.lines.size(), (size_t)((length + 39) / 40));
    for (size_t i = 0; i < broken.lines.size(); ++i)
        ASSERT_EQ (broken.lines[i].runs[0].text.length(), i + 1 < broken.lines.size() ? 40 : length % 40)
            << "piece " << i;
    EXPECT_EQ (broken.plainLength, length);

    // The same word as a reply bubble: each line no wider than the bubble's
    // text, the first lines those of the first few thousand characters.
    Message reply;
    reply.kind = Agent;
    reply.text = word;
    measureChatMessage (reply, 400.0f);
    Message start;
    start.kind = Agent;
    start.text = word.substring (0, 4000);
    measureChatMessage (start, 400.0f);
    ASSERT_GT (start.lines.size(), 2u);
    // Leaves out the last line of the short text, which ends where the 4000 characters do and not
    // where the bubble wraps.
    for (size_t i = 0; i + 1 < start.lines.size(); ++i)
        ASSERT_EQ (reply.lines[i].runs[0].text, start.lines[i].runs[0].text) << "line " << i;
    EXPECT_EQ (reply.plainLength, length);
    // For a width of 400 this is 380 * 0.87 - 26 = 304.6 px.
    EXPECT_LE (reply.textWidth, (400.0f - 20.0f) * 0.87f - 26.0f);
    EXPECT_GT (reply.textHeight, longTextHeight) << "a long bubble, shown collapsed";
}

TEST (ChatPainting, ARetryableErrorWrapsClearOfItsRetryChip)
{
    PanelRig rig (420, 600);
    rig.panel.addMessage (Error,
                          "no producer agent is installed - this is the stand-in sidecar; switch on Agent > Mock "
                          "Agent to try the loop",
                          { "retryable" });
    rig.paint();
    const auto& error = rig.last();
    ASSERT_GT (error.lines.size(), 1u) << "the text wraps";
    // Looks the chip up among the painted boxes. If there is none, the zero width fails the assert
    // below instead of letting the comparison run against x = 0.
    const HitBoxRect chip = [&]
    {
        for (auto& h : rig.panel.getContent().hitBoxes)
            if (h.id == ChatHitId::retry)
                return HitBoxRect{ h.x, h.y, h.w, h.h };
        return HitBoxRect{};
    }();
    ASSERT_GT (chip.w, 0.0f);
    // Every line has to end left of the chip, not only those beside it. Runs are placed relative
    // to the text's origin, so originX is added to compare them with the box.
    for (auto& line : error.lines)
        for (auto& run : line.runs)
            EXPECT_LE (error.originX + run.x + run.width, chip.x) << run.text;
    EXPECT_EQ (error.plainText, error.text) << "nothing of the text is cut";
}

// The header's texts at the chat's widths (docked 330, the stage's 520..820
// column, and a narrower one): the status beside "composing" ("quiet 178s",
// "~14 tok/s"), the idle caption and the offline notice keep clear of the
// title, the state dot, the word "composing" and its dots, and of each
// other; what has no room is left out whole.
TEST (ChatHeader, TheHeadersTextsKeepClearOfEachOther)
{
    // Five widths, three status texts and three states give 45 layouts, each checked for all of
    // its parts.
    for (const float width : { 240.0f, 300.0f, 330.0f, 520.0f, 820.0f })
        for (const auto& status : { juce::String ("quiet 178s"), juce::String ("~14 tok/s"), juce::String ("...") })
            for (const int state : { 0, 1, 2 }) // composing, idle, offline
            {
                const auto l = chatHeaderLayout (width, 400.0f, state == 0, state == 2, "KG online - 3 songs", status);
                const std::pair<const char*, juce::Rectangle<float>> parts[] = {
                    { "title", l.title },       { "dot", l.dot },       { "offline", l.offlineNote },
                    { "caption", l.caption },   { "status", l.status }, { "composing", l.composingWord },
                    { "dots", l.composingDots }
                };
                const auto where = juce::String (width) + " " + status + " state " + juce::String (state);
                for (size_t i = 0; i < std::size (parts); ++i)
                {
                    // An empty rectangle means the part was left out for lack of room, which is
                    // allowed here; the checks after the loop say when a part must be present.
                    if (parts[i].second.isEmpty())
                        continue;
                    EXPECT_GE (parts[i].second.getX(), 0.0f) << where << " " << parts[i].first;
                    EXPECT_LE (parts[i].second.getRight(), width - 4.0f) << where << " " << parts[i].first;
                    // Starting at i + 1 compares each pair once. Parts that only touch do not
                    // count as intersecting, and neither does an empty rectangle.
                    for (size_t j = i + 1; j < std::size (parts); ++j)
                        EXPECT_FALSE (parts[i].second.intersects (parts[j].second))
                            << where << ": " << parts[i].first << " " << parts[i].second.toString() << " over "
                            << parts[j].first << " " << parts[j].second.toString();
                }
                // Without this, a layout that dropped every text would pass the overlap checks.
                if (state == 0 && width >= 330.0f)
                {
                    EXPECT_FALSE (l.composingWord.isEmpty()) << where;
                    EXPECT_FALSE (l.status.isEmpty()) << where << ": the status has room at the docked width";
                }
                // The offline notice has to show from 300 px on; at 240 it may be left out.
                if (state == 2 && width >= 300.0f)
                    EXPECT_FALSE (l.offlineNote.isEmpty()) << where;
            }
}
