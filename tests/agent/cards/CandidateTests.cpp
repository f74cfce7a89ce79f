// The candidates file: handled once per change, kept for another song or
// without options, deleted once shown; the chips answer once.
#include "CardsTestSupport.h"
#include "agent/cards/CandidateChips.h"
#include "support/FileTimeStamp.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Drives one poller over a candidates file that the tests write with chosen time stamps. A poll
// answers with a row of chips when the file is new to the poller, names the current song and has
// options; it then deletes the file, and otherwise it returns null. The poller remembers what it
// has handled, so a test that writes again moves the stamp forward. The last test presses the
// chips of the returned row.
struct CandidateRig : ::testing::Test
{
    void SetUp() override
    {
        root = juce::File::createTempFile ("cands");
        root.createDirectory();
        file = root.getChildFile ("candidates.json");
    }
    void TearDown() override { root.deleteRecursively(); }

    void write (const juce::String& json, juce::int64 stampMs)
    {
        file.replaceWithText (json);
        // Set by hand because two writes in quick succession could otherwise carry the same time,
        // and the second would pass for handled.
        file.setLastModificationTime (juce::Time (stampMs));
    }

    juce::File root, file;
    CandidatePoller poller;
    const juce::int64 t0 = juce::Time::getCurrentTime().toMilliseconds() - 60000;
};

// The second option leaves out why and score, so it also tests their defaults, an empty text and
// 0.
const char* const twoOptions =
    R"({"song":"demo","query":"the bass","options":[{"track":"sub","why":"low","score":0.91},{"track":"bass2"}]})";
} // namespace

TEST_F (CandidateRig, HandledOncePerChangeAndKeptForAnotherSong)
{
    write (juce::String (twoOptions).replace ("demo", "other"), t0);
    EXPECT_EQ (poller.poll (file, "demo"), nullptr);
    EXPECT_TRUE (file.existsAsFile());
    // Same time stamp, now the current song: still handled already.
    EXPECT_EQ (poller.poll (file, "other"), nullptr);

    write (twoOptions, t0 + 2000);
    auto row = poller.poll (file, "demo");
    ASSERT_NE (row, nullptr);
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (row->query, "the bass");
    ASSERT_EQ (row->options.size(), 2u);
    EXPECT_EQ (row->options[0].track, "sub");
    EXPECT_DOUBLE_EQ (row->options[0].score, 0.91);
    EXPECT_EQ (row->options[1].why, "");
    EXPECT_DOUBLE_EQ (row->options[1].score, 0.0);
}

TEST_F (CandidateRig, TwoFilesWrittenInOneSecondAreBothShown)
{
    const auto second = test::wholeSecondAgo();
    file.replaceWithText (twoOptions);
    // The stamps at 100 and 600 ms differ but share one whole second; comparing seconds would skip
    // the second file.
    ASSERT_TRUE (test::setFileModifiedMs (file, second + 100));
    ASSERT_NE (poller.poll (file, "demo"), nullptr);

    file.replaceWithText (juce::String (twoOptions).replace ("the bass", "the drums"));
    ASSERT_TRUE (test::setFileModifiedMs (file, second + 600));
    auto row = poller.poll (file, "demo");
    ASSERT_NE (row, nullptr) << "the second file is a new one, though written in the same second";
    EXPECT_EQ (row->query, "the drums");
}

TEST_F (CandidateRig, EmptyOptionsOrBrokenFilesStayOnDisk)
{
    write (R"({"song":"demo","query":"x","options":[]})", t0);
    EXPECT_EQ (poller.poll (file, "demo"), nullptr);
    EXPECT_TRUE (file.existsAsFile());
    // The later stamp makes the poller look again, so null here comes from the broken text and not
    // from the earlier poll.
    write ("{not json", t0 + 2000);
    EXPECT_EQ (poller.poll (file, "demo"), nullptr);
    EXPECT_TRUE (file.existsAsFile());
    file.deleteFile();
    EXPECT_EQ (poller.poll (file, "demo"), nullptr);
}

TEST_F (CandidateRig, OnePickOnlyWithThePrompt)
{
    write (twoOptions, t0);
    auto row = poller.poll (file, "demo");
    ASSERT_NE (row, nullptr);
    row->setBounds (0, 0, 400, 48);
    juce::StringArray prompts;
    row->onPick = [&] (const juce::String& track) { prompts.add (CandidateChips::pickPrompt (track)); };
    CardsTest::paintToImage (*row);
    const auto second = row->options[1].hit.getCentre();
    row->mouseDown (CardsTest::mouseAt (*row, { 399.0f, 5.0f })); // beside the chips
    EXPECT_FALSE (row->picked);
    row->mouseDown (CardsTest::mouseAt (*row, second));
    // A pick is final: pressing another chip afterwards must not add a second prompt.
    row->mouseDown (CardsTest::mouseAt (*row, row->options[0].hit.getCentre()));
    EXPECT_TRUE (row->picked);
    // The dash is written as UTF-8 bytes, so the literal needs CharPointer_UTF8 to be decoded
    // properly.
    EXPECT_EQ (prompts, juce::StringArray (juce::String (
                            juce::CharPointer_UTF8 ("the 'bass2' lane is the one I mean \xe2\x80\x94 continue."))));
}
