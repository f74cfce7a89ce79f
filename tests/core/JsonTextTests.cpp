/*
 * Checks the JSON reader and writer against each other, against fixed text and against the
 * framework's own objects and reader. Text is parsed into a juce::var and written out again, and
 * many tests compare the result character by character, so a change in spacing, line ends, number
 * form or escaping shows up here. Others cover refused input, conversions with a fallback value,
 * and replacing a file without harming the old one. Random inputs come from fixed seeds, so a
 * failure can be repeated with the same build.
 */
#include <core/JsonText.h>
#include "../support/FileReplaceProbe.h"
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace vexadaw;

namespace
{
// Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed parse is
// therefore recorded along with its text, and the caller carries on with whatever is in v.
juce::var parseOrVoid (const juce::String& text)
{
    juce::var v;
    auto r = parseJsonText (text, v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage() << " in " << text;
    return v;
}

// Flush-to-zero and denormals-are-zero for a scope, as on the DSP threads.
struct FlushDenormals
{
#if defined(__SSE__)
    // Keeps the whole SSE control register, so the destructor also brings back rounding mode and
    // exception flags. Without SSE the struct is empty and the flags stay as they are.
    unsigned int saved = _mm_getcsr();
    FlushDenormals()
    {
        // 0x8000 is flush-to-zero, for results, and 0x0040 is denormals-are-zero, for operands.
        // Both are needed, since either one alone would leave the other side of the arithmetic
        // untouched.
        _mm_setcsr (saved | 0x8040);
    }
    ~FlushDenormals()
    {
        _mm_setcsr (saved);
    }
#endif
};

double readBack (const juce::String& numberText)
{
    return (double)parseOrVoid ("[" + numberText + "]")[0];
}

// Counts digits between the point and the exponent: "1.2345678901e10" leaves a mantissa of 12
// characters with the point at index 1, giving 12 - 1 - 1 = 10. It relies on a point being there;
// without one indexOfChar gives -1 and the whole length would be counted.
int decimalsOf (const juce::String& text)
{
    auto mantissa = text.upToFirstOccurrenceOf ("e", false, false);
    return mantissa.length() - mantissa.indexOfChar ('.') - 1;
}
} // namespace

// The text keeps a decimal point even for whole values, so a double does not read back as an
// integer. Plain form reaches 999999.5 and the exponent form starts at 1.0e6; on the small side
// 0.00002 is plain but 1.0e-5 is not. Negative zero loses its sign, and NaN and the infinities,
// which JSON cannot express, become 0.0.
TEST (JsonText, DoublesAreWrittenInTheFileNumberForm)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        { 0.0, "0.0" },
        { -0.0, "0.0" },
        { 120.0, "120.0" },
        { -6.0, "-6.0" },
        { 999999.0, "999999.0" },
        { 0.5, "0.5" },
        { 0.1, "0.1" },
        { -0.25, "-0.25" },
        { 2.0625, "2.0625" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 2.0 / 3.0, "0.666666666666667" },
        { 999999.5, "999999.5" },
        { 0.00002, "0.00002" },
        { 1.0e6, "1.0e6" },
        { 1.0e7, "1.0e7" },
        { 12345678901.0, "1.2345678901e10" },
        { -3.7e-27, "-3.7e-27" },
        { 1.0e-5, "1.0e-5" },
        { 1.0e40, "1.0e40" },
        { 2.5e-308, "2.5e-308" },
        // Where rounding to 15 decimals would pass the largest double or
        // move among the subnormals, the value keeps its own shortest text.
        { std::numeric_limits<double>::max(), "1.7976931348623157e308" },
        { -std::numeric_limits<double>::max(), "-1.7976931348623157e308" },
        { std::numeric_limits<double>::min(), "2.2250738585072014e-308" },
        { 5.0e-324, "5.0e-324" },
        { 1.2345678901234567e-310, "1.23456789012346e-310" },
        { std::numeric_limits<double>::quiet_NaN(), "0.0" },
        { inf, "0.0" },
        { -inf, "0.0" },
    };
    for (auto& c : cases)
        EXPECT_EQ (formatJsonDouble (c.value), juce::String (c.text)) << c.value;
}

TEST (JsonText, SubnormalsKeepTheirTextOnThreadsThatFlushDenormals)
{
    // k4 and the DSP threads run with flush-to-zero and denormals-are-zero.
    juce::String text, written;
    {
        // Reading and writing both happen under the flags. With denormals-are-zero, 5.0e-324
        // counts as equal to 0 in an SSE comparison, so a plain zero test in the writer would turn
        // it into "0.0". The checks wait until the scope has restored the register.
        const FlushDenormals flags;
        text = formatJsonDouble (5.0e-324);
        written = toJsonText (parseOrVoid ("[5e-324, -2.5e-320]"), JsonLayout::singleLine);
    }
    EXPECT_EQ (text, "5.0e-324");
    EXPECT_EQ (written, "[5.0e-324, -2.5e-320]");
}

TEST (JsonText, DoubleTextIsStableAfterOneReadAndAtMostFifteenDecimalsInTheNormalRange)
{
    std::mt19937_64 rng (42);
    std::uniform_real_distribution<double> mantissa (-10.0, 10.0);
    std::uniform_int_distribution<int> exponent (-30, 30);
    std::uniform_int_distribution<juce::uint64> bits;

    for (int i = 0; i < 20000; ++i)
    {
        // Even rounds give ordinary magnitudes between about 1e-30 and 1e31. Odd rounds take 64
        // random bits as a double, which also reaches huge values, subnormals, NaN and infinities.
        double value = i % 2 == 0 ? mantissa (rng) * std::pow (10.0, exponent (rng)) : 0.0;
        if (i % 2 == 1)
        {
            auto raw = bits (rng);
            std::memcpy (&value, &raw, sizeof (value));
        }
        auto text = formatJsonDouble (value);
        // More decimals only where rounding would leave the normal range;
        // there the text is exact.
        if (decimalsOf (text) > 15)
        {
            // The largest double is 1.7976931348623157e308. Rounded to 15 decimals it would become
            // 1.797693134862316e308, which is past the limit and reads back as infinity, so values
            // up there may keep a longer text.
            ASSERT_TRUE (std::abs (value) < std::numeric_limits<double>::min() ||
                         std::abs (value) > 1.79769313486231e308)
                << text;
            ASSERT_EQ (readBack (text), value) << text;
        }
        // Subnormals must come back exactly even when their text is short. Zero passes through
        // here too, and -0.0 written as "0.0" still compares equal.
        if (std::isfinite (value) && std::abs (value) < std::numeric_limits<double>::min())
        {
            ASSERT_EQ (readBack (text), value) << text;
        }

        auto back = readBack (text);
        // Reading a written number and writing it again must give the same text, so loading and
        // saving a file does not change its numbers. NaN meets this as well: it becomes "0.0" and
        // stays so.
        ASSERT_EQ (formatJsonDouble (back), text) << "value " << value;
        // NaN and infinities are written as 0.0, so they have no meaningful distance to compare.
        // For the rest the tolerance is 1e-15 up to magnitude 1 and grows with the value after
        // that: 250 may be off by 2.5e-13.
        if (std::isfinite (value) && std::abs (value) < 1.0e300)
        {
            ASSERT_LE (std::abs (back - value), 1.0e-15 * std::max (1.0, std::abs (value))) << text;
        }
    }
}

TEST (JsonText, MultiLineLayoutUsesCrLfAndTwoSpaceIndentation)
{
    // Empty objects and arrays stay closed on one line even in the multi-line layout, and no line
    // end follows the last brace. The input is already in single-line form, so that layout has to
    // reproduce it exactly.
    auto value = parseOrVoid (R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": [], "e": {"f": 2.5}})");
    EXPECT_EQ (toJsonText (value, JsonLayout::multiLine), juce::String ("{\r\n"
                                                                        "  \"a\": 1,\r\n"
                                                                        "  \"b\": [\r\n"
                                                                        "    true,\r\n"
                                                                        "    null,\r\n"
                                                                        "    \"x\"\r\n"
                                                                        "  ],\r\n"
                                                                        "  \"c\": {},\r\n"
                                                                        "  \"d\": [],\r\n"
                                                                        "  \"e\": {\r\n"
                                                                        "    \"f\": 2.5\r\n"
                                                                        "  }\r\n"
                                                                        "}"));
    EXPECT_EQ (toJsonText (value, JsonLayout::singleLine),
               juce::String (R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": [], "e": {"f": 2.5}})"));
}

TEST (JsonText, IntegersKeepTheirTypeAndWidth)
{
    // 7 and 7.0 must stay different, one an integer and the other a double. The long values do not
    // fit in 32 bits and would lose their last digits if they passed through a double.
    auto value = parseOrVoid ("[7, -2147483648, 9223372036854775807, -9223372036854775807, 7.0]");
    EXPECT_EQ (toJsonText (value, JsonLayout::singleLine),
               juce::String ("[7, -2147483648, 9223372036854775807, -9223372036854775807, 7.0]"));
}

TEST (JsonText, StringsAreUtf8WithMinimalEscapes)
{
    // Quotes, backslashes and control characters stay escaped; an escaped slash or letter comes
    // out as the plain character. Lone surrogates and NUL turn into U+FFFD, the bytes EF BF BD.
    // Some literals are split before the letter b because b is a hex digit and would otherwise be
    // read as part of the \xbd escape.
    struct Case
    {
        const char* json;     // as read
        const char* expected; // as written
    } cases[] = {
        { R"(["plain"])", R"(["plain"])" },
        { R"(["q\"b\\s\/"])", R"(["q\"b\\s/"])" },
        { R"(["\n\r\t\b\f\u0001\u001f"])", R"(["\n\r\t\b\f\u0001\u001f"])" },
        { "[\"caf\xc3\xa9 \xe2\x82\xac\"]", "[\"caf\xc3\xa9 \xe2\x82\xac\"]" },
        { R"(["\u00e9"])", "[\"\xc3\xa9\"]" },
        { R"(["\ud83d\ude00"])", "[\"\xf0\x9f\x98\x80\"]" }, // escaped pair joined
        { R"(["a\ud83db"])", "[\"a\xef\xbf\xbd"
                             "b\"]" },             // lone high surrogate
        { R"(["\ude00"])", "[\"\xef\xbf\xbd\"]" }, // lone low surrogate
        { R"(["a\u0000b"])", "[\"a\xef\xbf\xbd"
                             "b\"]" }, // an escaped NUL
        { "[\"\x7f\"]", "[\"\x7f\"]" },
    };
    for (auto& c : cases)
    {
        auto first = toJsonText (parseOrVoid (juce::String::fromUTF8 (c.json)), JsonLayout::singleLine);
        EXPECT_EQ (first, juce::String::fromUTF8 (c.expected)) << c.json;
        // The written form must be a fixed point: reading it and writing it again changes nothing.
        EXPECT_EQ (toJsonText (parseOrVoid (first), JsonLayout::singleLine), first) << c.json;
    }
}

TEST (JsonText, ParserRefusesWhatWouldOverflowOrRecurseTooDeep)
{
    auto nested = [] (int depth)
    { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    // Depth is refused while reading, so 100000 unclosed objects fail on nesting and not on their
    // missing end. Brackets inside strings of either quote style do not count. Integers beyond 64
    // bits are accepted as doubles, and an exponent of 999999 passes while 1234567 is refused. The
    // case with the doubled comma expects "3:" because the mistake is on the third line of its
    // text.
    struct Case
    {
        juce::String text;
        bool ok;
        const char* errorPart;
    } cases[] = {
        { nested (maxJsonDepth), true, "" },
        { nested (maxJsonDepth + 1), false, "nested deeper than 512" },
        { juce::String::repeatedString ("{\"a\":", 100000), false, "nested deeper than 512" },
        { "[\"" + juce::String::repeatedString ("[", 2000) + "\"]", true, "" }, // brackets inside a string
        { "['" + juce::String::repeatedString ("{", 2000) + "']", true, "" },
        { "[9223372036854775807]", true, "" },
        { "[-00009223372036854775807]", true, "" },
        { "[9223372036854775808]", true, "" }, // beyond 64 bits: read as a double
        { "[123456789012345678901234567890]", true, "" },
        { "[22222222222222222220.", false, "Expected ',' or ']'" }, // a number at the very end of the text
        { "{\"e\":22222222222222222220.", false, "Expected ',' or '}'" },
        { "[1x]", false, "Syntax error in number" },
        { "{\"\":1}", true, "" },
        { "[\"\\u12\"]", false, "unicode escape" },
        { "[1.5e999999]", true, "" },
        { "[1.5e-0000000000000000009]", true, "" },
        { "[1e1234567]", false, "exponent out of range" },
        { "[-x]", false, "minus sign" },
        { "[- 5]", true, "" },
        { "{\n\"a\": [1,\n 2,, 3]}", false, "3:" },
        { "{\"a\": \"unterminated", false, "" },
        { "not json", false, "" },
        { "", true, "" },
    };
    for (auto& c : cases)
    {
        juce::var v;
        auto r = parseJsonText (c.text, v);
        EXPECT_EQ (r.wasOk(), c.ok) << c.text.substring (0, 60) << " -> " << r.getErrorMessage();
        // An empty errorPart is contained in every message, so those cases check only the outcome.
        EXPECT_TRUE (r.getErrorMessage().contains (c.errorPart)) << r.getErrorMessage();
        if (! c.ok)
        {
            // A refused text must not leave a half-built value behind for a caller to use by
            // mistake.
            EXPECT_TRUE (v.isVoid());
        }
    }
}

TEST (JsonText, LeadingNumbersOfTextNeverOverflow)
{
    // Reading stops at the first character that cannot continue the number, so "12abc" gives 12.
    // An exponent without digits is dropped, which makes "1e+" equal 1. An exponent like
    // 99999999999999 does not fit a 32-bit int and has to end in infinity or zero, not wrap round.
    struct Case
    {
        const char* text;
        double value;
    } cases[] = {
        { "128", 128.0 },
        { "  -4.5 dB", -4.5 },
        { "+3", 3.0 },
        { "1e3", 1000.0 },
        { "fast", 0.0 },
        { "", 0.0 },
        { ".5", 0.5 },
        { "12abc", 12.0 },
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "2.5e-1x", 0.25 },
        { "1e99999999999999", HUGE_VAL },
        { "-1e99999999", -HUGE_VAL },
        { "1e-99999999999", 0.0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (parseLeadingDouble (c.text), c.value) << c.text;

    // NaN is unequal to itself, so it cannot stand in the table above.
    EXPECT_TRUE (std::isnan (parseLeadingDouble ("NaN")));
    EXPECT_TRUE (std::isinf (parseLeadingDouble ("-inf")));
}

TEST (JsonText, ValueConversionsFollowTheFrameworkButStaySane)
{
    auto v = parseOrVoid (
        R"([null, true, 3, 2.9, -2.9, "7.5", "yes", [1], {"a": 1}, 1e999, 9000000000, "99999999999999999999"])");
    // Indexes follow the array above: 3 and 4 are 2.9 and -2.9, 9 is the infinity from 1e999, 10
    // is 9000000000 and 11 the long digit string.
    auto at = [&v] (int i) { return v[i]; };

    // Null converts to 0 and does not take the fallback. The fallback of 9 is for values with no
    // usable number: arrays, objects and infinity.
    EXPECT_EQ (jsonToNumber (at (0), 9.0), 0.0);
    EXPECT_EQ (jsonToNumber (at (1), 9.0), 1.0);
    EXPECT_EQ (jsonToNumber (at (5), 9.0), 7.5);
    EXPECT_EQ (jsonToNumber (at (7), 9.0), 9.0);
    EXPECT_EQ (jsonToNumber (at (8), 9.0), 9.0);
    EXPECT_EQ (jsonToNumber (at (9), 9.0), 9.0); // infinity

    // Fractions are cut towards zero, so -2.9 gives -2 and not -3. Finite values too large for an
    // int stop at its maximum, while infinity takes the fallback.
    EXPECT_EQ (jsonToInt (at (3), 9), 2);
    EXPECT_EQ (jsonToInt (at (4), 9), -2);
    EXPECT_EQ (jsonToInt (at (10), 9), std::numeric_limits<int>::max());
    EXPECT_EQ (jsonToInt (at (11), 9), std::numeric_limits<int>::max());
    EXPECT_EQ (jsonToInt (at (9), 9), 9);

    EXPECT_EQ (jsonToText (at (0), "d"), "");
    EXPECT_EQ (jsonToText (at (2), "d"), "3");
    EXPECT_EQ (jsonToText (at (3), "d"), "2.9");
    EXPECT_EQ (jsonToText (at (7), "d"), "d");

    // The fallback is true here, so this shows that null itself counts as false.
    EXPECT_FALSE (jsonToBool (at (0), true));
    EXPECT_TRUE (jsonToBool (at (2), false));
    EXPECT_TRUE (jsonToBool (at (6), false));
    EXPECT_TRUE (jsonToBool (at (8), true));
}

TEST (JsonText, FilesAreReplacedThroughATemporaryFile)
{
    auto dir = juce::File::createTempFile ("jsontext");
    dir.createDirectory();
    auto target = dir.getChildFile ("a.json");

    target.replaceWithText ("old");
    auto value = parseOrVoid (R"({"x": [1]})");
    ASSERT_TRUE (replaceFileWithJson (target, value, JsonLayout::multiLine).wasOk());

    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String ("{\r\n  \"x\": [\r\n    1\r\n  ]\r\n}"));
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counting hidden files as well catches a temporary with a dot name, which the count before it
    // would miss.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left behind

    // The parent folders do not exist, so the write has to report failure instead of succeeding
    // quietly.
    auto missing = dir.getChildFile ("no/such/folder/b.json");
    auto failed = replaceFileWithJson (missing, value, JsonLayout::multiLine);
    EXPECT_TRUE (failed.failed());
    EXPECT_FALSE (missing.exists());

    // A new file is moved over the target; the old one is never rewritten.
    EXPECT_TRUE (vexadaw::test::replacesByMovingANewFileIntoPlace (
        target,
        [&] { EXPECT_TRUE (replaceFileWithJson (target, parseOrVoid ("[2]"), JsonLayout::multiLine).wasOk()); }));
    EXPECT_EQ (target.loadFileAsString(), "[\r\n  2\r\n]");

    // A write that fails part-way (a file size limit stands in for a full
    // disk) leaves the previous file whole and no temporary behind, whether
    // the bytes pass through the stream's buffer or not.
    for (const size_t size : { (size_t)4096, (size_t)1 << 20 })
    {
        // Both sizes are above the 512-byte limit, so each write has to fail after it has begun.
        // The target must still hold the text from the replacement before.
        const std::string bytes (size, 'x');
        auto partWay = juce::Result::ok();
        vexadaw::test::withFileSizeLimit (512,
                                          [&] { partWay = replaceFileContent (target, bytes.data(), bytes.size()); });
        EXPECT_TRUE (partWay.failed()) << size;
        EXPECT_EQ (target.loadFileAsString(), "[\r\n  2\r\n]") << size;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << size;
    }
    dir.deleteRecursively();
}

TEST (JsonText, ObjectMembersKeepTheirOrderAndTheLastValueOfARepeatedName)
{
    // The members as the framework's one-by-one setting leaves them: a
    // repeated name keeps its first place and takes its last value. "a\u0000"
    // reads as "a\uFFFD", so the two are one name; an empty name is a name too.
    auto v = parseOrVoid (R"({"b": 1, "a": 2, "": 3, "b": 4, "a\u0000": 5, "c": {"x": 1, "x": [2]}, "": 6,)"
                          R"( "a\ufffd": 7})");
    auto& members = v.getDynamicObject()->getProperties();
    ASSERT_EQ (members.size(), 5);
    const juce::String names[] = { "b", "a", "", "a" + juce::String::charToString (0xfffd), "c" };
    // There is no value for "c", the fifth member, because it is an object; its content is
    // compared as text at the end. The others hold their last setting: "b" went from 1 to 4, the
    // empty name from 3 to 6, and "a" with U+FFFD from 5 to 7.
    const juce::var values[] = { 4, 2, 6, 7 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (members.getName (i).toString(), names[i]) << i;
        if (i < 4)
        {
            EXPECT_EQ (*members.getVarPointerAt (i), values[i]) << i;
        }
    }
    // The same rule holds one level down, even where the repeated name changes type from a number
    // to an array.
    EXPECT_EQ (toJsonText (v["c"], JsonLayout::singleLine), "{\"x\": [2]}");
}

TEST (JsonText, AnObjectOfManyKeysReadsAsSettingThemOneByOneWould)
{
    // Random names (a quarter of them repeated) against an object built with
    // the framework's own member setting.
    std::mt19937 random (7);
    const int count = 20000;
    std::string text = "{";
    juce::NamedValueSet expected;

    for (int i = 0; i < count; ++i)
    {
        // 20000 draws from 15000 possible names force at least 5000 repeats. Each value is the
        // loop index and thus unique, so an outdated value cannot go unnoticed.
        const auto name = "k" + std::to_string (random() % (count * 3 / 4));
        text += (i > 0 ? ", \"" : "\"") + name + "\": " + std::to_string (i);
        expected.set (juce::String (name), i);
    }
    text += "}";

    auto v = parseOrVoid (juce::String (text));
    ASSERT_NE (v.getDynamicObject(), nullptr);
    auto& members = v.getDynamicObject()->getProperties();
    // Equal sizes have to be certain before the loop, which uses one index for both sets.
    ASSERT_EQ (members.size(), expected.size());

    for (int i = 0; i < members.size(); ++i)
    {
        ASSERT_EQ (members.getName (i), expected.getName (i)) << i;
        ASSERT_EQ (*members.getVarPointerAt (i), *expected.getVarPointerAt (i)) << i;
    }

    // An object made in one step behaves like any other: lookups, changes
    // and copies.
    auto* object = v.getDynamicObject();
    EXPECT_EQ (object->getProperty (expected.getName (10)), *expected.getVarPointerAt (10));
    // Generated names all begin with "k", so "new" must add a member. The reference taken earlier
    // still points at the object's own set and shows the growth.
    object->setProperty ("new", 1);
    EXPECT_EQ (members.size(), expected.size() + 1);
    auto copy = object->clone();
    EXPECT_EQ (copy->getProperties().size(), members.size());
}

TEST (JsonText, ObjectsNestedAndSideBySideReadAsTheFrameworkReadsThem)
{
    // The reader keeps its lists of members by nesting level and the
    // identifiers of names it has seen across the whole read: objects inside
    // a member's value while the outer object is half read, siblings after
    // deeper objects, the same names at several levels, new names late in
    // the text. A song-shaped document of those, integers only, against the
    // framework's own reader.
    std::mt19937 random (11);
    const char* const names[] = { "pitch", "start", "length", "velocity", "name", "fx", "b", "a" };
    // A std::function lets the lambda call itself. Calls start at level 2 and nest no deeper than
    // 4, where values are integers only. The two calls inside the array branch may run in either
    // order, so another compiler could build a different text from the same seed; both readers
    // still get the same one.
    std::function<std::string (int)> object = [&] (int level) -> std::string
    {
        std::string text = "{";
        // Zero members is a possible draw, so empty objects turn up among the others.
        const int members = (int)(random() % 6);

        for (int m = 0; m < members; ++m)
        {
            // About one name in nine comes from a pool of 1000 instead of the fixed eight, so
            // unseen names keep appearing late in the text.
            const bool fresh = random() % 9 == 0;
            const auto name = fresh ? "n" + std::to_string (random() % 1000) : std::string (names[random() % 8]);
            text += (m > 0 ? ", \"" : "\"") + name + "\": ";

            if (level < 4 && random() % 3 == 0)
                text += object (level + 1);
            else if (level < 4 && random() % 4 == 0)
                text += "[" + object (level + 1) + ", " + object (level + 1) + ", []]";
            else
                text += std::to_string ((int)(random() % 200) - 100);
        }
        return text + "}";
    };

    std::string text = "{\"tracks\": [";
    for (int t = 0; t < 40; ++t)
    {
        text += (t > 0 ? ", " : "") + std::string ("{\"name\": \"t") + std::to_string (t) + "\", \"notes\": [";
        for (int n = 0; n < 30; ++n)
            text += (n > 0 ? ", " : "") + object (2);
        text += "], \"fx\": " + object (2) + "}";
    }
    text += "]}";

    juce::var ours, theirs;
    ASSERT_TRUE (parseJsonText (juce::String (text), ours).wasOk());
    ASSERT_TRUE (juce::JSON::parse (juce::String (text), theirs).wasOk());
    // Both values go through the same writer, so a difference in the text comes from what the
    // readers built, including member order.
    EXPECT_EQ (toJsonText (ours, JsonLayout::singleLine), toJsonText (theirs, JsonLayout::singleLine));
}
