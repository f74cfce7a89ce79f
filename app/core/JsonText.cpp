#include "JsonText.h"

#include "core/CheckedFileOutputStream.h"
#include "core/TemporaryFileCleanup.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numeric>
#include <unordered_map>
#include <vector>
#include <algorithm>
#include <type_traits>
#include <locale.h>
#include <string>
#include <strings.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vexadaw
{

namespace
{
constexpr int maxDecimals = 15;
constexpr int maxExponentDigits = 6;

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The conversions between doubles and text work on subnormals too when the
// calling thread flushes them (the DSP threads and k4's main thread set
// flush-to-zero and denormals-are-zero): the flags are cleared for the
// conversion and restored afterwards.
struct HonourDenormals
{
#if defined(__SSE__)
    const unsigned int saved = _mm_getcsr();
    HonourDenormals()
    {
        _mm_setcsr (saved & ~0x8040u);
    }
    ~HonourDenormals()
    {
        _mm_setcsr (saved);
    }
#endif
};

// strtod in the "C" locale whatever the process locale is, so that a
// decimal comma locale cannot change how files read.
double parseCNumber (const char* text, char** end)
{
    static locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const HonourDenormals honour;
    return strtod_l (text, end, cLocale);
}

double parseCNumber (const std::string& text)
{
    return parseCNumber (text.c_str(), nullptr);
}

// The framework's reading of integer text (white space, a minus sign,
// digits up to the first other character), saturating instead of
// wrapping around.
juce::int64 leadingInteger (const juce::String& text)
{
    auto* p = text.toRawUTF8();
    while (isBlank (*p))
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 value = 0;
    for (; isDigit (*p); ++p)
        value = value > (std::numeric_limits<juce::int64>::max() - 9) / 10 ? std::numeric_limits<juce::int64>::max()
                                                                           : value * 10 + (*p - '0');
    return negative ? -value : value;
}

//==============================================================================
int lineOf (const char* start, const char* p)
{
    int line = 1;
    for (auto* q = start; q < p; ++q)
        if (*q == '\n')
            ++line;
    return line;
}

juce::Result scanFail (const char* start, const char* p, const juce::String& what)
{
    return juce::Result::fail (juce::String (lineOf (start, p)) + ": error: " + what);
}

// Skips a number token starting at a digit and refuses exponents so long
// that reading them would take absurd time. Returns the last character of
// the token.
const char* scanNumber (const char* start, const char* p, juce::Result& result)
{
    while (isDigit (p[1]))
        ++p;

    if (p[1] == '.')
    {
        ++p;
        while (isDigit (p[1]))
            ++p;
    }

    if (p[1] == 'e' || p[1] == 'E')
    {
        ++p;
        if (p[1] == '+' || p[1] == '-')
            ++p;
        while (p[1] == '0')
            ++p;
        int count = 0;
        while (isDigit (p[1]))
        {
            ++p;
            ++count;
        }
        if (count > maxExponentDigits)
            result = scanFail (start, p, "exponent out of range");
    }
    return p;
}

juce::Result scanJsonText (const char* text)
{
    int depth = 0;
    auto result = juce::Result::ok();

    for (auto* p = text; *p != 0 && result.wasOk(); ++p)
    {
        const char c = *p;

        if (c == '"' || c == '\'')
        {
            for (++p; *p != 0 && *p != c; ++p)
                if (*p == '\\' && p[1] != 0)
                    ++p;
            if (*p == 0)
                break; // unterminated: the parser reports it
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return scanFail (text, p, "nested deeper than " + juce::String (maxJsonDepth) + " levels");
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == '-')
        {
            // The parser would take any character after a minus as the
            // first digit of a number.
            auto* q = p + 1;
            while (isBlank (*q))
                ++q;
            if (! isDigit (*q))
                return scanFail (text, p, "a minus sign that does not start a number");
        }
        else if (isDigit (c))
        {
            p = scanNumber (text, p, result);
        }
    }
    return result;
}

//==============================================================================
// The reader of every JSON file. It accepts what the framework's parser
// accepts (single-quoted strings, a trailing comma, white space after a minus
// sign, text after the top-level value) and builds the same values, with five
// differences that keep any legal document readable and its round trip
// stable:
// - a number with a fraction or an exponent reads as the double nearest to
//   it over the whole range (the framework's reader drops digits after the
//   18th and reads exponents below -308 as zero);
// - the digits before a fraction or an exponent are never summed into an
//   integer (the framework's sum overflows on long ones);
// - an integer literal beyond the 64-bit range reads as the double it
//   denotes instead of failing the document;
// - an escaped surrogate pair is joined into one character and a lone
//   surrogate or an escaped NUL (\u0000, which the framework takes for the
//   end of the text) becomes U+FFFD here, before member names are compared,
//   so a second read sees exactly the names the first one did;
// - an empty member name is accepted (as juce::Identifier(), whose text is
//   empty) instead of failing the document.
// Nesting depth is bounded by scanJsonText() before this runs.
class JsonReader
{
public:
    explicit JsonReader (const char* text)
        : start (text)
        , p (text)
    {
    }

    juce::Result read (juce::var& result)
    {
        try
        {
            skipBlanks();
            if (*p == '{' || *p == '[')
                result = readValue();
            else if (*p != 0)
                fail ("Expected '{' or '['", p);
            return juce::Result::ok();
        }
        catch (const Failure& f)
        {
            return juce::Result::fail (f.text);
        }
    }

private:
    struct Failure
    {
        juce::String text;
    };

    const char* start;
    const char* p;
    std::deque<std::vector<std::pair<std::string, juce::var>>> scratch; // by nesting level
    size_t depth = 0;
    std::unordered_map<std::string, juce::Identifier> identifiers; // "" maps to juce::Identifier()
    std::vector<const std::string*> newNames;
    static constexpr size_t namesRememberedPerObject = 64;

    [[noreturn]] void fail (const char* message, const char* where) const
    {
        int line = 1, column = 1;
        for (auto* q = start; q < where && *q != 0; ++q)
        {
            if (((unsigned char)*q & 0xc0) == 0x80)
                continue; // a continuation byte belongs to the character before it
            ++column;
            if (*q == '\n')
            {
                column = 1;
                ++line;
            }
        }
        throw Failure{ juce::String (line) + ":" + juce::String (column) + ": error: " + message };
    }

    void skipBlanks()
    {
        while (isBlank (*p))
            ++p;
    }

    bool take (char c)
    {
        if (*p != c)
            return false;
        ++p;
        return true;
    }

    juce::var readValue()
    {
        skipBlanks();
        auto* at = p;
        switch (*p)
        {
            case '{':
                ++p;
                return readObject();
            case '[':
                ++p;
                return readArray();
            case '"':
            case '\'':
                return juce::String::fromUTF8 (readString().c_str());
            case '-':
                ++p;
                skipBlanks();
                return readNumber (true);
            case 't':
                if (std::strncmp (p, "true", 4) == 0)
                {
                    p += 4;
                    return true;
                }
                break;
            case 'f':
                if (std::strncmp (p, "false", 5) == 0)
                {
                    p += 5;
                    return false;
                }
                break;
            case 'n':
                if (std::strncmp (p, "null", 4) == 0)
                {
                    p += 4;
                    return {};
                }
                break;
            default:
                if (isDigit (*p))
                    return readNumber (false);
                break;
        }
        fail ("Syntax error", at);
    }

    juce::var readNumber (bool negative)
    {
        auto* digits = p;
        if (! isDigit (*p))
            fail ("Syntax error in number", p);
        while (isDigit (*p))
            ++p;

        if (*p == '.' || *p == 'e' || *p == 'E')
        {
            // Correctly rounded over the whole range, subnormals included
            // (the framework's reader cuts the digits at 18 and turns
            // exponents below -308 into zero). The token starts with a
            // digit followed by '.', 'e' or 'E', so strtod reads it as a
            // decimal number; an 'e' without digits is left unread.
            char* end = nullptr;
            const double value = parseCNumber (digits, &end);
            p = end;
            return negative ? -value : value;
        }

        if (*p != 0 && *p != ',' && *p != '}' && *p != ']' && ! isBlank (*p))
            fail ("Syntax error in number", p);

        juce::uint64 magnitude = 0;
        bool fits = true;
        for (auto* q = digits; q < p && fits; ++q)
        {
            const auto digit = (juce::uint64) (*q - '0');
            fits = magnitude <= ((juce::uint64)std::numeric_limits<juce::int64>::max() - digit) / 10;
            magnitude = magnitude * 10 + digit;
        }
        if (! fits)
        {
            const double value = parseCNumber (std::string (digits, p));
            return negative ? -value : value;
        }
        const auto value = negative ? -(juce::int64)magnitude : (juce::int64)magnitude;
        // Like the framework: 32-bit when the magnitude fits in 31 bits.
        if ((magnitude >> 31) != 0)
            return value;
        return (int)value;
    }

    static void appendCodePoint (std::string& out, juce::juce_wchar c);

    int readHex4()
    {
        int value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)*p);
            if (digit < 0)
                return -1;
            value = (value << 4) | digit;
            ++p;
        }
        return value;
    }

    // Reads a quoted string starting at its opening quote; returns UTF-8.
    std::string readString()
    {
        const char quote = *p++;
        std::string out;
        for (;;)
        {
            char c = *p;
            if (c == 0)
                fail ("Unexpected EOF in string constant", p);
            ++p;
            if (c == quote)
                return out;
            if (c != '\\')
            {
                out += c;
                continue;
            }

            auto* escape = p;
            c = *p;
            if (c == 0)
                fail ("Unexpected EOF in string constant", p);
            ++p;
            switch (c)
            {
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                {
                    int unit = readHex4();
                    if (unit < 0)
                        fail ("Syntax error in unicode escape sequence", escape);
                    juce::juce_wchar code = (juce::juce_wchar)unit;
                    if (unit == 0)
                    {
                        code = 0xfffd; // the program's strings end at a NUL
                    }
                    else if (unit >= 0xd800 && unit <= 0xdbff)
                    {
                        code = 0xfffd;
                        if (p[0] == '\\' && p[1] == 'u')
                        {
                            auto* back = p;
                            p += 2;
                            const int low = readHex4();
                            if (low >= 0xdc00 && low <= 0xdfff)
                                code = 0x10000 + ((juce::juce_wchar) (unit - 0xd800) << 10) +
                                       (juce::juce_wchar) (low - 0xdc00);
                            else
                                p = back; // read the next escape on its own
                        }
                    }
                    else if (unit >= 0xdc00 && unit <= 0xdfff)
                    {
                        code = 0xfffd;
                    }
                    appendCodePoint (out, code);
                    break;
                }
                default:
                    out += c; // \" \' \\ \/ and any other escaped character stand for themselves
                    break;
            }
        }
    }

    juce::var readObject()
    {
        // One list of read members per nesting level, reused by every object
        // at that level: a song's thousands of notes allocate none.
        if (depth == scratch.size())
            scratch.emplace_back();

        auto& read = scratch[depth++];
        read.clear();
        auto* opening = p;

        for (;;)
        {
            skipBlanks();
            auto* at = p;
            if (take ('}'))
                break;
            if (*p == 0)
                fail ("Unexpected EOF in object declaration", opening);
            if (*p != '"')
                fail ("Expected a property name in double-quotes", at);

            auto name = readString();
            skipBlanks();
            if (! take (':'))
                fail ("Expected ':'", p);

            auto value = readValue();
            read.emplace_back (std::move (name), std::move (value));

            skipBlanks();
            if (take (','))
                continue;
            if (take ('}'))
                break;
            fail ("Expected ',' or '}'", p);
        }

        juce::Array<juce::NamedValueSet::NamedValue> members;
        members.ensureStorageAllocated ((int)read.size());

        if (read.size() <= namesRememberedPerObject)
        {
            poolNewNames (read);
            for (auto& member : read)
                members.add (juce::NamedValueSet::NamedValue (identifiers.find (member.first)->second,
                                                              std::move (member.second)));
        }
        else
        {
            auto ids = poolInSortedOrder (read);
            for (size_t i = 0; i < read.size(); ++i)
                members.add (juce::NamedValueSet::NamedValue (std::move (ids[i]), std::move (read[i].second)));
        }

        --depth;
        uniqueJsonMembers (members);
        return makeJsonObject (std::move (members));
    }

    /** Gives every member name not seen before in this read its identifier.
        Names repeat (every note of a song has the same few), and the
        framework's identifier pool takes a lock and searches on every
        lookup, so each distinct name of a small object goes to it once per
        read. An object of more members than namesRememberedPerObject (a
        map of its own, whose names rarely repeat elsewhere) takes its
        identifiers from the pool directly (poolInSortedOrder). New names
        enter the pool in sorted order: the pool is a sorted array, and names
        arriving in random order would each move half of it. */
    void poolNewNames (const std::vector<std::pair<std::string, juce::var>>& read)
    {
        newNames.clear();
        for (auto& member : read)
            if (identifiers.find (member.first) == identifiers.end())
                newNames.push_back (&member.first);

        std::sort (newNames.begin(), newNames.end(), [] (auto* a, auto* b) { return *a < *b; });

        for (auto* name : newNames)
            if (auto [at, isNew] = identifiers.try_emplace (*name); isNew && ! name->empty())
                at->second = juce::Identifier (juce::String::fromUTF8 (name->c_str()));
    }

    /** The identifiers of an object's member names, in the members' order,
        taken from the pool in the names' sorted order. */
    static std::vector<juce::Identifier> poolInSortedOrder (const std::vector<std::pair<std::string, juce::var>>& read)
    {
        std::vector<size_t> byName (read.size());
        std::iota (byName.begin(), byName.end(), (size_t)0);
        std::sort (byName.begin(), byName.end(), [&] (size_t a, size_t b) { return read[a].first < read[b].first; });

        std::vector<juce::Identifier> ids (read.size());
        for (auto i : byName)
            ids[i] = read[i].first.empty() ? juce::Identifier()
                                           : juce::Identifier (juce::String::fromUTF8 (read[i].first.c_str()));
        return ids;
    }

    juce::var readArray()
    {
        juce::var result (juce::Array<juce::var>{});
        auto* array = result.getArray();
        auto* opening = p;

        for (;;)
        {
            skipBlanks();
            if (take (']'))
                break;
            if (*p == 0)
                fail ("Unexpected EOF in array declaration", opening);
            array->add (readValue());
            skipBlanks();
            if (take (','))
                continue;
            if (take (']'))
                break;
            fail ("Expected ',' or ']'", p);
        }
        return result;
    }
};

//==============================================================================
std::string trimFraction (std::string s)
{
    auto dot = s.find ('.');
    if (dot == std::string::npos)
        return s + ".0";
    auto last = s.find_last_not_of ('0');
    if (last == dot)
        ++last;
    s.erase (last + 1);
    return s;
}

// Zero by its bits: on a thread that treats subnormals as zero (the DSP
// threads' flags), value == 0.0 also holds for 5e-324.
bool isZero (double value)
{
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits << 1) == 0;
}

std::string formatDouble (double value, bool mayRound)
{
    if (! std::isfinite (value) || isZero (value))
        return "0.0";

    const HonourDenormals honour;

    char buf[128];
    const auto magnitude = std::abs (value);

    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        auto r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::scientific);
        std::string text (buf, r.ptr);
        auto e = text.find ('e');
        auto mantissa = trimFraction (text.substr (0, e));
        auto decimals = (int)(mantissa.size() - mantissa.find ('.') - 1);

        if (decimals > maxDecimals && mayRound)
        {
            r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::scientific, maxDecimals);
            const auto rounded = parseCNumber (std::string (buf, r.ptr));
            // Rounding next to the largest double can pass it (infinity),
            // and below the smallest normal double it moves to another
            // subnormal: those values keep their own shortest text.
            if (std::isfinite (rounded) && std::abs (rounded) >= std::numeric_limits<double>::min())
                return formatDouble (rounded, false);
        }
        return mantissa + "e" + std::to_string (std::atoi (text.c_str() + e + 1));
    }

    if (value == std::trunc (value))
    {
        auto r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed, 1);
        return std::string (buf, r.ptr);
    }

    auto r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed);
    std::string text (buf, r.ptr);
    auto decimals = (int)(text.size() - text.find ('.') - 1);

    if (decimals > maxDecimals)
    {
        r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed, maxDecimals);
        std::string rounded (buf, r.ptr);
        // The shortest text of the rounded value reads back as itself, so
        // a second write of what was read gives the same characters.
        return mayRound ? formatDouble (parseCNumber (rounded), false) : trimFraction (rounded);
    }
    return text;
}

//==============================================================================
void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    auto u = (uint32_t)c;
    if (u < 0x80)
    {
        out += (char)u;
    }
    else if (u < 0x800)
    {
        out += (char)(0xc0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3f));
    }
    else if (u < 0x10000)
    {
        out += (char)(0xe0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3f));
        out += (char)(0x80 | (u & 0x3f));
    }
    else
    {
        out += (char)(0xf0 | (u >> 18));
        out += (char)(0x80 | ((u >> 12) & 0x3f));
        out += (char)(0x80 | ((u >> 6) & 0x3f));
        out += (char)(0x80 | (u & 0x3f));
    }
}

void JsonReader::appendCodePoint (std::string& out, juce::juce_wchar c)
{
    appendUtf8 (out, c);
}

void writeString (std::string& out, const juce::String& s)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    auto p = s.getCharPointer();

    for (;;)
    {
        auto c = p.getAndAdvance();
        if (c == 0)
            break;

        // The framework's parser turns each \u escape into one code point,
        // so text that came in as an escaped surrogate pair arrives here
        // as two halves.
        if (c >= 0xd800 && c <= 0xdbff)
        {
            auto next = p;
            auto low = next.getAndAdvance();
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                p = next;
            }
            else
            {
                c = 0xfffd;
            }
        }
        else if ((c >= 0xdc00 && c <= 0xdfff) || c > 0x10ffff)
        {
            c = 0xfffd;
        }

        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                }
                else
                {
                    appendUtf8 (out, c);
                }
                break;
        }
    }
    out += '"';
}

struct Writer
{
    std::string out;
    bool multiLine;

    void newLine (int indent)
    {
        out += "\r\n";
        out.append ((size_t)indent, ' ');
    }

    void write (const juce::var& v, int indent)
    {
        if (v.isBool())
            out += ((bool)v ? "true" : "false");
        else if (v.isInt())
            out += std::to_string ((int)v);
        else if (v.isInt64())
            out += std::to_string ((juce::int64)v);
        else if (v.isDouble())
            out += formatDouble ((double)v, true);
        else if (v.isString())
            writeString (out, v.toString());
        else if (auto* array = v.getArray())
            writeArray (*array, indent);
        else if (auto* object = v.getDynamicObject())
            writeObject (*object, indent);
        else
            out += "null";
    }

    void writeArray (const juce::Array<juce::var>& array, int indent)
    {
        out += '[';
        for (int i = 0; i < array.size(); ++i)
        {
            separate (i, indent);
            write (array.getReference (i), indent + 2);
        }
        close (array.isEmpty(), indent);
        out += ']';
    }

    void writeObject (juce::DynamicObject& object, int indent)
    {
        auto& props = object.getProperties();
        out += '{';
        for (int i = 0; i < props.size(); ++i)
        {
            separate (i, indent);
            writeString (out, props.getName (i).toString());
            out += ": ";
            write (*props.getVarPointerAt (i), indent + 2);
        }
        close (props.isEmpty(), indent);
        out += '}';
    }

    void separate (int index, int indent)
    {
        if (index > 0)
            out += multiLine ? "," : ", ";
        if (multiLine)
            newLine (indent + 2);
    }

    void close (bool empty, int indent)
    {
        if (multiLine && ! empty)
            newLine (indent);
    }
};
} // namespace

//==============================================================================
juce::var makeJsonObject (juce::Array<juce::NamedValueSet::NamedValue>&& members)
{
    // The set has no way to take members without searching its own, but it is
    // a standard-layout class whose one data member is this array, so the
    // array is moved in whole.
    using Members = juce::Array<juce::NamedValueSet::NamedValue>;
    static_assert (std::is_standard_layout_v<juce::NamedValueSet>);
    static_assert (sizeof (juce::NamedValueSet) == sizeof (Members));

    auto* object = new juce::DynamicObject();
    juce::var result (object);
    *reinterpret_cast<Members*> (&object->getProperties()) = std::move (members);
    return result;
}

void uniqueJsonMembers (juce::Array<juce::NamedValueSet::NamedValue>& members)
{
    // Identifiers are pooled: equal names share one text pointer.
    std::unordered_map<const void*, int> first;
    first.reserve ((size_t)members.size());
    int kept = 0;

    for (int i = 0; i < members.size(); ++i)
    {
        auto& member = members.getReference (i);
        const void* key = member.name.getCharPointer().getAddress();

        if (auto [at, isNew] = first.emplace (key, kept); ! isNew)
        {
            members.getReference (at->second).value = std::move (member.value);
            continue;
        }

        if (kept != i)
            members.getReference (kept) = std::move (member);
        ++kept;
    }

    members.removeRange (kept, members.size() - kept);
}

juce::Result parseJsonText (const juce::String& text, juce::var& result)
{
    result = juce::var();

    auto scan = scanJsonText (text.toRawUTF8());
    if (scan.failed())
        return scan;

    juce::var parsed;
    auto parse = JsonReader (text.toRawUTF8()).read (parsed);
    if (parse.failed())
        return parse;

    result = parsed;
    return juce::Result::ok();
}

juce::String formatJsonDouble (double value)
{
    return formatDouble (value, true);
}

void appendJsonDouble (std::string& out, double value)
{
    out += formatDouble (value, true);
}

juce::String toJsonText (const juce::var& value, JsonLayout layout)
{
    Writer writer{ {}, layout == JsonLayout::multiLine };
    writer.write (value, 0);
    return juce::String::fromUTF8 (writer.out.data(), (int)writer.out.size());
}

double parseLeadingDouble (const juce::String& text)
{
    auto* p = text.toRawUTF8();
    while (isBlank (*p))
        ++p;

    std::string number;
    if (*p == '-' || *p == '+')
        number += *p++;

    if (strncasecmp (p, "nan", 3) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (strncasecmp (p, "inf", 3) == 0)
        return number == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    bool anyDigit = false;
    for (; isDigit (*p); ++p, anyDigit = true)
        number += *p;
    if (*p == '.')
    {
        number += *p++;
        for (; isDigit (*p); ++p, anyDigit = true)
            number += *p;
    }
    if (! anyDigit)
        return 0.0;

    if ((*p == 'e' || *p == 'E') && (isDigit (p[1]) || ((p[1] == '-' || p[1] == '+') && isDigit (p[2]))))
    {
        ++p;
        number += 'e';
        if (*p == '-' || *p == '+')
            number += *p++;
        while (*p == '0')
            ++p;
        std::string exponent;
        for (; isDigit (*p); ++p)
            exponent += *p;
        // strtod saturates on its own; a shorter exponent keeps it from
        // scanning an absurdly long digit run.
        number += exponent.size() > (size_t)maxExponentDigits ? "999999" : (exponent.empty() ? "0" : exponent);
    }
    return parseCNumber (number);
}

double jsonToNumber (const juce::var& value, double fallback)
{
    double number = 0.0;
    if (value.isVoid() || value.isUndefined())
        return 0.0;
    if (value.isArray() || value.isObject())
        return fallback;
    if (value.isString())
        number = parseLeadingDouble (value.toString());
    else if (value.isBool())
        number = (bool)value ? 1.0 : 0.0;
    else
        number = (double)value;
    return std::isfinite (number) ? number : fallback;
}

int jsonToInt (const juce::var& value, int fallback)
{
    if (value.isInt())
        return (int)value;
    if (value.isInt64())
        return (int)juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                               (juce::int64)value);
    if (value.isString())
        return (int)juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                               leadingInteger (value.toString()));
    auto number = jsonToNumber (value, (double)fallback);
    return (int)juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (number));
}

juce::String jsonToText (const juce::var& value, const juce::String& fallback)
{
    if (value.isVoid() || value.isUndefined())
        return {};
    if (value.isArray() || value.isObject())
        return fallback;
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return formatJsonDouble ((double)value);
    return value.toString();
}

bool jsonToBool (const juce::var& value, bool fallback)
{
    if (value.isVoid() || value.isUndefined())
        return false;
    if (value.isArray() || value.isObject())
        return fallback;
    if (value.isDouble())
        return std::isfinite ((double)value) ? (double)value != 0.0 : fallback;
    if (value.isString())
    {
        auto text = value.toString().trim();
        return leadingInteger (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    return (bool)value;
}

juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    const auto temp = temporaryFileBeside (target);
    const ScopedTemporaryFileRegistration registration (temp);
    CheckedFileOutputStream out (temp);
    if (numBytes > 0)
        out.write (data, numBytes);
    if (auto closed = out.close(); closed.failed())
    {
        temp.deleteFile();
        return closed;
    }
    // Read back: what the disk gives back is what a later load will see.
    if (temp.getSize() != (juce::int64)numBytes)
    {
        temp.deleteFile();
        return juce::Result::fail ("cannot write " + temp.getFullPathName() + ": the file came out " +
                                   juce::String (temp.getSize()) + " bytes long instead of " +
                                   juce::String ((juce::int64)numBytes));
    }
    return moveTemporaryOver (temp, target);
}

juce::Result replaceFileWithJson (const juce::File& target, const juce::var& value, JsonLayout layout)
{
    auto text = toJsonText (value, layout);
    return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace vexadaw
