// The checked readers of files that other programs write: a whole JSON file,
// a JSON-lines file and a range of a growing file, each against the hostile
// kinds of file (FIFO, /dev/zero link, deep JSON, sparse 2 GB, 50 MB line).

#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::testing;

namespace
{
// A scratch folder that lives as long as the object. The temp member must stay declared first,
// because folder takes its path from it.
struct Folder
{
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile();

    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
};
} // namespace

// Both whole-file readers meet the same file in each case. A bad line costs the JSON-lines reader
// only that line, whereas a file of the wrong kind or size is refused outright.
TEST (OutsideFiles, EveryHostileFileIsRefusedWithItsNameAndReason)
{
    struct Expected
    {
        HostileKind kind;
        const char* jsonWhy;  // readJsonFile with the settings limit
        const char* linesWhy; // readJsonLinesFile with the chat limit; empty: read, the line skipped
    } const cases[] = {
        { HostileKind::fifo, "not a regular file", "not a regular file" },
        { HostileKind::zeroLink, "not a regular file", "not a regular file" },
        { HostileKind::deepJson, "nested deeper than 512 levels", "" },
        { HostileKind::sparse2GB, "larger than 4194304 bytes", "larger than 67108864 bytes" },
        { HostileKind::line50MB, "larger than 4194304 bytes", "" },
    };
    Folder f;
    for (const auto& c : cases)
    {
        const auto file = f.folder.getChildFile (juce::String (hostileKindName (c.kind)) + ".json");
        ASSERT_TRUE (makeHostileFile (file, c.kind, "{\"role\": \"user\", \"text\": \"x\"}\n"))
            << hostileKindName (c.kind);
        // Taken before the reads, so the check at the end of the case sees only what they added to
        // the peak. The allowance of 160 * 1024 KB is 160 MB, which leaves room for a 64 MB file
        // and its parsed form.
        const long peakBefore = peakResidentKb();

        // The reads run under a time limit because a FIFO without a writer can block and /dev/zero
        // never ends. An empty result means they did not finish in time. The lambda copies the
        // file object, so it refers to nothing in this scope.
        const auto read = runWithin<std::pair<juce::String, juce::String>> (
            60000,
            [file]
            {
                juce::var value;
                const auto json = readJsonFile (file, maxSettingsFileBytes, value);
                std::vector<juce::var> values;
                int skipped = 0;
                const auto lines = readJsonLinesFile (file, maxChatFileBytes, values, &skipped);
                // Folds the outcome into one text, either the error or both counts, so a single
                // comparison covers success and refusal.
                const auto linesText =
                    lines.failed() ? lines.getErrorMessage()
                                   : "read " + juce::String ((int)values.size()) + " skipped " + juce::String (skipped);
                return std::make_pair (json.getErrorMessage(), linesText);
            });
        ASSERT_TRUE (read.has_value()) << hostileKindName (c.kind) << ": the read hangs";

        EXPECT_TRUE (read->first.startsWith ("cannot read " + file.getFullPathName() + ": "))
            << hostileKindName (c.kind) << ": " << read->first;
        EXPECT_TRUE (read->first.contains (c.jsonWhy)) << hostileKindName (c.kind) << ": " << read->first;
        if (*c.linesWhy != 0)
            EXPECT_EQ (read->second, "cannot read " + file.getFullPathName() + ": " + c.linesWhy);
        else // the good first line is kept, the hostile one skipped
            EXPECT_EQ (read->second, "read 1 skipped 1") << hostileKindName (c.kind);

        // Reading whole files of at most 64 MB: no read may cost much more.
        EXPECT_LT (peakResidentKb() - peakBefore, 160 * 1024) << hostileKindName (c.kind);
    }
}

TEST (OutsideFiles, JsonLinesSkipOnlyTheBadLines)
{
    Folder f;
    const auto file = f.folder.getChildFile ("chat.jsonl");
    // The wrapper around the filler adds 12 bytes, which puts the line just over the limit
    // although it is valid JSON.
    const std::string longLine = "{\"text\": \"" + std::string ((size_t)maxJsonLineBytes, 'y') + "\"}";
    // Each line tries one thing: a CRLF ending, an empty line, a line of spaces, plain text,
    // nesting of 600 levels, the overlong line, UTF-8 text, and an array with no line feed after
    // it. Three values and three skipped lines must come out.
    const std::string text = "{\"n\": 1}\r\n"
                             "\n"
                             "   \n"
                             "not json\n" +
                             nestedJson (600) + "\n" + longLine + "\n" +
                             "{\"n\": 2, \"s\": \"caf\xc3\xa9\"}\n"
                             "[3]";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    std::vector<juce::var> values;
    // Starts at a value no count can have, so a reader that never sets it would be noticed.
    int skipped = -1;
    ASSERT_TRUE (readJsonLinesFile (file, maxChatFileBytes, values, &skipped).wasOk());
    ASSERT_EQ (values.size(), 3u);
    EXPECT_EQ ((int)values[0]["n"], 1);
    EXPECT_EQ ((int)values[1]["n"], 2);
    EXPECT_EQ (values[1]["s"].toString(), juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_EQ ((int)values[2][0], 3) << "a last line without its line feed counts";
    EXPECT_EQ (skipped, 3) << "not JSON, too deep, too long; blank lines are not counted";

    // The same file over the limit is refused whole.
    EXPECT_TRUE (readJsonLinesFile (file, 100, values, &skipped).getErrorMessage().contains ("larger than 100 bytes"));
    // The vector still held three values from the first read, so a refusal has to empty it.
    EXPECT_TRUE (values.empty());
}

TEST (OutsideFiles, ARangeIsReadFromA64BitOffsetWithoutBlocking)
{
    Folder f;
    // A sparse file past 4 GB with a line at its end: offsets beyond 32 bits.
    const auto big = f.folder.getChildFile ("big.jsonl");
    ASSERT_TRUE (makeHostileFile (big, HostileKind::sparse2GB));
    // The cast comes before the shift because 5 << 30 is 5368709120, too large for a 32-bit int.
    const juce::int64 end = (juce::int64)5 << 30;
    {
        // Opened without truncation, and written at an absolute offset. The five bytes stretch the
        // file to exactly end, and the gap before them stays a hole that takes up no disk space.
        const int fd = ::open (big.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::pwrite (fd, "tail\n", 5, (off_t)(end - 5)), 5);
        ::close (fd);
    }

    juce::MemoryBlock bytes;
    juce::int64 size = 0;
    // Asks for 1 MB where only five bytes remain: a short range is a success, and size reports the
    // whole file rather than the part read.
    ASSERT_TRUE (readRegularFileRange (big, end - 5, 1 << 20, bytes, size).wasOk());
    EXPECT_EQ (size, end);
    EXPECT_EQ (bytes.toString(), "tail\n");

    // The limit holds however much lies behind the offset.
    ASSERT_TRUE (readRegularFileRange (big, 0, 4096, bytes, size).wasOk());
    EXPECT_EQ (bytes.getSize(), 4096u);
    // An offset behind the end is no error either, but the 4096 bytes of the previous read must be
    // gone from the block.
    ASSERT_TRUE (readRegularFileRange (big, end + 10, 4096, bytes, size).wasOk());
    EXPECT_TRUE (bytes.isEmpty()) << "past the end: nothing";

    // The range reader has to refuse these kinds by itself, again under a time limit so that a
    // blocked open shows up as a failure instead of stopping the test run.
    for (auto kind : { HostileKind::fifo, HostileKind::zeroLink })
    {
        const auto file = f.folder.getChildFile (hostileKindName (kind));
        ASSERT_TRUE (makeHostileFile (file, kind));
        const auto message = runWithin<juce::String> (
            20000,
            [file]
            {
                juce::MemoryBlock content;
                juce::int64 fileSize = 0;
                return readRegularFileRange (file, 0, 1 << 20, content, fileSize).getErrorMessage();
            });
        ASSERT_TRUE (message.has_value()) << hostileKindName (kind) << ": the read hangs";
        EXPECT_EQ (*message, "cannot read " + file.getFullPathName() + ": not a regular file");
    }
}
