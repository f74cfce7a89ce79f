// The tool jobs' contract without a window: one job of a kind at a time, a
// CANCEL or a deadline stops the job's whole process group and leaves no
// half-written file, and a job that ends by itself is handed over once.
#include "core/CheckedFileOutputStream.h"
#include "window/controllers/ToolJobsController.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace vexadaw;

namespace
{
// Keeps each message in order, so tests can compare the latest one. As later() drops its callback,
// a job's end or deadline is noticed only when a test calls tick().
struct RecordingJobsWindow final : ToolJobsController::Window
{
    juce::StringArray statuses, chat, errors;
    std::vector<ToolJobResult> finished;
    int changes = 0;

    void setStatus (const juce::String& s) override { statuses.add (s); }
    void logToChat (const juce::String& s) override { chat.add (s); }
    void reportError (int, const juce::String& s) override { errors.add (s); }
    void jobsChanged (ToolJobKind) override { ++changes; }
    void jobFinished (const ToolJobResult& r) override { finished.push_back (r); }
    void later (int, std::function<void()>) override {} // the tests look through tick()
};

// Gives each test its own folder and process id file. hangingExport() sets `partial` and `copy`,
// and hungProcesses() relies on them, so the job has to be built before its ids are read.
class ToolJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tooljobs");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override
    {
        folder.deleteRecursively();
        pids.deleteFile();
    }

    /** A job that writes a partial file beside `output`, records its own
        and its child's process ids, and hangs. */
    ToolJobSpec hangingExport()
    {
        ToolJobSpec spec;
        spec.label = "export";
        spec.hungName = "the export";
        spec.stoppedNote = " - nothing written";
        spec.output = folder.getChildFile ("song_master.wav");
        // The controller is not told this name; it has to be the one temporaryFileBeside() derives
        // from the output, or the checks that the partial file is gone would look at the wrong
        // file.
        partial = temporaryFileBeside (spec.output);
        copy = folder.getChildFile ("song_export.json");
        copy.replaceWithText ("{}");
        spec.scratch.add (copy);
        // The shell writes "RI" to the partial file, starts a sleeping child, then records its own
        // id ($$) and the child's ($!). The ids go to a .tmp file that is renamed into place, so a
        // reader waiting for the file never finds it half written. The final wait keeps the shell
        // alive beside its child.
        spec.command = { "/bin/sh", "-c",
                         "printf RI > '" + partial.getFullPathName() + "'; sleep 60 & echo $$ $! > '" +
                             pids.getFullPathName() + ".tmp'; mv '" + pids.getFullPathName() + ".tmp' '" +
                             pids.getFullPathName() + "'; wait" };
        return spec;
    }

    // Looks first and sleeps after, so a condition that already holds costs no delay. The limit
    // counts only the sleeps: 10000 allows 1001 looks, and slow conditions make the real wait
    // longer.
    static bool waitFor (const std::function<bool()>& condition, int limitMs = 10000)
    {
        for (int waited = 0; waited <= limitMs; waited += 10)
        {
            if (condition())
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    /** The hanging job's process ids once it has written them. */
    std::vector<int> hungProcesses()
    {
        // Empty after a timeout, which is why callers check for two ids before going on.
        std::vector<int> ids;
        if (! waitFor ([&] { return pids.existsAsFile() && partial.existsAsFile(); }))
            return ids;
        // The text "123 124" with its line end also gives an empty token, which reads as 0 and is
        // skipped.
        for (const auto& token : juce::StringArray::fromTokens (pids.loadFileAsString(), " \n", ""))
            if (token.getIntValue() > 0)
                ids.push_back (token.getIntValue());
        // Removed so that the next hanging job in the same test is waited for afresh instead of
        // being answered with these old ids.
        pids.deleteFile();
        return ids;
    }

    static bool allGone (const std::vector<int>& ids)
    {
        // Signal 0 delivers nothing and only asks whether the process exists. An empty list passes
        // at once, so the ids must be checked beforehand.
        return waitFor (
            [&]
            {
                for (int id : ids)
                    if (::kill (id, 0) == 0)
                    {
                        // A zombie waiting for its reaper has stopped too.
                        const auto stat = juce::File ("/proc/" + juce::String (id) + "/stat").loadFileAsString();
                        // The state letter follows the command name in parentheses, as in "123
                        // (sh) Z 1". The last ")" is used because the name may contain one itself.
                        // If the process vanishes before the read, the text is empty and the next
                        // look settles it.
                        if (! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"))
                            return false;
                    }
                return true;
            });
    }

    RecordingJobsWindow window;
    juce::File folder, partial, copy;
    // Only a name at this point: the file appears when the job writes it. It lies outside
    // `folder`, so TearDown() deletes it separately.
    juce::File pids = juce::File::createTempFile ("tooljob_pids");
};
} // namespace

TEST_F (ToolJobsTest, CancelStopsTheWholeJobAndLeavesNoHalfWrittenFile)
{
    ToolJobsController jobs (window);
    const auto spec = hangingExport();
    ASSERT_EQ (jobs.start (ToolJobKind::masterExport, spec), ToolJobsController::Start::started);
    EXPECT_TRUE (jobs.isRunning (ToolJobKind::masterExport));
    EXPECT_EQ (jobs.start (ToolJobKind::masterExport, spec), ToolJobsController::Start::busy) << "one at a time";
    // Cancelling before the child and the partial file exist would let the checks below pass
    // without proving anything.
    const auto ids = hungProcesses();
    ASSERT_EQ (ids.size(), 2u);

    // The job counts as stopped as soon as cancel() returns, whereas the processes are given time
    // to disappear.
    jobs.cancel (ToolJobKind::masterExport, "export cancelled - nothing written");
    EXPECT_FALSE (jobs.isRunning (ToolJobKind::masterExport));
    EXPECT_TRUE (allGone (ids)) << "the tool or its child still runs";
    EXPECT_FALSE (partial.exists()) << "the half-written file stayed";
    EXPECT_FALSE (spec.output.exists());
    EXPECT_FALSE (copy.exists()) << "the export copy stayed";
    EXPECT_EQ (window.statuses.strings.getLast(), "export cancelled - nothing written");
    EXPECT_EQ (window.chat.strings.getLast(), "[ui] export cancelled - nothing written");
    EXPECT_EQ (window.changes, 2); // started, stopped
    EXPECT_TRUE (window.finished.empty()) << "a cancelled job was reported as ended";

    // The next start is free; a window going away stops it the same way.
    std::vector<int> more;
    {
        // The end of this block destroys the controller while its job still hangs, so the
        // destructor has to do the stopping and the cleaning up.
        ToolJobsController closing (window);
        ASSERT_EQ (closing.start (ToolJobKind::masterExport, hangingExport()), ToolJobsController::Start::started);
        more = hungProcesses();
        ASSERT_EQ (more.size(), 2u);
    }
    EXPECT_TRUE (allGone (more));
    EXPECT_FALSE (partial.exists());
    EXPECT_FALSE (copy.exists());
}

TEST_F (ToolJobsTest, AJobPastItsDeadlineIsStoppedAndSaid)
{
    ToolJobsController jobs (window);
    jobs.limits.masterCheckMs = 60000;
    ToolJobSpec spec;
    spec.command = { "/bin/sh", "-c", "sleep 60" };
    spec.label = "master check";
    spec.hungName = "master check";
    ASSERT_EQ (jobs.start (ToolJobKind::masterCheck, spec), ToolJobsController::Start::started);
    // Another kind runs beside it.
    ASSERT_EQ (jobs.start (ToolJobKind::masterExport, hangingExport()), ToolJobsController::Start::started);

    // Time is handed to tick() instead of being waited for: one second after `now` is well within
    // 60000 ms but past a limit of 500 ms.
    const auto now = juce::Time::getMillisecondCounter();
    jobs.tick (now + 1000);
    EXPECT_TRUE (jobs.isRunning (ToolJobKind::masterCheck)) << "stopped before its deadline";
    jobs.limits.masterCheckMs = 500; // read at every look
    jobs.tick (now + 1000);
    EXPECT_FALSE (jobs.isRunning (ToolJobKind::masterCheck));
    // Half a second and the simulated second both round to 0.0 min. The status is built from
    // `label` and ends with `stoppedNote`, which is empty here; the error uses `hungName`, as the
    // export's "the export" shows further down.
    EXPECT_EQ (window.statuses.strings.getLast(), "master check stopped: no answer in 0.0 min");
    EXPECT_EQ (window.errors, juce::StringArray ("master check gave no answer in 0.0 min and was stopped"));
    EXPECT_TRUE (jobs.isRunning (ToolJobKind::masterExport)) << "the export's own deadline has not passed";

    jobs.limits.exportMs = 500;
    // Waits until the partial file is there, so that its absence after the stop means it was
    // removed.
    ASSERT_EQ (hungProcesses().size(), 2u);
    jobs.tick (now + 1000);
    EXPECT_FALSE (jobs.isRunning (ToolJobKind::masterExport));
    EXPECT_EQ (window.statuses.strings.getLast(), "export stopped: no answer in 0.0 min - nothing written");
    EXPECT_EQ (window.errors.strings.getLast(), "the export gave no answer in 0.0 min and was stopped");
    EXPECT_FALSE (partial.exists());
    EXPECT_TRUE (window.finished.empty());
}

TEST_F (ToolJobsTest, AJobThatEndsIsHandedOverOnceWithItsScratchGone)
{
    ToolJobsController jobs (window);
    const auto scratch = folder.getChildFile ("work");
    ASSERT_TRUE (scratch.createDirectory());
    scratch.getChildFile ("copy.json").replaceWithText ("{}");
    ToolJobSpec spec;
    // The non-zero exit code is deliberate: such a job is still handed over as finished, with its
    // code and output for the window to judge.
    spec.command = { "/bin/sh", "-c", "echo measured; exit 3" };
    spec.label = "auto-master";
    // A folder with a file in it, so the clean-up has to delete recursively.
    spec.scratch.add (scratch);
    spec.song = folder.getChildFile ("song.json");
    ASSERT_EQ (jobs.start (ToolJobKind::autoMaster, spec), ToolJobsController::Start::started);
    // The end of the process is noticed inside tick(), so the loop has to call it on every look.
    ASSERT_TRUE (waitFor (
        [&]
        {
            jobs.tick();
            return ! jobs.isRunning (ToolJobKind::autoMaster);
        }));
    ASSERT_EQ (window.finished.size(), 1u);
    const auto& r = window.finished[0];
    EXPECT_EQ (r.kind, ToolJobKind::autoMaster);
    EXPECT_EQ (r.exitCode, 3);
    EXPECT_EQ (r.output.trim(), "measured");
    EXPECT_EQ (r.song, spec.song);
    EXPECT_FALSE (scratch.exists()) << "the working copy outlived its job";
    // One more look after the end must find nothing left to hand over.
    jobs.tick();
    EXPECT_EQ (window.finished.size(), 1u) << "handed over twice";
}
