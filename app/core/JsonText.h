#pragma once

#include <string>

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The two text forms of every JSON file the program writes.

    multiLine (song files and their copies): one member or element per line,
    two spaces of indentation per nesting level, "name": value members, CR LF
    line ends, no line end after the last line; empty arrays and objects are
    written as [] and {}.

    singleLine (preference files): the whole value on one line, members and
    elements separated by ", ", members written "name": value, no line end. */
enum class JsonLayout
{
    multiLine,
    singleLine
};

/** Deepest nesting of arrays and objects that parseJsonText() accepts. The
    framework's parser recurses once per level, so deeper documents are
    refused before parsing instead of risking the stack. */
constexpr int maxJsonDepth = 512;

/** Parses a JSON document whose top level is an object or an array (text
    holding only white space parses as void).

    Text nested deeper than maxJsonDepth, exponents of more than six digits
    and a minus sign that does not start a number are refused. Integers that
    fit in 31 bits read as int, others as int64, and integers beyond the
    64-bit range as the double they denote. Escaped surrogate pairs are joined
    into one character; a lone surrogate and an escaped NUL (\u0000) read as
    U+FFFD (so member names compare as they will after a write). An empty member name is kept as
    juce::Identifier(). Lenient like the framework's reader: single-quoted
    strings, a trailing comma and text after the top-level value are
    accepted. On failure the result names the problem with its line and
    column ("3:7: error: ...") and `result` is left void. Any thread; no
    shared state but the framework's identifier pool. */
juce::Result parseJsonText (const juce::String& text, juce::var& result);

/** An object holding these members in this order, made in one step.
    Setting members one by one searches all earlier ones each time, which
    made an object of many keys quadratic to build. The names must be
    distinct (see uniqueJsonMembers()). */
juce::var makeJsonObject (juce::Array<juce::NamedValueSet::NamedValue>&& members);

/** Keeps the first member of each name, with the value of the last member of
    that name: the rule of setting members one after another, in linear time. */
void uniqueJsonMembers (juce::Array<juce::NamedValueSet::NamedValue>& members);

/** The text of one double in every JSON file of the program:

    - not finite (NaN, infinity): written as 0.0, so that no file ever holds a
      token the reader would turn into something else;
    - zero and negative zero: 0.0;
    - a whole number of magnitude below 10^6: one decimal (120.0, -6.0);
    - magnitude of at least 10^6 or at most 10^-5: scientific notation with a
      mantissa of at least one and at most 15 decimals and a plain exponent
      (1.0e7, -3.7e-27, 1.2345678901e10);
    - any other value: plain decimal notation with at most 15 decimals.

    The digits are the shortest text that reads back as the same double. A
    value that needs more than 15 decimals is first rounded to 15 and then
    written with the shortest text of the rounded value, so that writing the
    value read back from the text gives the same text again; where that
    rounding would leave the normal double range (past the largest double,
    or among the subnormals) the value keeps its own shortest text, so
    1.7976931348623157e308, 2.2250738585072014e-308 and 5e-324 read back
    unchanged. */
juce::String formatJsonDouble (double value);

/** Appends formatJsonDouble()'s text of a value to UTF-8 text. */
void appendJsonDouble (std::string& out, double value);

/** The JSON text of a value in the given layout (see JsonLayout).

    Integers (32 and 64 bit) are written without a decimal point, doubles by
    formatJsonDouble(), void and undefined as null, objects in property order.
    Strings are UTF-8 without escapes for printable characters; quote,
    backslash and control characters below 0x20 are escaped (\b \f \n \r \t
    or \u00XX). A pair of UTF-16 surrogate code points is joined into one
    character; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD.
    Values that JSON cannot hold (methods, binary data, objects that are not
    DynamicObjects) are written as null. */
juce::String toJsonText (const juce::var& value, JsonLayout layout);

/** Reads the number at the start of a text the way the framework's
    text-to-number conversion does (leading white space, an optional sign,
    digits, an optional fraction and exponent; 0 when there is no number), but
    never overflows: an exponent beyond the double range gives infinity or 0.
    "inf" and "nan" give infinity and NaN; callers decide what those mean. */
double parseLeadingDouble (const juce::String& text);

/** Conversions of a JSON value that is present (a key that exists, an array
    element) to the field types of the program's files, following the
    framework's value conversions: null reads as 0, false or empty text; a
    bool reads as 0 or 1; numeric text reads by parseLeadingDouble(); a number
    reads as text in formatJsonDouble() form (integers without decimals); a
    non-zero number or a text such as "true", "yes" or "1" reads as true.
    What the framework would turn into nonsense gives the fallback instead:
    an array or an object for every type, and a number that is not finite. */
double jsonToNumber (const juce::var& value, double fallback);

/** As jsonToNumber(), truncated toward zero and limited to the int range. */
int jsonToInt (const juce::var& value, int fallback);

/** See jsonToNumber(). */
juce::String jsonToText (const juce::var& value, const juce::String& fallback);

/** See jsonToNumber(). */
bool jsonToBool (const juce::var& value, bool fallback);

/** Replaces a file's whole content with the given bytes: writes a hidden
    temporary file beside the target (see temporaryFileBeside()), checks that
    every write, the sync and the close succeeded and that the file has the
    expected size, then renames it over the target and syncs the folder. On
    failure the previous file is left as it was, the temporary file is
    removed and the result says why. The parent folder must exist. Any
    thread. */
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

/** Writes a value with toJsonText() (UTF-8, no byte-order mark) in place of a
    file's content through replaceFileContent(). */
juce::Result replaceFileWithJson (const juce::File& target, const juce::var& value, JsonLayout layout);

} // namespace vexadaw
