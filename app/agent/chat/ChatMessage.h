#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vexadaw::chat
{

/** What a transcript entry is; the number is stored in Message::kind. */
enum Kind : int
{
    User = 0,   ///< the user's prompt: accent bubble at the right
    Agent,      ///< the producer's reply (streamed lines too)
    ToolWord,   ///< a one-word tool line, counted as an action
    Action,     ///< an action card line; chips: family, tool, track, colour
    Status,     ///< a centred faint line
    Error,      ///< an error bubble; chips may hold "retryable"
    Take,       ///< a take card; chips: tab labels
    Ears,       ///< a listening report; chips: which, peak, clipped, LUFS
    Perception, ///< "THE PRODUCER HEARS": one line per observation
    Block,      ///< a bracketed report block ("[name] ..." with newlines)
    Embedded,   ///< a component shown in the transcript, owned by its message
    BlindRound, ///< variants to pick from; chips: label, audio, LUFS, peak per take
    TurnHeader  ///< the summary line of a folded turn; chips: "warn" or "dim", actions
};

/** One run of text in one font and colour; x and width in pixels relative to
    the message's text origin. */
struct TextRun
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    float x = 0.0f, width = 0.0f;
};

/** One laid-out line. y is relative to the text origin; charStart is the
    index of its first character in the message's plain text. */
struct TextLine
{
    float y = 0.0f, height = 0.0f;
    int charStart = 0;
    std::vector<TextRun> runs;

    /** Number of characters in the line's runs. */
    int length() const;
    /** The character offset nearest to x (relative to the text origin): 0
        left of the first run, the length past the last. */
    int charIndexAt (float x) const;
    /** x (relative to the text origin) of the boundary before character n. */
    float xOfChar (int n) const;
};

/** One transcript entry. Moved, never copied; destroying it deletes its
    embedded component. */
struct Message
{
    int kind = Status;
    juce::String text;
    juce::StringArray chips;
    float height = 20.0f;  ///< measured row height, pixels; 0 while folded
    bool expanded = false; ///< long bubble shown whole; on a header: the turn is open
    bool streaming = false;
    bool thinking = false;
    int turn = 0;
    bool folded = false;
    juce::int64 time = 0;      ///< ms since 1970 when added; 0 = no time
    std::vector<float> energy; ///< take and ears cards: levels 0..1

    std::vector<TextLine> lines;
    juce::String plainText; ///< the laid-out characters, lines joined by "\n"
    int plainLength = 0;    ///< plainText's length in characters (counting it walks the text)
    float textWidth = 0.0f, textHeight = 0.0f;
    float originX = 0.0f, originY = 0.0f; ///< where the text was last painted (content coordinates)
    float paintedY = 0.0f;                ///< top of the row in the last paint

    std::unique_ptr<juce::Component> component; ///< Embedded rows only
    int requestedHeight = 40;
};

/** Replaces the ellipsis and the long dashes by plain characters and trims:
    what every text entering the transcript goes through. */
juce::String normaliseChatText (const juce::String& text);

} // namespace vexadaw::chat
