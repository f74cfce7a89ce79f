// The stand-in sidecar writes songs in the program's own song-file layout,
// so that a take or a merge differs from the song it came from only where the
// music changed.
#include "AgentFixture.h"

#include "core/JsonText.h"

#include <cstring>

using namespace vexadaw;
using vexadaw::testing::AgentFixture;

namespace
{

// A line end after the last line shows as an extra empty entry: "a\n" gives "a" and "". The
// comparison in the merge test therefore sees such a change as well.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    // The empty third argument turns off quote handling. The lines are full of JSON quotes, and
    // every line break has to split.
    lines.addTokens (file.loadFileAsString(), "\n", {});
    return lines;
}

/** The stand-in as its own process, with requests written by the test. */
struct StandIn
{
    juce::File ipc;
    juce::ChildProcess process;
    // Goes up with each ask(), so no two requests of one process carry the same id.
    int nextId = 1;

    explicit StandIn (const juce::File& root)
        : ipc (root.getChildFile ("agent/ipc"))
    {
        // Flags of 0 leave the output uncaptured, so there is no pipe that could fill up and block
        // the process while the test waits. The check is not a fatal one because a constructor
        // cannot use ASSERT_TRUE.
        EXPECT_TRUE (process.start (
            juce::StringArray{ "python3", root.getChildFile ("agent/sidecar.py").getFullPathName(), "--mock" }, 0));
    }

    // Destroying a juce::ChildProcess does not end the process. The kill here also covers a test
    // that leaves early at a failed ASSERT.
    ~StandIn() { process.kill(); }

    /** Writes a request and waits for an event of the given kind. */
    bool ask (const juce::String& members, const juce::String& awaitedKind)
    {
        const auto events = ipc.getChildFile ("events.jsonl");
        // Taken before the request is written: a quick answer still lies after this mark, while
        // events of earlier requests lie before it and cannot match.
        const auto before = events.loadFileAsString().length();
        // The members go in unescaped, so they must be valid JSON members without a trailing
        // comma. A second call with "type": "accept" sends {"id": 2, "song": "demo", "type":
        // "accept"}.
        const auto request = "{\"id\": " + juce::String (nextId++) + ", \"song\": \"demo\", " + members + "}";
        ipc.getChildFile ("request.json").replaceWithText (request);
        // Only the sleeps are counted, 3000 of 20 ms, so with the file reads the real wait can
        // exceed a minute.
        for (int waited = 0; waited < 60000; waited += 20)
        {
            // A plain text search, so it depends on the event line having one space after the
            // colon. An event that is only partly written is found on a later turn.
            if (events.loadFileAsString().substring (before).contains ("\"kind\": \"" + awaitedKind + "\""))
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }
};

/** Runs the stand-in's song writer on a JSON file and returns its bytes. */
juce::MemoryBlock standInText (const juce::File& root, const juce::File& input)
{
    const auto output = input.getSiblingFile ("written.json");
    // With -c, sys.argv[0] is "-c" itself, so the agent folder, input and output are arguments 1
    // to 3. The output is opened in binary mode to keep Python from translating line ends, which
    // would spoil a byte comparison.
    const juce::String code = "import json, sys\n"
                              "sys.path.insert(0, sys.argv[1])\n"
                              "import sidecar\n"
                              "with open(sys.argv[2], encoding='utf-8') as f:\n"
                              "    doc = json.load(f)\n"
                              "with open(sys.argv[3], 'wb') as f:\n"
                              "    f.write(sidecar.song_text(doc).encode('utf-8'))\n";
    juce::ChildProcess python;
    EXPECT_TRUE (python.start (juce::StringArray{ "python3", "-c", code, root.getChildFile ("agent").getFullPathName(),
                                                  input.getFullPathName(), output.getFullPathName() }));
    // Read to the end before waiting: a child blocked on a full pipe would never finish. The text
    // includes stderr, so a Python traceback appears in the failure message below.
    const auto errors = python.readAllProcessOutput();
    EXPECT_TRUE (python.waitForProcessToFinish (60000));
    EXPECT_EQ (python.getExitCode(), 0u) << errors;
    juce::MemoryBlock bytes;
    output.loadFileAsData (bytes);
    return bytes;
}

// Members keep the order given here, which matters because the tests compare text. The var shares
// ownership of the new object, so nobody deletes it by hand.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

} // namespace

class SidecarLayout : public AgentFixture
{
};

// What the program writes, the stand-in writes again byte for byte: doubles
// at the edges of every notation, random bit patterns, escapes, nesting.
TEST_F (SidecarLayout, TheStandInWritesEveryValueAsTheProgramDoes)
{
    juce::Array<juce::var> doubles;
    for (double d : { 0.0,
                      -0.0,
                      1.0,
                      -6.0,
                      0.1,
                      0.1 + 0.2,
                      1.0 / 3.0,
                      2.0 / 3.0,
                      1.0e-5,
                      1.0000000000000002e-5,
                      9.999999999999999e-6,
                      1.5e-5,
                      0.00001234,
                      999999.0,
                      999999.5,
                      999999.9999999999,
                      1.0e6,
                      1.0e7,
                      -3.7e-27,
                      1.2345678901e10,
                      123456.7890123456789,
                      0.30000000000000004,
                      5e-324,
                      2.2250738585072014e-308,
                      1.7976931348623157e308,
                      1.0e21,
                      1.0e22,
                      12345678.9,
                      0.000123456789,
                      120.0,
                      119.96,
                      0.8,
                      0.05,
                      1.0e-4,
                      7.0e-5 })
        doubles.add (d);
    doubles.add (std::numeric_limits<double>::quiet_NaN());
    doubles.add (std::numeric_limits<double>::infinity());
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random (78);
    // Each turn adds two values. Random bits reach all exponents, and about 1 pattern in 2048 is a
    // NaN or an infinity. The second value is at most 0.5 * 10^7 in size, as the range for the
    // exponent excludes its end, 8.
    for (int i = 0; i < 4000; ++i)
    {
        const auto bits = (juce::uint64)random.nextInt64();
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        doubles.add (d);
        // Values of the sizes songs hold, with many decimals.
        doubles.add ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt ({ -7, 8 })));
    }

    // 1 << 40 does not fit 32 bits, and -9007199254740993 is -(2^53 + 1), which a double cannot
    // hold: a writer that went through double would end it in 2.
    juce::Array<juce::var> ints{
        0, -1, 36, 2147483647, juce::var ((juce::int64)1 << 40), juce::var ((juce::int64)-9007199254740993)
    };
    // CharPointer_UTF8 is needed because the literal holds bytes beyond ASCII. It mixes control
    // characters with characters of two, three and four UTF-8 bytes.
    const juce::String text = juce::CharPointer_UTF8 ("quote \" backslash \\ tab \t line \n cr \r bell \x07 unit "
                                                      "\x1f del \x7f \xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x8e\xb5 "
                                                      "\xe2\x80\xa8 end");
    auto doc = object ({ { "version", 1 },
                         { "name \"with\" \\ escapes\n", text },
                         { "doubles", doubles },
                         { "ints", ints },
                         { "flags", juce::Array<juce::var>{ true, false, juce::var() } },
                         { "empty", juce::Array<juce::var>() },
                         { "nothing", object ({}) },
                         { "nested", juce::Array<juce::var>{ juce::Array<juce::var>{ juce::Array<juce::var>{ 1.5 } },
                                                             object ({ { "a", object ({ { "b", "c" } }) } }) } } });

    const auto written = toJsonText (doc, JsonLayout::multiLine);
    const auto input = root.getChildFile ("input.json");
    ASSERT_TRUE (input.replaceWithText (written));
    const auto again = standInText (root, input);
    // The length is in bytes, without the terminating null; a count of characters would cut the
    // text short at its multi-byte characters.
    const juce::MemoryBlock expected (written.toRawUTF8(), written.getNumBytesAsUTF8());
    EXPECT_TRUE (again == expected) << "first difference near: " << again.toString().substring (0, 200)
                                    << "\n-- expected --\n"
                                    << written.substring (0, 200);
    // The document has thousands of lines, so only the first differing one is reported. If one
    // text is merely the start of the other, no line differs and the check above is the only
    // failure.
    if (again != expected)
    {
        juce::StringArray a, b;
        a.addTokens (again.toString(), "\n", {});
        b.addTokens (written, "\n", {});
        for (int i = 0; i < std::min (a.size(), b.size()); ++i)
            if (a[i] != b[i])
            {
                ADD_FAILURE() << "line " << i << ": stand-in " << a[i] << " - program " << b[i];
                break;
            }
    }
}

// A mock take adds one note; its merge changes the song file by that note's
// lines alone.
TEST_F (SidecarLayout, TheStandInsMergeOfAOneNoteTakeChangesOnlyThatNotesLines)
{
    auto note = [] (double start, int pitch, double vel) {
        return object ({ { "start", start }, { "len", 0.25 }, { "pitch", pitch }, { "vel", vel } });
    };
    // Values such as 0.1 + 0.2, 1.0e-7 and the quoted name are easily written in another form. If
    // the merge restyled one, its line would count as changed.
    auto song = object (
        { { "version", 1 },
          { "bpm", 119.96 },
          { "lengthBars", 4.0 },
          { "key", "C minor" },
          { "tracks",
            juce::Array<juce::var>{
                object ({ { "name", "Lead \"one\"" },
                          { "notes", juce::Array<juce::var>{ note (0.0, 60, 0.1 + 0.2), note (1.0 / 3.0, 62, 0.8) } },
                          { "gainDb", -2.0000000000000004 },
                          { "params", object ({ { "cutoff", 1234567.0 }, { "q", 1.0e-7 } }) } }),
                object ({ { "name", "Pad" }, { "notes", juce::Array<juce::var>() } }) } } });
    const auto songFile = root.getChildFile ("songs/demo.json");
    ASSERT_TRUE (songFile.replaceWithText (toJsonText (song, JsonLayout::multiLine)));
    const auto before = linesOf (songFile);

    StandIn standIn (root);
    ASSERT_TRUE (standIn.ask ("\"type\": \"prompt\", \"text\": \"one more note\"", "proposal"));
    // Sent only after the proposal has arrived, since it is that take which gets merged. The song
    // is read again once "accepted" has been seen.
    ASSERT_TRUE (standIn.ask ("\"type\": \"accept\"", "accepted"));
    const auto after = linesOf (songFile);

    int prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    // The suffix may not reach into the prefix. The old last note and the new one both end with
    // "vel": 0.8, so without the limit that line would be counted twice and removed would come out
    // as -1.
    int suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const auto removed = before.size() - prefix - suffix;
    juce::StringArray added;
    for (int i = prefix; i < after.size() - suffix; ++i)
        added.add (after[i].trim());

    EXPECT_EQ (removed, 0) << songFile.loadFileAsString();
    // The new note comes last in the list. The prefix ends after the old note's "vel" line, and
    // the old closing brace is matched with the new note's. What remains starts with the "}," that
    // now closes the old note and has no brace at its end.
    EXPECT_EQ (added,
               juce::StringArray ({ "},", "{", "\"start\": 0.0,", "\"len\": 0.5,", "\"pitch\": 60,", "\"vel\": 0.8" }))
        << added.joinIntoString ("\n");
    EXPECT_FALSE (songFile.loadFileAsString().endsWith ("\n")) << "no line end after the last line";
}
