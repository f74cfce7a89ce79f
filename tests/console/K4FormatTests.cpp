// The pieces of k4's output that need no child process: the launcher lines,
// the serve protocol's line classification, its integers and its replies,
// the file digest.

#include "console/FileDigest.h"
#include "console/Listings.h"
#include "console/Serve.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <limits>

using namespace vexadaw::console;

// Calls the console's formatting, parsing and hashing functions directly and compares their exact
// results. Slot rows become launcher lines, raw input lines become a kind with a cancel id, job
// results become JSON replies, and files become hex digests. The tests share no state, so their
// order does not matter.
TEST (LauncherListing, FollowTextsAndTheClipCount)
{
    const std::vector<LauncherSlotRow> slots{
        { "Drums", true, "Intro", { { "trackNext", 1.0 }, { "globalStop", 0.5 } } },
        { "Drums", false, "", { { "trackNext", 1.0 } } }, // an empty slot prints nothing
        { "Bass", true, "Loop A", {} },
        { "Bass", true, "Loop B", { { followActionTypeName (8), 0.25 }, { followActionTypeName (26), 1.0 / 3.0 } } },
        { "Keys", true, "Big", { { "trackFirst", 1234567.0 } } },
    };
    // Rows keep their order, and the total is 4 for five rows because the empty slot is not
    // counted. Weights have six significant digits: 1/3 prints as 0.333333 and 1234567 as
    // 1.23457e+06.
    const juce::StringArray expected{
        "[launcher] track='Drums' clip='Intro' follow=trackNext w1 | globalStop w0.5",
        "[launcher] track='Bass' clip='Loop A' follow=-",
        "[launcher] track='Bass' clip='Loop B' follow=trackAny w0.25 | otherGroupAny w0.333333",
        "[launcher] track='Keys' clip='Big' follow=trackFirst w1.23457e+06",
        "[launcher] total clips 4",
    };
    EXPECT_EQ (launcherLines (slots), expected);
    EXPECT_EQ (launcherLines ({}), juce::StringArray ("[launcher] total clips 0"));

    EXPECT_EQ (followActionTypeName (0), "none");
    EXPECT_EQ (followActionTypeName (5), "trackNext");
    EXPECT_EQ (followActionTypeName (17), "currentGroupRoundRobin");
    // 26 is the last type with a name, used in the rows above; a number outside 0 to 26 gives an
    // empty string instead of failing.
    EXPECT_EQ (followActionTypeName (27), "");
    EXPECT_EQ (followActionTypeName (-1), "");
}

TEST (ServeProtocol, ClassifiesEveryKindOfLine)
{
    using Kind = ServeLine::Kind;
    struct Case
    {
        // A std::string with an explicit length can carry the NUL byte of the three-byte "{}"
        // case, where a plain C string would end early and look like a valid job.
        std::string line;
        // One trailing carriage return is tolerated, a trailing space is not: "quit\r" quits,
        // "quit " is bad JSON. Bare numbers, strings and null are refused although they are valid
        // JSON, and an object whose cancel member is null is still a job.
        Kind kind;
        // Compared for cancel lines only. Fractions are cut towards zero (2.9 gives 2, -2.9 gives
        // -2), text counts up to its first non-digit ("12abc" gives 12), arrays and "nan" give 0,
        // and values too large for 64 bits stop at the nearest limit.
        juce::int64 cancelId = 0;
    } cases[] = {
        { "", Kind::ignore },
        { "\r", Kind::ignore },
        { "quit", Kind::quit },
        { "quit\r", Kind::quit },
        { "quit ", Kind::badJson },
        { "QUIT", Kind::badJson },
        { " ", Kind::badJson },
        { "plain words", Kind::badJson },
        { "42", Kind::badJson },
        { "\"text\"", Kind::badJson },
        { "null", Kind::badJson },
        { "{\"song\": ", Kind::badJson },
        { std::string ("{}\0", 3), Kind::badJson },
        { "{\"song\": \"\xc0\xaf\"}", Kind::badJson },
        { std::string (600, '[') + std::string (600, ']'), Kind::badJson },
        { "{}", Kind::job },
        { "[1, 2]", Kind::job },
        { "{\"song\": \"a.json\", \"cancel\": null}", Kind::job },
        { "{\"cancel\": 5}", Kind::cancel, 5 },
        { "{\"cancel\": -1}", Kind::cancel, -1 },
        { "{\"cancel\": 2.9}", Kind::cancel, 2 },
        { "{\"cancel\": -2.9}", Kind::cancel, -2 },
        { "{\"cancel\": \"12abc\"}", Kind::cancel, 12 },
        { "{\"cancel\": true}", Kind::cancel, 1 },
        { "{\"cancel\": [3]}", Kind::cancel, 0 },
        { "{\"cancel\": 9223372036854775807}", Kind::cancel, std::numeric_limits<juce::int64>::max() },
        { "{\"cancel\": 1e19}", Kind::cancel, std::numeric_limits<juce::int64>::max() },
        { "{\"cancel\": -1e999999}", Kind::cancel, std::numeric_limits<juce::int64>::min() },
        { "{\"cancel\": \"1e400\"}", Kind::cancel, std::numeric_limits<juce::int64>::max() },
        { "{\"cancel\": \"nan\"}", Kind::cancel, 0 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = classifyServeLine (c.line);
        // Prints at most 40 characters of the line, since the nested case is 1200 brackets long.
        EXPECT_EQ ((int)parsed.kind, (int)c.kind) << c.line.substr (0, 40);
        if (c.kind == Kind::cancel)
            EXPECT_EQ (parsed.cancelId, c.cancelId) << c.line;
    }
    // This is 2^53 + 1, which a double cannot hold; a detour through one would return
    // 9007199254740992.
    EXPECT_EQ (requestInteger (juce::var (9007199254740993LL)), 9007199254740993LL) << "exact beyond 2^53";
}

TEST (ServeProtocol, RepliesHaveTheirFixedForm)
{
    const std::string sha (64, 'a');
    EXPECT_EQ (serveJobReply (0, 3, sha), "{\"ok\":1,\"id\":3,\"cancelled\":0,\"sha\":\"" + sha + "\"}");
    // A digest passed along with a failed result must not reach the reply, so sha stays empty
    // here. Result 4 below is the one reported as cancelled.
    EXPECT_EQ (serveJobReply (1, -7, sha), "{\"ok\":0,\"id\":-7,\"cancelled\":0,\"sha\":\"\"}");
    EXPECT_EQ (serveJobReply (4, 9, {}), "{\"ok\":0,\"id\":9,\"cancelled\":1,\"sha\":\"\"}");
    // The smallest 64-bit value has no positive counterpart, so code that printed a minus sign and
    // then the negated number would overflow.
    EXPECT_EQ (serveNotActiveReply (std::numeric_limits<juce::int64>::min()),
               "{\"ok\":0,\"id\":-9223372036854775808,\"cancelled\":0,\"err\":\"not active\"}");
}

TEST (FileDigest, MatchesTheStandardVectorsAndAnIndependentHashAcrossBufferEdges)
{
    const juce::TemporaryFile temp;
    const auto& file = temp.getFile();

    // FIPS 180-2 test vectors.
    ASSERT_TRUE (file.replaceWithText ("abc", false, false, nullptr));
    EXPECT_EQ (sha256OfFile (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE (file.deleteFile() && file.create());
    // An empty file has a real digest, unlike the unreadable paths at the end, which return an
    // empty string.
    EXPECT_EQ (sha256OfFile (file), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The fixed seed gives the same bytes on every run, so a mismatch can be repeated.
    juce::Random random (11);

    // Exactly 1 MiB, one byte more, seven bytes short of 3 MiB, and 65 bytes, one more than a
    // SHA-256 block. Full and partial last pieces are both covered.
    for (const size_t size : { (size_t)1 << 20, ((size_t)1 << 20) + 1, ((size_t)3 << 20) - 7, (size_t)65 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock bytes (size);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char)random.nextInt (256);

        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        // JUCE hashes the bytes from memory in one go, so a piece lost or repeated while reading
        // the file would show as a difference.
        EXPECT_EQ (sha256OfFile (file), juce::SHA256 (bytes).toHexString());
    }

    EXPECT_EQ (sha256OfFile (file.getSiblingFile ("no such file")), "");
    EXPECT_EQ (sha256OfFile (file.getParentDirectory()), "") << "a folder has no bytes to hash";
}
