/*
 * Checks that a song survives being written: a text is read, written, read and written again, and
 * the two writes must match exactly. The song files in the test data folder drive most of it, and
 * one test makes sure that together they use a full list of keys, so the others really exercise
 * the format. Short documents with unusual but legal JSON are checked against exact expected text.
 * Last, a seeded generator damages the song files, where a refusal is acceptable but a crash or an
 * unstable second write is not.
 */
#include <core/JsonText.h>
#include <song/SongReader.h>
#include <song/SongWriter.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vexadaw;

namespace
{
// The folder comes from a macro that the build has to define as a path string.
juce::File songData()
{
    return juce::File (VEXADAW_TEST_DATA_DIR).getChildFile ("songs");
}

juce::Array<juce::File> songFiles()
{
    // The false keeps the search to this folder and out of its subfolders.
    auto files = songData().findChildFiles (juce::File::findFiles, false, "*.json");
    // Directory order differs between systems. The damage test draws from one generator across the
    // files, so a fixed order is needed for a file to meet the same damage on the next run.
    files.sort();
    return files;
}

// Walks objects and arrays to any depth and puts the names into one set, so the set tells that a
// key is used but not where.
void collectKeys (const juce::var& value, std::set<juce::String>& keys)
{
    if (auto* object = value.getDynamicObject())
    {
        for (auto& p : object->getProperties())
        {
            keys.insert (p.name.toString());
            collectKeys (p.value, keys);
        }
    }
    else if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            collectKeys (element, keys);
    }
}

// Reads a text, writes it, reads and writes again: the two writes must be the
// same bytes. Returns false when the text is not a song at all.
bool roundTripIsStable (const juce::String& text, const juce::String& label)
{
    // A text refused here is not a failure, which lets the damage test pass in anything and count
    // the outcome.
    Song first;
    if (! parseSongText (text, first))
        return false;

    // The first write is the reference, not the input, because the input may differ in layout or
    // lack values that the reader fills in.
    auto written = songToText (first);
    Song second;
    juce::String error;
    EXPECT_TRUE (parseSongText (written, second, &error)) << label << ": " << error;
    EXPECT_EQ (songToText (second), written) << label;
    // True means that the text was a song, not that the comparison held. A mismatch is recorded by
    // the EXPECT lines above.
    return true;
}
} // namespace

TEST (SongRoundTrip, TestSongsUseEveryKeyOfTheDocumentAndUnknownOnes)
{
    std::set<juce::String> keys;
    for (auto& file : songFiles())
    {
        juce::var json;
        ASSERT_TRUE (parseJsonText (file.loadFileAsString(), json).wasOk()) << file.getFileName();
        collectKeys (json, keys);
    }
    // Kept by hand: a key added to the format needs an entry here and a use in some test song, or
    // the round trip tests will not touch it.
    const char* documentKeys[] = {
        "version",     "bpm",         "key",          "lengthBars", "masterGainDb", "swing",     "grid",
        "amount",      "tempoMap",    "bar",          "curve",      "chords",       "chord",     "modulators",
        "kind",        "target",      "source",       "sync",       "rateHz",       "depth",     "phase",
        "shape",       "attackMs",    "releaseMs",    "bipolar",    "meterMap",     "num",       "den",
        "sections",    "name",        "startBar",     "midiMap",    "cc",           "track",     "param",
        "master",      "type",        "id",           "preset",     "bypass",       "params",    "buses",
        "gainDb",      "fx",          "automation",   "points",     "beat",         "v",         "provenance",
        "_loop",       "scenes",      "tracks",       "pan",        "muted",        "locked",    "color",
        "sends",       "bus",         "notes",        "start",      "len",          "pitch",     "vel",
        "chance",      "audioClips",  "file",         "startBeat",  "lengthBeats",  "offsetSec", "sourceBpm",
        "stretch",     "fadeInBeats", "fadeOutBeats", "fadeCurve",  "crossfade",    "tuning",    "slots",
        "audioFile",   "follow",      "followChance", "groove",     "kit",          "plugin",    "instrument",
        "renderHints", "uiFolded",    "comment",
    };
    // A set holds a name at most once, so the count is 1 for a used key and 0 for an unused one.
    for (auto* key : documentKeys)
        EXPECT_EQ (keys.count (key), 1u) << "no test song uses \"" << key << "\"";
}

TEST (SongRoundTrip, WritingWhatWasReadIsStableAndKeepsUnknownKeys)
{
    auto files = songFiles();
    // Guards against a missing or empty folder, with which the loop below would check nothing and
    // still pass.
    ASSERT_GE (files.size(), 3);

    for (auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        Song song;
        juce::String error;
        ASSERT_TRUE (parseSong (file, song, &error)) << error;
        ASSERT_TRUE (roundTripIsStable (file.loadFileAsString(), file.getFileName()));

        // Unknown keys come back equal in value and order, after the known keys.
        Song back;
        ASSERT_TRUE (parseSongText (songToText (song), back));
        // Compared as text so that order counts along with names and values.
        EXPECT_EQ (toJsonText (back.extras, JsonLayout::singleLine), toJsonText (song.extras, JsonLayout::singleLine));
        // Must be fatal, because the loop below indexes both track lists with one counter.
        ASSERT_EQ (back.tracks.size(), song.tracks.size());
        for (size_t i = 0; i < song.tracks.size(); ++i)
            EXPECT_EQ (toJsonText (back.tracks[i].extras, JsonLayout::singleLine),
                       toJsonText (song.tracks[i].extras, JsonLayout::singleLine));

        // A file the writer produced reads and writes back to the same bytes.
        auto saved = juce::File::createTempFile (".json");
        // Saves the song, reads it from disk and saves it again over the same file, so what is
        // compared at the end has been through the file functions twice.
        ASSERT_TRUE (saveSongFile (song, saved));
        Song fromSaved;
        ASSERT_TRUE (parseSong (saved, fromSaved));
        ASSERT_TRUE (saveSongFile (fromSaved, saved));
        juce::MemoryBlock bytes;
        saved.loadFileAsData (bytes);
        // Also ties the two writers together: the saved file must hold what songToText gives in
        // memory.
        EXPECT_EQ (bytes.toString(), songToText (song));
        saved.deleteFile();
    }
}

TEST (SongRoundTrip, SmallDocumentsAreStableAfterTheFirstWrite)
{
    // Three ways to name a limiter: by id alone, as a faustfx with params but no ceiling, and by
    // type with a different id. The reader fills in missing parts, such as a ceiling of -1 for the
    // first, so the first write can hold more than the input; the second must then add nothing.
    const char* texts[] = {
        R"({"master": [{"id": "master_limiter"}], "tracks": [{}]})",
        R"({"master": [{"type": "faustfx", "id": "master_limiter", "params": {"drive": 2}}], "tracks": [{}]})",
        R"({"master": [{"type": "limiter", "id": "fx_brickwall"}], "tracks": [{}]})",
    };
    for (auto* text : texts)
        EXPECT_TRUE (roundTripIsStable (text, text));
}

TEST (SongRoundTrip, LegalJsonOddities)
{
    // Each document reads; its unknown top-level keys (or the first track's
    // source params) after the first write are as given; the second write
    // equals the first.
    struct Case
    {
        const char* text;
        const char* expected; // single-line text of the extras or params after reading the first write
        // True looks at the first track's source params, false at the song's unknown top-level
        // keys.
        bool params;
    } cases[] = {
        // Digits before a fraction or an exponent are not summed as an integer.
        { R"({"tracks":[{}],"e":22222222222222222220.5})", R"({"e": 2.222222222222222e19})", false },
        { R"({"tracks":[{}],"e":-22222222222222222220e-3})", R"({"e": -2.222222222222222e16})", false },
        // Integers beyond 64 bits read as the double they denote.
        { R"({"tracks":[{}],"seed":18446744073709551616})", R"({"seed": 1.844674407370955e19})", false },
        { R"({"tracks":[{}],"big":-123456789012345678901234567890})", R"({"big": -1.234567890123457e29})", false },
        { R"({"tracks":[{}],"edge":9223372036854775807})", R"({"edge": 9223372036854775807})", false },
        // Lone surrogates become U+FFFD when read, so equal names merge on the
        // first read (the later value wins, as for any repeated name).
        { R"({"tracks":[{}],"\ud800":1,"\ud801":2})", "{\"\xef\xbf\xbd\": 2}", false },
        { R"({"tracks":[{"source":{"kind":"faust","id":"x","params":{"\ud800":1,"\ue000":2}}}]})",
          "{\"\xee\x80\x80\": 2.0, \"\xef\xbf\xbd\": 1.0}", true },
        { R"({"tracks":[{}],"pair\ud83d\ude00":1})", "{\"pair\xf0\x9f\x98\x80\": 1}", false },
        // Extreme doubles come back as the same doubles; what no double holds
        // stays what it was read as.
        { R"({"tracks":[{}],"max":1.7976931348623157e308,"min":2.2250738585072014e-308,"tiny":5e-324,)"
          R"("neg":-1.7976931348623157e308,"far":1e-400})",
          R"({"max": 1.7976931348623157e308, "min": 2.2250738585072014e-308, "tiny": 5.0e-324, )"
          R"("neg": -1.7976931348623157e308, "far": 0.0})",
          false },
        // An escaped NUL reads as U+FFFD in values and names.
        { R"({"tracks":[{}],"a\u0000b":"x\u0000y"})",
          "{\"a\xef\xbf\xbd"
          "b\": \"x\xef\xbf\xbd"
          "y\"}",
          false },
        { R"({"tracks":[{"source":{"kind":"faust","id":"x","params":{"\u0000":1}}}]})", "{\"\xef\xbf\xbd\": 1.0}",
          true },
        // An empty name is a name like any other.
        { R"({"tracks":[{}],"":1})", R"({"": 1})", false },
        { R"({"tracks":[{"source":{"kind":"faust","id":"x","params":{"":0.5,"a":1}}}]})", R"({"": 0.5, "a": 1.0})",
          true },
    };
    for (auto& c : cases)
    {
        // Written out here and not through roundTripIsStable, because a refusal has to fail and
        // the second song is needed for the comparison below.
        Song first;
        juce::String error;
        ASSERT_TRUE (parseSongText (juce::String::fromUTF8 (c.text), first, &error)) << c.text << ": " << error;
        const auto written = songToText (first);
        Song second;
        ASSERT_TRUE (parseSongText (written, second, &error)) << c.text << ": " << error;
        // The order of params is settled by the first write and must hold in the second. In the
        // surrogate case the text gives U+FFFD first and U+E000 second, but the params are written
        // sorted by name, with U+E000 in front.
        EXPECT_EQ (songToText (second), written) << c.text;

        juce::var part;
        if (c.params)
        {
            ASSERT_FALSE (second.tracks.empty());
            juce::var json;
            ASSERT_TRUE (parseJsonText (written, json).wasOk());
            // Params are taken from the written text because the song holds them as floats by
            // name, not as a JSON value. That is also why a 1 given there is expected as 1.0.
            part = json["tracks"][0]["source"]["params"];
        }
        else
        {
            // Unknown keys are kept as JSON values, so an integer stays an integer and their order
            // stays as given.
            part = second.extras;
        }
        EXPECT_EQ (toJsonText (part, JsonLayout::singleLine), juce::String::fromUTF8 (c.expected)) << c.text;
    }
}

// Names concrete values from one file. The stability tests would still pass if the reader lost the
// same thing both times; this one would not.
TEST (SongRoundTrip, FullSongKeepsItsMeaning)
{
    Song song;
    ASSERT_TRUE (parseSong (songData().getChildFile ("full_band.json"), song));
    Song back;
    ASSERT_TRUE (parseSongText (songToText (song), back));

    EXPECT_EQ (back.version, 2);
    EXPECT_EQ (back.bpm, 124.0);
    EXPECT_EQ (back.key, "A minor");
    EXPECT_EQ (back.swingAmount, 0.58);
    EXPECT_EQ (back.chords.size(), 4u);
    EXPECT_EQ (back.modulators.size(), 2u);
    EXPECT_EQ (back.modulators[0].kind, "lfo");
    ASSERT_EQ (back.meterMap.size(), 2u);
    EXPECT_EQ (back.meterMap[1].num, 3);
    EXPECT_EQ (back.tempoMap[2].bpm, 124.0);
    EXPECT_EQ (back.master.size(), 4u);
    // Needs the f suffix: params are floats, and -0.3 as a double is a different number. The same
    // goes for the tone of 0.1 below.
    EXPECT_EQ (back.master[1].params.at ("ceiling"), -0.3f);
    EXPECT_EQ (back.buses.size(), 2u);
    EXPECT_EQ (back.automation[1].points[0].curve, -0.2);
    // The empty name at the end has to survive, since scenes are kept by position.
    EXPECT_EQ (back.scenes, juce::StringArray ({ "Verse", "Chorus", "" }));
    ASSERT_EQ (back.tracks.size(), 2u);
    auto& kick = back.tracks[0];
    EXPECT_EQ (kick.source.params.at ("tone"), 0.1f);
    EXPECT_EQ (kick.fx.size(), 3u);
    EXPECT_EQ (kick.fx[2].id, "comp"); // a built-in processor's id is its kind
    EXPECT_EQ (kick.sends[1].gainDb, -6.0);
    EXPECT_EQ (kick.notes[1].chance, 0.75);
    EXPECT_EQ (kick.slots.size(), 3u);
    // The gap between two slots must be written as well, or the third slot would come back as the
    // second.
    EXPECT_FALSE (kick.slots[1].filled);
    EXPECT_EQ (kick.grooveAmount, 0.6);
    EXPECT_TRUE (back.tracks[1].muted && back.tracks[1].locked);
}

//==============================================================================
namespace
{
// Makes damaged songs from a single generator. The draws form one sequence, so adding, removing or
// reordering a call to below changes the damage that follows it.
struct Mutator
{
    std::mt19937 rng;
    explicit Mutator (unsigned seed)
        : rng (seed)
    {
    }

    // Gives 0 to n - 1, or 0 without using up a draw when n is 0 or less, so an empty range needs
    // no check by the caller.
    int below (int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int> (0, n - 1) (rng); }

    juce::var deepArray (int depth)
    {
        // One scalar sits at the centre, and each turn of the loop wraps the value so far in a new
        // one-element array. A depth of 3 around 1 gives [[[1]]].
        juce::var v (below (2) == 0 ? juce::var (1) : juce::var ("x"));
        for (int i = 0; i < depth; ++i)
            v = juce::Array<juce::var>{ v };
        return v;
    }

    juce::var randomValue()
    {
        // Draws 0 to 13; 13 goes to the default, a number given as text.
        switch (below (14))
        {
            case 0:
                return {};
            case 1:
                return below (2) == 0;
            case 2:
                return below (2000) - 1000;
            case 3:
                // The cast comes before the shift, which would overflow a 32-bit int. Shifts of 32
                // to 61 give values that are too wide for an int but still fit a signed 64-bit
                // one.
                return (juce::int64)1 << (32 + below (30));
            case 4:
                // Dividing by 997 mostly gives fractions with no finite decimal form, so the
                // writer has to choose digits that read back alike.
                return (below (2000000) - 1000000) / 997.0;
            case 5:
                // Finite as a double but far outside the range of a float, which matters when it
                // lands among the params.
                return 1.0e300 * (below (2) == 0 ? 1 : -1);
            case 6:
                // Below the smallest normal double, so it is held with reduced precision.
                return 1.0e-320;
            case 7:
                // Mixes two-byte and four-byte UTF-8 with a quote, a backslash, a tab and a
                // control character, which JSON requires to be escaped.
                return juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x8e\xb9 \"q\" \\ \t\x01");
            case 8:
                // A name the reader gives meaning to as an effect type, so that some damage
                // reaches the effect rules and is not simply ignored.
                return juce::String ("faustfx");
            case 9:
                return juce::Array<juce::var>();
            case 10:
                return juce::var (new juce::DynamicObject());
            case 11:
                // Depths of 400 to 699. Nesting of 600 is already refused by the reader, so some
                // of these songs are turned down for their depth.
                return deepArray (400 + below (300));
            case 12:
                return juce::String ("limiter");
            default:
                return juce::String (below (200));
        }
    }

    // Replaces, removes or adds one node somewhere in the tree.
    void mutateTree (juce::var& node, int depth = 0)
    {
        if (auto* object = node.getDynamicObject())
        {
            auto& props = object->getProperties();
            // Three times in four a member is picked, then replaced one time in three or else
            // descended into. From depth 12 on, the object itself is changed, which bounds the
            // recursion.
            if (props.size() > 0 && below (4) != 0 && depth < 12)
            {
                auto i = below (props.size());
                if (below (3) == 0)
                    props.set (props.getName (i), randomValue());
                else
                    mutateTree (*props.getVarPointerAt (i), depth + 1);
                return;
            }
            // An even choice between removing a member and setting one of k0 to k4. With so few
            // names, a later change may overwrite an earlier addition.
            if (props.size() > 0 && below (2) == 0)
                props.remove (props.getName (below (props.size())));
            else
                props.set ("k" + juce::String (below (5)), randomValue());
            return;
        }
        if (auto* array = node.getArray())
        {
            if (! array->isEmpty() && below (4) != 0 && depth < 12)
            {
                // Same odds as for objects, but an added value goes to the end of the array.
                auto i = below (array->size());
                if (below (3) == 0)
                    array->set (i, randomValue());
                else
                    mutateTree (array->getReference (i), depth + 1);
                return;
            }
            if (! array->isEmpty() && below (2) == 0)
                array->remove (below (array->size()));
            else
                array->add (randomValue());
            return;
        }
        // A scalar has nothing to descend into, so it is replaced outright, possibly by a
        // container.
        node = randomValue();
    }

    std::string mutateBytes (std::string bytes)
    {
        // The length before any change, used to pick positions. The input must not be empty, since
        // the overwriting case writes to a byte at such a position.
        const int n = (int)bytes.size();
        switch (below (6))
        {
            case 0:
                // Always shorter than before: the new length is 0 to n - 1.
                bytes.resize ((size_t)below (n));
                break;
            case 1:
                // Overwrites one to four bytes with any value, which can break a multi-byte
                // character as well as the JSON.
                for (int i = 0, flips = 1 + below (4); i < flips; ++i)
                    bytes[(size_t)below (n)] = (char)below (256);
                break;
            case 2:
            {
                auto at = below (n);
                // Removes up to 39 bytes; near the end std::string stops at the last one.
                bytes.erase ((size_t)at, (size_t)below (40));
                break;
            }
            case 3:
            {
                auto at = below (n);
                // Doubles a stretch of up to 199 bytes in place, a way to get repeated names and
                // members. The piece is a copy, so inserting it into its own source works.
                bytes.insert ((size_t)at, bytes.substr ((size_t)at, (size_t)below (200)));
                break;
            }
            case 4:
            {
                // Fragments that are legal in some places and broken in others. The position is
                // random, so one may land inside a string, a number or a name.
                static const char* tokens[] = { "null",     "1e999",       "-0", "99999999999999999999",
                                                "1e-400",   "\"\\ud800\"", "[]", "{}",
                                                "true",     "\"x\"",       "-",  "1.",
                                                "[[[[[[[[", "\"\\u0000\"" };
                auto at = below (n);
                bytes.insert ((size_t)at, tokens[below ((int)std::size (tokens))]);
                break;
            }
            default:
            {
                auto at = below (n);
                // A run of 500 to 799 opening brackets or braces with nothing to close them.
                bytes.insert ((size_t)at, std::string ((size_t)(500 + below (300)), below (2) == 0 ? '[' : '{'));
                break;
            }
        }
        return bytes;
    }
};
} // namespace

TEST (SongRoundTrip, RandomlyDamagedSongsNeverCrashAndRoundTripWhenRead)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distribution's
    // results may differ in another.
    Mutator mutator (20240611);
    int read = 0, refused = 0;

    for (auto& file : songFiles())
    {
        juce::MemoryBlock raw;
        file.loadFileAsData (raw);
        // Taken as raw bytes, not text, so that the damage can also hit the encoding.
        const std::string bytes ((const char*)raw.getData(), raw.getSize());
        juce::var json;
        // The tree half starts from the undamaged song, so this file has to parse.
        ASSERT_TRUE (parseJsonText (file.loadFileAsString(), json).wasOk());

        for (int i = 0; i < 700; ++i)
        {
            auto damaged = mutator.mutateBytes (bytes);
            // Damaged bytes may no longer be valid UTF-8, so JUCE is left to decide how to decode
            // them.
            auto text = juce::String::createStringFromData (damaged.data(), (int)damaged.size());
            (roundTripIsStable (text, file.getFileName() + " bytes #" + juce::String (i)) ? read : refused)++;
        }
        for (int i = 0; i < 400; ++i)
        {
            // Copying a var shares the object behind it. Without the clone, changes would pile up
            // in the original and later rounds would start from a damaged song.
            auto copy = json.clone();
            for (int m = 0, count = 1 + mutator.below (4); m < count; ++m)
                mutator.mutateTree (copy);
            auto layout = mutator.below (2) == 0 ? JsonLayout::multiLine : JsonLayout::singleLine;
            // One text in three comes from JUCE's own JSON writer, so the reader also meets a
            // style that toJsonText did not produce.
            auto text = mutator.below (3) == 0 ? juce::JSON::toString (copy) : toJsonText (copy, layout);
            (roundTripIsStable (text, file.getFileName() + " tree #" + juce::String (i)) ? read : refused)++;
        }
        // Stops after the first file with a failure, since the rest would mostly add more output.
        if (::testing::Test::HasFailure())
            break;
    }
    // Both paths must have been exercised for the test to mean anything.
    EXPECT_GT (read, 500);
    // A file gives 1100 texts, so three files give 3300. If one of the counts falls too low, the
    // damage has become too harsh or too mild.
    EXPECT_GT (refused, 500);
}
