#include "ChatTextLayout.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace vexadaw::chat
{

juce::String normaliseChatText (const juce::String& text)
{
    auto isReplaced = [] (juce::juce_wchar c) { return c == 0x2026 || c == 0x2014 || c == 0x2013; };
    auto first = text.getCharPointer();
    while (! first.isEmpty() && ! isReplaced (*first))
        ++first;
    if (first.isEmpty())
        return text.trim();

    // One pass: String::replace copies the whole text once per occurrence.
    std::string out;
    out.reserve (text.getNumBytesAsUTF8());
    auto append = [&out] (juce::CharPointer_UTF8 from, juce::CharPointer_UTF8 to)
    { out.append (from.getAddress(), (size_t)(to.getAddress() - from.getAddress())); };
    auto p = text.getCharPointer();
    auto copied = p;
    while (! p.isEmpty())
    {
        auto here = p;
        const auto c = p.getAndAdvance();
        const char* replacement = c == 0x2026 ? "..." : c == 0x2014 ? " - " : c == 0x2013 ? "-" : nullptr;
        if (replacement != nullptr)
        {
            append (copied, here);
            out += replacement;
            copied = p;
        }
    }
    append (copied, p);
    return juce::String::fromUTF8 (out.data(), (int)out.size()).trim();
}

//==============================================================================
namespace
{
using Utf8 = juce::CharPointer_UTF8;

bool isBlank (juce::juce_wchar c)
{
    return c < 128 ? (c == ' ' || (c >= 9 && c <= 13)) : juce::CharacterFunctions::isWhitespace (c);
}

/** The advances of one font's characters, measured once each by the font
    itself and kept: a character followed by another (kerning between two
    ASCII characters included) and a character that ends a piece. Summing
    them gives the width textWidth() gives a piece, without laying out the
    piece again for every candidate line. */
class FontAdvances
{
public:
    explicit FontAdvances (const juce::Font& f)
        : font (f)
        , face (f.getTypefacePtr())
        , pairs (128 * 128, unmeasured)
    {
        ascii.fill (unmeasured);
    }

    bool isFor (const juce::Font& f) const { return f == font && f.getTypefacePtr() == face; }

    /** The advance of c when next follows it (0: c ends the piece). */
    float advance (juce::juce_wchar c, juce::juce_wchar next)
    {
        if (next == 0 || c >= 128 || next >= 128)
            return alone (c);
        auto& a = pairs[(size_t)c * 128 + (size_t)next];
        if (a == unmeasured)
            a = measure (c, next);
        return a;
    }

    float alone (juce::juce_wchar c)
    {
        if (c < 128)
        {
            auto& a = ascii[(size_t)c];
            if (a == unmeasured)
                a = measure (c, 0);
            return a;
        }
        auto it = others.find (c);
        if (it == others.end())
            it = others.emplace (c, measure (c, 0)).first;
        return it->second;
    }

private:
    static constexpr float unmeasured = -1.0e30f;

    float measure (juce::juce_wchar c, juce::juce_wchar next) const
    {
        const juce::juce_wchar chars[] = { c, next, 0 };
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        font.getGlyphPositions (juce::String (juce::CharPointer_UTF32 (chars)), glyphs, xs);
        return xs.size() > 1 ? xs[1] : 0.0f;
    }

    juce::Font font;
    juce::Typeface::Ptr face;
    std::vector<float> pairs;
    std::array<float, 128> ascii;
    std::unordered_map<juce::juce_wchar, float> others;
};

/** The advances of every font the chat has laid out text in. Message thread;
    let go when the framework shuts down. */
class AdvanceCache : public juce::DeletedAtShutdown
{
public:
    ~AdvanceCache() override { clearSingletonInstance(); }

    FontAdvances& of (const juce::Font& font)
    {
        for (auto& a : fonts)
            if (a->isFor (font))
                return *a;
        // Fonts come from a handful of sizes and faces; a flood of new ones
        // (a changed look) starts the list afresh.
        if (fonts.size() >= 64)
            fonts.clear();
        fonts.push_back (std::make_unique<FontAdvances> (font));
        return *fonts.back();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (AdvanceCache)

private:
    std::vector<std::unique_ptr<FontAdvances>> fonts;
};

JUCE_IMPLEMENT_SINGLETON (AdvanceCache)

FontAdvances& advancesOf (const juce::Font& font)
{
    return AdvanceCache::getInstance()->of (font);
}

/** The width of a piece that grows a character at a time: the advances of
    its characters, each followed by the next, and the last one's own. */
struct PieceWidth
{
    explicit PieceWidth (FontAdvances& a)
        : advances (&a)
    {
    }

    float width() const { return kerned + lastAlone; }

    /** Adds c unless the piece is not empty and would then be wider than
        limit; says whether it did. */
    bool addWithin (juce::juce_wchar c, float limit)
    {
        const float before = last == 0 ? 0.0f : kerned + advances->advance (last, c);
        const float alone = advances->alone (c);
        if (last != 0 && before + alone > limit)
            return false;
        kerned = before;
        last = c;
        lastAlone = alone;
        return true;
    }
    void add (juce::juce_wchar c) { addWithin (c, std::numeric_limits<float>::max()); }

    /** This piece followed by the next one, whose first character is
        `first`: the next piece's advances are not summed again. */
    PieceWidth followedBy (const PieceWidth& next, juce::juce_wchar first) const
    {
        if (last == 0)
            return next;
        if (next.last == 0)
            return *this;
        auto joined = next;
        joined.kerned = kerned + advances->advance (last, first) + next.kerned;
        return joined;
    }

    FontAdvances* advances;
    float kerned = 0.0f, lastAlone = 0.0f;
    juce::juce_wchar last = 0;
};

/** The longest head of a piece (at least one character) that is no wider
    than a width: `end` past it, `count` characters, `width` pixels. */
struct Head
{
    Utf8 end;
    int count = 0;
    float width = 0.0f;
};

/** One word read from where a piece of text goes on: its non-blank
    characters (`solid` of them) and the blanks after them (a run of blanks
    where the text starts is a word of its own), `count` characters up to
    `end`, and the longest head of it that fits maxWidth, measured in the same
    pass. */
struct Word
{
    Utf8 start, end;
    int count = 0, solid = 0;
    Head head;
    /** The measured head, and its part up to the last non-blank character
        (both only as far as the head goes). */
    PieceWidth headPiece, solidPiece;
};

Word readWord (FontAdvances& advances, Utf8 p, float maxWidth)
{
    Word w{ p, p, 0, 0, Head{ p }, PieceWidth (advances), PieceWidth (advances) };
    PieceWidth head (advances);
    bool measuring = true, inBlanks = false;
    while (! p.isEmpty())
    {
        auto next = p;
        const auto c = next.getAndAdvance();
        if (isBlank (c))
        {
            if (! inBlanks)
                w.solidPiece = head;
            inBlanks = true;
        }
        else if (inBlanks)
            break;
        else
            ++w.solid;
        if (measuring && head.addWithin (c, maxWidth))
        {
            w.head.end = next;
            ++w.head.count;
        }
        else
            measuring = false;
        p = next;
        ++w.count;
    }
    w.end = p;
    w.head.width = head.width();
    w.headPiece = head;
    if (! inBlanks)
        w.solidPiece = head;
    return w;
}

/** What is left of a word past its head, with its own head. */
Word restOf (FontAdvances& advances, const Word& word, float maxWidth)
{
    Word rest{ word.head.end,
               word.end,
               word.count - word.head.count,
               std::max (0, word.solid - word.head.count),
               Head{ word.head.end },
               PieceWidth (advances),
               PieceWidth (advances) };
    PieceWidth head (advances);
    while (rest.head.count < rest.count && head.addWithin (*rest.head.end, maxWidth))
    {
        ++rest.head.end;
        ++rest.head.count;
    }
    rest.head.width = head.width();
    rest.headPiece = head;
    return rest;
}

/** About how many lines a text wraps into (a character takes about half
    the font's height), so that the lines are not moved again and again as
    they grow. */
size_t expectedLines (size_t textBytes, float fontHeight, float maxWidth)
{
    const double perLine = std::max (1.0, (double)std::max (maxWidth, 24.0f) / (fontHeight * 0.45));
    return (size_t)((double)textBytes / perLine) + 1;
}

} // namespace

float chatTextWidth (const juce::Font& font, const juce::String& text, float limit)
{
    PieceWidth w (advancesOf (font));
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        w.add (p.getAndAdvance());
        if (w.kerned > limit)
            break;
    }
    return w.width();
}

float retryChipRoom()
{
    return textWidth (trackedFont (7.5f), "RETRY") + 22.0f + 8.0f;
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
    // The marks are ASCII, so their bytes are found in the UTF-8 text by the
    // C library's searches; every other byte is never looked at one by one.
    std::vector<Segment> out;
    const char* const begin = text.toRawUTF8();
    const char* pending = begin;
    auto piece = [] (const char* from, const char* to) { return juce::String (Utf8 (from), Utf8 (to)); };
    auto flush = [&] (const char* end)
    {
        if (end == pending)
            return;
        // Without any mark the text is kept as it is, not copied.
        out.push_back ({ pending == begin && *end == 0 ? text : piece (pending, end), font, colour });
    };
    // Once a mark has no closing partner after one place it has none after
    // any later place either: the text is searched for it no more.
    bool tickCloses = true, boldCloses = true;
    const char* p = begin;
    while ((p = std::strpbrk (p, "`*")) != nullptr)
    {
        if (*p == '`' && tickCloses)
        {
            if (const char* close = std::strchr (p + 1, '`'))
            {
                flush (p);
                if (close > p + 1)
                    out.push_back (
                        { piece (p + 1, close), VexaFonts::mono (font.getHeight() - 2.0f, true), Palette::violet });
                p = pending = close + 1;
                continue;
            }
            tickCloses = false;
        }
        else if (*p == '*' && p[1] == '*' && boldCloses)
        {
            if (const char* close = std::strstr (p + 2, "**"))
            {
                flush (p);
                if (close > p + 2)
                    out.push_back (
                        { piece (p + 2, close), VexaFonts::sans (font.getHeight(), true), colour.brighter (0.22f) });
                p = pending = close + 2;
                continue;
            }
            boldCloses = false;
        }
        ++p;
    }
    flush (pending + std::strlen (pending));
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
    if (juce::CharacterFunctions::isDigit (t[0]) && t[1] != 0 && t[2] != 0 &&
        (t[1] == '.' || (juce::CharacterFunctions::isDigit (t[1]) && t[2] == '.')))
    {
        const int dot = t.indexOfChar ('.');
        std::vector<Segment> out{ { t.substring (0, dot + 1) + " ", VexaFonts::sans (12.0f, true),
                                    Palette::accent.withAlpha (0.9f) } };
        for (auto& s : inlineSegments (t.substring (dot + 1).trimStart(), VexaFonts::sans (12.0f), c))
            out.push_back (s);
        return out;
    }
    const auto* bar = std::strchr (line.toRawUTF8(), '|');
    if (bar != nullptr && std::strchr (bar + 1, '|') != nullptr)
        return { { line, VexaFonts::mono (9.5f), c.withMultipliedAlpha (0.78f) } };
    return inlineSegments (line, VexaFonts::sans (12.5f), c);
}

//==============================================================================
namespace
{
/** Fills a message's lines from pieces of text: a run per font and colour,
    lines broken where a word would pass maxWidth and inside a word wider
    than a whole line. Every character is measured once (twice where a word
    is tried at the end of a line), so the cost grows with the text. */
struct LineBreaker
{
    LineBreaker (Message& message, float width, float lineHeight)
        : m (message)
        , maxWidth (width)
        , baseHeight (lineHeight)
    {
    }

    Message& m;
    float maxWidth;
    float baseHeight;
    int placed = 0; ///< characters placed so far, with the line breaks between source lines
    float total = 0.0f;
    TextLine line;
    // The text of line.runs.back(): a stretch of one segment's text, copied
    // once when the run ends, or (runs joining segments) the bytes so far.
    const Segment* runSegment = nullptr;
    Utf8 runFrom{ nullptr }, runTo{ nullptr };
    std::string runBytes;
    float x = 0.0f;
    float h = 0.0f;

    void start()
    {
        line = {};
        line.y = total;
        line.charStart = placed;
        runSegment = nullptr;
        x = 0.0f;
        h = baseHeight;
    }

    void flushRunStretch()
    {
        if (runFrom.getAddress() != runTo.getAddress())
            runBytes.append (runFrom.getAddress(), (size_t)(runTo.getAddress() - runFrom.getAddress()));
        runFrom = runTo = Utf8 (nullptr);
    }

    void endRun()
    {
        if (line.runs.empty())
            return;
        if (runBytes.empty())
            line.runs.back().text = juce::String (runFrom, runTo);
        else
        {
            flushRunStretch();
            line.runs.back().text = juce::String::fromUTF8 (runBytes.data(), (int)runBytes.size());
            runBytes.clear();
        }
        runFrom = runTo = Utf8 (nullptr);
    }

    void close()
    {
        endRun();
        m.textWidth = std::max (m.textWidth, x);
        line.height = h;
        m.lines.push_back (std::move (line));
        total += h;
    }

    void place (Utf8 from, Utf8 to, int count, const Segment& s, float width)
    {
        if (runSegment != &s)
        {
            if (line.runs.empty() || line.runs.back().font != s.font || line.runs.back().colour != s.colour)
            {
                endRun();
                line.runs.push_back ({ {}, s.font, s.colour, x, 0.0f });
            }
            else
                flushRunStretch(); // the run goes on with another segment's text
            runSegment = &s;
            h = std::max (h, s.font.getHeight() + 3.2f);
        }
        if (runFrom.getAddress() == nullptr)
            runFrom = from;
        runTo = to;
        line.runs.back().width += width;
        placed += count;
        x += width;
    }

    /** Words are runs of non-blank characters with the blanks after them (a
        leading run of blanks is a word of its own); each keeps its blanks. */
    void add (const Segment& s)
    {
        auto& advances = advancesOf (s.font);
        for (auto p = s.text.getCharPointer(); ! p.isEmpty();)
        {
            auto word = readWord (advances, p, maxWidth);
            p = word.end;
            if (x > 0.0f && (word.head.count < word.count || x + word.head.width > maxWidth))
            {
                close();
                start();
            }
            // A word wider than the line is broken inside.
            while (word.head.count < word.count)
            {
                place (word.start, word.head.end, word.head.count, s, word.head.width);
                close();
                start();
                word = restOf (advances, word, maxWidth);
            }
            place (word.start, word.end, word.count, s, word.head.width);
        }
    }
};

/** The source lines of a text (LF, CR LF or CR between them); a text of one
    line is not copied. */
juce::StringArray sourceLines (const juce::String& text)
{
    juce::StringArray lines;
    if (std::strpbrk (text.toRawUTF8(), "\r\n") != nullptr)
        lines.addLines (text);
    else
        lines.add (text);
    return lines;
}

/** The laid-out characters: the pieces' texts of each line joined, the lines
    joined by LF. One piece is kept as it is, without a copy. */
juce::String joinedText (const std::vector<juce::StringArray>& lines)
{
    if (lines.size() == 1 && lines[0].size() == 1)
        return lines[0][0];
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            bytes += '\n';
        for (auto& piece : lines[i])
            bytes.append (piece.toRawUTF8(), piece.getNumBytesAsUTF8());
    }
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}
} // namespace

void layoutRichText (Message& m, const juce::String& text, juce::Colour colour, float maxWidth, bool plain)
{
    m.lines.clear();
    m.textWidth = 0.0f;
    LineBreaker b (m, std::max (maxWidth, 24.0f), plain ? 12.0f + 3.2f : 12.5f + 3.2f);
    m.lines.reserve (expectedLines (text.getNumBytesAsUTF8(), 12.5f, maxWidth));
    auto source = sourceLines (text);
    if (source.isEmpty())
        source.add ({});
    std::vector<juce::StringArray> shown;
    for (int i = 0; i < source.size(); ++i)
    {
        if (i > 0)
            ++b.placed; // the line break
        b.start();
        auto segments = plain ? std::vector<Segment>{ { source[i], VexaFonts::sans (12.0f), colour } }
                              : markdownSegments (source[i], colour);
        juce::StringArray texts;
        for (auto& s : segments)
        {
            b.add (s);
            texts.add (s.text);
        }
        b.close();
        shown.push_back (std::move (texts));
    }
    m.plainText = joinedText (shown);
    m.plainLength = b.placed;
    m.textHeight = b.total;
}

namespace
{
/** One piece of a wrapped line: [from, to), its characters and width. */
struct Piece
{
    Utf8 from, to;
    int count = 0;
    float width = 0.0f;
};

/** Cuts one source line into pieces no wider than maxWidth: whole words
    (a word keeps its trailing blanks, which may hang past the width), a word
    wider than the width broken inside it, at least one character a piece.
    The pieces joined give the line back unchanged. */
std::vector<Piece> wrapPieces (const juce::String& line, const juce::Font& font, float maxWidth)
{
    auto& advances = advancesOf (font);
    const auto begin = line.getCharPointer();
    std::vector<Piece> pieces;

    if (maxWidth <= 0.0f || chatTextWidth (font, line, maxWidth) <= maxWidth)
    {
        Piece whole{ begin, begin };
        PieceWidth w (advances);
        for (; ! whole.to.isEmpty(); ++whole.to, ++whole.count)
            w.add (*whole.to);
        whole.width = w.width();
        pieces.push_back (whole);
        return pieces;
    }

    Piece current{ begin, begin };
    PieceWidth currentWidth (advances);
    auto closeCurrent = [&]
    {
        if (current.count > 0)
        {
            current.width = currentWidth.width();
            pieces.push_back (current);
        }
        current = { current.to, current.to };
        currentWidth = PieceWidth (advances);
    };
    auto extend = [&] (Utf8 to)
    {
        for (; current.to.getAddress() != to.getAddress(); ++current.to, ++current.count)
            currentWidth.add (*current.to);
    };
    // The whole word onto the current piece: its measured head when that is
    // all of it, else a character at a time (blanks past the width).
    auto append = [&] (const Word& word)
    {
        if (word.count == 0 || word.head.count < word.count)
            return extend (word.end);
        currentWidth = currentWidth.followedBy (word.headPiece, *word.start);
        current.to = word.end;
        current.count += word.count;
    };

    for (auto p = begin; ! p.isEmpty();)
    {
        auto word = readWord (advances, p, maxWidth);
        p = word.end;
        if (current.count > 0)
        {
            // The current piece with this word's characters (not its blanks).
            const bool fits =
                word.solid == 0 || (word.head.count >= word.solid &&
                                    currentWidth.followedBy (word.solidPiece, *word.start).width() <= maxWidth);
            if (fits)
            {
                append (word);
                continue;
            }
            closeCurrent();
        }
        // A word wider than the line on its own is broken inside.
        while (word.solid > 1 && word.head.count < word.solid)
        {
            extend (word.head.end);
            closeCurrent();
            word = restOf (advances, word, maxWidth);
        }
        append (word);
    }
    closeCurrent();
    if (pieces.empty())
        pieces.push_back ({ begin, begin });
    return pieces;
}
} // namespace

void layoutPlainLines (Message& m, const juce::StringArray& lines, const juce::Font& font, float startY,
                       float lineHeight, const std::function<juce::Colour (int, const juce::String&)>& colourOf,
                       float maxWidth)
{
    m.lines.clear();
    m.textWidth = 0.0f;
    size_t bytes = 0;
    for (auto& line : lines)
        bytes += line.getNumBytesAsUTF8() + 1;
    m.lines.reserve (expectedLines (bytes, font.getHeight(), maxWidth));
    int placed = 0;
    float y = startY;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            ++placed; // the line break
        const auto colour = colourOf (i, lines[i]);
        for (const auto& piece : wrapPieces (lines[i], font, maxWidth))
        {
            TextLine line;
            line.y = y;
            line.height = lineHeight;
            line.charStart = placed;
            if (piece.count > 0)
            {
                line.runs.push_back ({ juce::String (piece.from, piece.to), font, colour, 0.0f, piece.width });
                m.textWidth = std::max (m.textWidth, piece.width);
            }
            m.lines.push_back (std::move (line));
            placed += piece.count;
            y += lineHeight;
        }
    }
    // A wrap adds no characters: the plain text is the source lines.
    m.plainText = lines.size() == 1 ? lines[0] : lines.joinIntoString ("\n");
    m.plainLength = placed;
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
    m.plainLength = 0;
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
            // A retryable error's text wraps clear of its RETRY chip.
            const float chip = m.kind == Error && m.chips.contains ("retryable") ? retryChipRoom() : 0.0f;
            layoutRichText (m, m.text, colour, (w - 20.0f) * 0.87f - 26.0f - chip, false);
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
            m.plainLength = m.text.length();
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
