// A serve job cancelled while its song is still loading stops there: the
// load asks the job's cancel check before each of its stages.

#include "console/Render.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{
// Renders one small song four times, with the cancel answered at the first, second or third check
// or not at all, and compares the return code, the printed lines and the output file. The rounds
// share the engine and the song file, while the lines, the check count and the cancelled flag are
// new in each round and reach the renderer through the three hooks.
const char* songText = R"({"bpm": 120, "lengthBars": 2, "tracks": [)"
                       R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},)"
                       R"( "notes": [{"start": 0, "len": 0.5, "pitch": 36}]}]})";
} // namespace

TEST (K4LoadCancel, ACancelDuringTheLoadStopsTheJobBeforeItBuildsOrRenders)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto songFile = folder.getChildFile ("song.json");
    ASSERT_TRUE (songFile.replaceWithText (songText));
    auto engine = vexadaw::console::createStandardEngine ("k4-tests");

    // The cancel arrives before the parse, before the build, during the wait
    // for the samplers, or never.
    for (const int cancelAtCheck : { 1, 2, 3, 0 })
    {
        SCOPED_TRACE (cancelAtCheck);
        const auto out = folder.getChildFile ("out.wav");
        // All rounds use one path, so a leftover file would break the check that a cancelled job
        // leaves none.
        out.deleteFile();
        std::vector<juce::String> lines;
        int checks = 0;
        bool cancelled = false;

        vexadaw::console::RenderJobHooks hooks;
        hooks.out = [&lines] (const juce::String& line) { lines.push_back (line); };
        hooks.cancelRequested = [&]
        {
            // The answer sticks: for 2, the first call counts to 1 and says no, the second says
            // yes, and later calls skip the increment. Counting starts at 1, so 0 never matches.
            cancelled = cancelled || ++checks == cancelAtCheck;
            return cancelled;
        };
        hooks.finishAndCheckCancelled = [&cancelled] { return cancelled; };

        const int code = vexadaw::console::renderEdit (*engine, songFile, out, hooks);
        const bool summarised =
            std::any_of (lines.begin(), lines.end(), [] (auto& l) { return l.startsWith ("[k4] song:"); });

        if (cancelAtCheck == 0)
        {
            EXPECT_EQ (code, 0);
            EXPECT_TRUE (summarised);
            EXPECT_TRUE (out.existsAsFile());
            continue;
        }

        EXPECT_EQ (code, vexadaw::console::renderCancelledCode);
        EXPECT_FALSE (summarised) << "the job went on loading after its cancel";
        // Calling back() on an empty vector is undefined, so the test has to stop here.
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.back(), "[k4] render CANCELLED");
        EXPECT_FALSE (out.exists());
        EXPECT_LE (checks, cancelAtCheck + 1);
    }
    folder.deleteRecursively();
}
