#pragma once

#include "ChatMessage.h"

#include <limits>

namespace vexadaw::chat
{

/** A piece of one source line in one font and colour (what the markdown
    reader hands the line breaker). */
struct Segment
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
};

/** The chat's small markdown for one source line: "# ", "## " and "### "
    headings, "- " and "* " bullets, numbered items of one or two digits,
    table rows (two or more "|", monospaced and unformatted), else ordinary
    text. Everything else stays plain text. */
std::vector<Segment> markdownSegments (const juce::String& line, juce::Colour colour);

/** Inline marks: `code` and **bold**; an unclosed mark shows literally. */
std::vector<Segment> inlineSegments (const juce::String& text, const juce::Font& font, juce::Colour colour);

/** The width in pixels textWidth() gives the text in this font, summed from
    each character's advance (kerning between two ASCII characters included,
    which the font measures once for the program's life). Stops measuring
    once the width passes `limit`: then the result is only known to be above
    it. The cost grows with the part of the text measured. Message thread. */
float chatTextWidth (const juce::Font& font, const juce::String& text, float limit = std::numeric_limits<float>::max());

/** The room a retryable error keeps free beside its text for the RETRY chip
    (the chip and the gaps around it), pixels. */
float retryChipRoom();

/** Word-wraps the text into the message's lines, plain text, text width and
    height, at most maxWidth pixels wide (never below 24). A word wider than
    the line is broken inside. `plain` turns the markdown off. The cost grows
    with the length of the text (each character measured once or twice). */
void layoutRichText (Message& message, const juce::String& text, juce::Colour colour, float maxWidth, bool plain);

/** One run per non-empty line, lines lineHeight apart from startY; the run
    colour of line i comes from colourOf (i, line). With a maxWidth above 0 a
    line wider than that wraps at its blanks (a word wider than the width
    breaks inside) into more lines of the same colour; the plain text keeps
    the source lines unchanged, so a wrap adds no line break to a copy. */
void layoutPlainLines (Message& message, const juce::StringArray& lines, const juce::Font& font, float startY,
                       float lineHeight, const std::function<juce::Colour (int, const juce::String&)>& colourOf,
                       float maxWidth = 0.0f);

/** The colour of a report line: green for "PASS" or "CLEAN", orange for
    "FAIL" or "[X1]", else dim. */
juce::Colour blockLineColour (const juce::String& line);

/** Font height (points) of a monospaced block so that its longest line (at
    least 48 characters) fits the width: clamp ((width - 28) / (m x 0.6),
    8.5, 15) + 2.5. */
float chatBlockFontSize (float width, const juce::String& text);

/** Lays out and measures one message for a content width in pixels (the
    row height by kind; see ChatPanel). */
void measureChatMessage (Message& message, float width);

/** A bubble whose text is taller than this is long: it collapses to
    collapsedTextHeight with a "show all" pill of pillRowHeight. */
inline constexpr float longTextHeight = 248.0f;
inline constexpr float collapsedTextHeight = 208.0f;
inline constexpr float pillRowHeight = 18.0f;
/** The one-line row of a thinking line. */
inline constexpr float thinkingRowHeight = 18.0f;

} // namespace vexadaw::chat
