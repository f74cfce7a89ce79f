#include "ChatTextLayout.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::chat
{

juce::String normaliseChatText (const juce::String& text)
{
    return text.replace (juce::String::charToString (0x2026), "...")
        .replace (juce::String::charToString (0x2014), " - ")
        .replace (juce::String::charToString (0x2013), "-")
        .trim();
}

//==============================================================================
int TextLine::length() const
{
    int n = 0;
    for (auto& r : runs)
        n += r.text.length();
    return n;
}

int TextLine::charIndexAt (float x) const
{
    int before = 0;
    for (auto& run : runs)
    {
        if (run.x > x)
            return before;
        if (x <= run.x + run.width)
        {
            // Largest prefix whose end lies at or left of x, then the nearer boundary.
            int lo = 0, hi = run.text.length();
            while (lo < hi)
            {
                const int mid = (lo + hi + 1) / 2;
                if (run.x + textWidth (run.font, run.text.substring (0, mid)) <= x)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            int i = lo;
            if (i < run.text.length())
            {
                const float a = run.x + textWidth (run.font, run.text.substring (0, i));
                const float b = run.x + textWidth (run.font, run.text.substring (0, i + 1));
                if (x > (a + b) * 0.5f)
                    ++i;
            }
            return before + i;
        }
        before += run.text.length();
    }
    return before;
}

float TextLine::xOfChar (int n) const
{
    if (runs.empty())
        return 0.0f;
    int before = 0;
    for (auto& run : runs)
    {
        const int len = run.text.length();
        if (n <= before + len)
            return run.x + textWidth (run.font, run.text.substring (0, std::max (0, n - before)));
        before += len;
    }
    return runs.back().x + runs.back().width;
}

//==============================================================================
std::vector<Segment> inlineSegments (const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    std::vector<Segment> out;
    juce::String pending;
    auto flush = [&]
    {
        if (pending.isNotEmpty())
            out.push_back ({ pending, font, colour });
        pending.clear();
    };

    const int n = text.length();
    int i = 0;
    while (i < n)
    {
        if (text[i] == '`')
        {
            const int close = text.indexOfChar (i + 1, '`');
            if (close > i)
            {
                flush();
                const auto inner = text.substring (i + 1, close);
                if (inner.isNotEmpty())
                    out.push_back ({ inner, VexaFonts::mono (font.getHeight() - 2.0f, true), Palette::violet });
                i = close + 1;
                continue;
            }
        }
        else if (text[i] == '*' && i + 1 < n && text[i + 1] == '*')
        {
            const int close = text.indexOf (i + 2, "**");
            if (close >= i + 2)
            {
                flush();
                const auto inner = text.substring (i + 2, close);
                if (inner.isNotEmpty())
                    out.push_back ({ inner, VexaFonts::sans (font.getHeight(), true), colour.brighter (0.22f) });
                i = close + 2;
                continue;
            }
        }
        pending += text[i];
        ++i;
    }
    flush();
    return out;
}

std::vector<Segment> markdownSegments (const juce::String& line, juce::Colour c)
{
    const auto t = line.trimStart();
    if (line.startsWith ("# ") || line.startsWith ("## ") || line.startsWith ("### "))
        return inlineSegments (line.fromFirstOccurrenceOf (" ", false, false).trim(), VexaFonts::sans (12.5f, true),
                               c.brighter (0.18f));
    if (t.startsWith ("- ") || t.startsWith ("* "))
        return inlineSegments (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) + t.substring (2),
                               VexaFonts::sans (12.0f), c.withMultipliedAlpha (0.92f));
    if (t.length() >= 3 && juce::CharacterFunctions::isDigit (t[0]) &&
        (t[1] == '.' || (juce::CharacterFunctions::isDigit (t[1]) && t[2] == '.')))
    {
        const int dot = t.indexOfChar ('.');
        std::vector<Segment> out{ { t.substring (0, dot + 1) + " ", VexaFonts::sans (12.0f, true),
                                    Palette::accent.withAlpha (0.9f) } };
        for (auto& s : inlineSegments (t.substring (dot + 1).trimStart(), VexaFonts::sans (12.0f), c))
            out.push_back (s);
        return out;
    }
    int bars = 0;
    for (auto ch : line)
        bars += ch == '|' ? 1 : 0;
    if (bars >= 2)
        return { { line, VexaFonts::mono (9.5f), c.withMultipliedAlpha (0.78f) } };
    return inlineSegments (line, VexaFonts::sans (12.5f), c);
}

//==============================================================================
namespace
{
/** Splits a segment's text into words, each a run of non-blank characters
    with the blanks after it (a leading run of blanks is a word of its own). */
juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    const int n = text.length();
    int i = 0;
    while (i < n)
    {
        int j = i;
        while (j < n && ! juce::CharacterFunctions::isWhitespace (text[j]))
            ++j;
        while (j < n && juce::CharacterFunctions::isWhitespace (text[j]))
            ++j;
        words.add (text.substring (i, j));
        i = j;
    }
    return words;
}

struct LineBreaker
{
    Message& m;
    float maxWidth;
    float baseHeight;
    float total = 0.0f;
    TextLine line;
    float x = 0.0f;
    float h = 0.0f;

    void start()
    {
        line = {};
        line.y = total;
        line.charStart = m.plainText.length();
        x = 0.0f;
        h = baseHeight;
    }

    void close()
    {
        for (auto& r : line.runs)
            m.plainText += r.text;
        m.textWidth = std::max (m.textWidth, x);
        line.height = h;
        m.lines.push_back (std::move (line));
        total += h;
    }

    void place (const juce::String& piece, const Segment& s, float width)
    {
        if (! line.runs.empty() && line.runs.back().font == s.font && line.runs.back().colour == s.colour)
        {
            line.runs.back().text += piece;
            line.runs.back().width += width;
        }
        else
            line.runs.push_back ({ piece, s.font, s.colour, x, width });
        x += width;
        h = std::max (h, s.font.getHeight() + 3.2f);
    }

    void add (const Segment& s)
    {
        for (auto word : wordsOf (s.text))
        {
            float c = textWidth (s.font, word);
            if (x > 0.0f && x + c > maxWidth)
            {
                close();
                start();
            }
            while (c > maxWidth && word.length() > 1)
            {
                int fit = 1;
                while (fit < word.length() && textWidth (s.font, word.substring (0, fit + 1)) <= maxWidth)
                    ++fit;
                const auto head = word.substring (0, fit);
                place (head, s, textWidth (s.font, head));
                close();
                start();
                word = word.substring (fit);
                c = textWidth (s.font, word);
            }
            place (word, s, c);
        }
    }
};
} // namespace

void layoutRichText (Message& m, const juce::String& text, juce::Colour colour, float maxWidth, bool plain)
{
    m.lines.clear();
    m.plainText.clear();
    m.textWidth = 0.0f;
    LineBreaker b{ m, std::max (maxWidth, 24.0f), plain ? 12.0f + 3.2f : 12.5f + 3.2f };
    juce::StringArray source;
    source.addLines (text);
    if (source.isEmpty())
        source.add ({});
    for (int i = 0; i < source.size(); ++i)
    {
        b.start();
        if (plain)
            b.add ({ source[i], VexaFonts::sans (12.0f), colour });
        else
            for (auto& s : markdownSegments (source[i], colour))
                b.add (s);
        b.close();
        if (i + 1 < source.size())
            m.plainText += "\n";
    }
    m.textHeight = b.total;
}

namespace
{
/** Cuts one source line into pieces no wider than maxWidth: whole words
    (a word keeps its trailing blanks), a word wider than the width broken
    inside it, at least one character a piece. The pieces joined give the
    line back unchanged. */
juce::StringArray wrapPieces (const juce::String& line, const juce::Font& font, float maxWidth)
{
    juce::StringArray pieces;
    if (maxWidth <= 0.0f || textWidth (font, line) <= maxWidth)
    {
        pieces.add (line);
        return pieces;
    }
    juce::String current;
    auto closeCurrent = [&]
    {
        if (current.isNotEmpty())
            pieces.add (current);
        current.clear();
    };
    int i = 0;
    const int n = line.length();
    while (i < n)
    {
        int end = i;
        while (end < n && ! juce::CharacterFunctions::isWhitespace (line[end]))
            ++end;
        while (end < n && juce::CharacterFunctions::isWhitespace (line[end]))
            ++end;
        auto word = line.substring (i, end);
        i = end;
        if (current.isNotEmpty() && textWidth (font, current + word.trimEnd()) > maxWidth)
            closeCurrent();
        // A word wider than the line on its own is broken inside.
        while (textWidth (font, word.trimEnd()) > maxWidth && word.trimEnd().length() > 1)
        {
            int fit = 1;
            while (fit < word.length() && textWidth (font, word.substring (0, fit + 1)) <= maxWidth)
                ++fit;
            current += word.substring (0, fit);
            closeCurrent();
            word = word.substring (fit);
        }
        current += word;
    }
    closeCurrent();
    if (pieces.isEmpty())
        pieces.add (juce::String());
    return pieces;
}
} // namespace

void layoutPlainLines (Message& m, const juce::StringArray& lines, const juce::Font& font, float startY,
                       float lineHeight, const std::function<juce::Colour (int, const juce::String&)>& colourOf,
                       float maxWidth)
{
    m.lines.clear();
    m.plainText.clear();
    m.textWidth = 0.0f;
    float y = startY;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto colour = colourOf (i, lines[i]);
        for (const auto& piece : wrapPieces (lines[i], font, maxWidth))
        {
            TextLine line;
            line.y = y;
            line.height = lineHeight;
            line.charStart = m.plainText.length();
            if (piece.isNotEmpty())
            {
                const float w = textWidth (font, piece);
                line.runs.push_back ({ piece, font, colour, 0.0f, w });
                m.textWidth = std::max (m.textWidth, w);
            }
            m.lines.push_back (std::move (line));
            m.plainText += piece;
            y += lineHeight;
        }
        if (i + 1 < lines.size())
            m.plainText += "\n";
    }
    m.textHeight = y - startY;
}

juce::Colour blockLineColour (const juce::String& line)
{
    if (line.contains ("PASS") || line.contains ("CLEAN"))
        return Palette::green.withAlpha (0.9f);
    if (line.contains ("FAIL") || line.contains ("[X1]"))
        return Palette::orange;
    return Palette::textDim;
}

float chatBlockFontSize (float width, const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    int longest = 48;
    for (auto& l : lines)
        longest = std::max (longest, l.length());
    const float s = (width - 28.0f) / ((float)longest * 0.6f);
    return juce::jlimit (8.5f, 15.0f, s) + 2.5f;
}

//==============================================================================
void measureChatMessage (Message& m, float w)
{
    m.lines.clear();
    m.plainText.clear();
    m.textWidth = m.textHeight = 0.0f;
    m.height = 0.0f;
    if (m.folded)
        return;

    auto dim = [] (int, const juce::String&) { return Palette::textDim; };
    switch (m.kind)
    {
        case Agent:
        case User:
        case Error:
        {
            if (m.kind == Agent && m.thinking)
            {
                // One italic line; it sits inside its own 18 px row (the bubble is fitted to it).
                layoutPlainLines (m, juce::StringArray (m.text.replaceCharacters ("\r\n", "  ")),
                                  VexaFonts::sans (9.5f).italicised(), 0.0f, 13.0f,
                                  [] (int, const juce::String&) { return Palette::magenta.withAlpha (0.55f); });
                m.height = thinkingRowHeight;
                return;
            }
            const auto colour = m.kind == Error ? Palette::orange.brighter (0.1f) : Palette::text;
            layoutRichText (m, m.text, colour, (w - 20.0f) * 0.87f - 26.0f, false);
            const bool isLong = m.textHeight > longTextHeight;
            const float shown = isLong && ! m.expanded ? collapsedTextHeight : m.textHeight;
            m.height = shown + 24.0f + (isLong ? pillRowHeight : 0.0f);
            return;
        }
        case ToolWord:
            // The pill is the row's width less 66 px at most (its text starts 21 px in).
            layoutPlainLines (m, juce::StringArray (m.text), VexaFonts::mono (10.5f), 1.0f, 17.0f, dim,
                              w - 20.0f - 66.0f);
            m.height = 25.0f + 17.0f * (float)std::max (0, (int)m.lines.size() - 1);
            return;
        case Action:
            m.height = 28.0f;
            return;
        case Status:
        {
            const bool verdict = m.text.startsWith ("you ACCEPTED") || m.text.startsWith ("you REJECTED");
            // Centred with 10 px kept either side; a verdict's pill adds 30 px.
            layoutPlainLines (m, juce::StringArray (m.text),
                              verdict ? VexaFonts::sans (9.0f, true) : VexaFonts::sans (9.5f), 0.0f, 15.0f, dim,
                              w - 20.0f - (verdict ? 30.0f : 20.0f));
            m.height = 15.0f * (float)std::max<size_t> (1, m.lines.size());
            return;
        }
        case Take:
            layoutRichText (m, m.text, Palette::text, (w - 20.0f) - 28.0f, true);
            m.height = m.textHeight + 24.0f + 40.0f + 16.0f + 10.0f + (m.chips.isEmpty() ? 0.0f : 22.0f) +
                       (m.energy.empty() ? 0.0f : 30.0f);
            return;
        case Ears:
            m.height = 66.0f;
            return;
        case Perception:
        {
            juce::StringArray lines;
            lines.addLines (m.text);
            const float lineHeight = chatBlockFontSize (w - 20.0f, m.text);
            const int count = lines.size();
            layoutPlainLines (
                m, lines, VexaFonts::mono (lineHeight - 2.5f), 24.0f, lineHeight,
                [count] (int j, const juce::String&)
                {
                    if (j == 0)
                        return Palette::textFaint;
                    const float d = count < 3 ? 0.0f : (float)(j - 1) / (float)std::max (count - 2, 1);
                    return juce::Colour::fromHSV (0.58f - (1.0f - d) * 0.55f, 0.55f, 0.95f, 0.9f);
                },
                w - 20.0f - 26.0f);
            m.height = (float)m.lines.size() * lineHeight + 34.0f;
            return;
        }
        case Block:
        {
            juce::StringArray lines;
            lines.addLines (m.text);
            if (lines.size() > 0 && lines[0].startsWith ("[") && lines[0].contains ("]"))
                lines.set (0, lines[0].fromFirstOccurrenceOf ("] ", false, false));
            layoutPlainLines (
                m, lines, VexaFonts::mono (10.0f), 20.0f, 13.0f,
                [] (int, const juce::String& l) { return blockLineColour (l); }, w - 20.0f - 24.0f);
            m.height = (float)std::max<size_t> ((size_t)lines.size(), m.lines.size()) * 13.0f + 32.0f;
            return;
        }
        case Embedded:
            m.height = (float)m.requestedHeight + 16.0f;
            return;
        case BlindRound:
            m.height = (float)(m.chips.size() / 4) * 26.0f + 38.0f;
            return;
        case TurnHeader:
            m.plainText = m.text;
            m.textWidth = w;
            m.textHeight = 14.0f;
            m.height = 24.0f;
            return;
        default:
            m.height = 20.0f;
            return;
    }
}

} // namespace vexadaw::chat
