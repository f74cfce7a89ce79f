// k4 serve as outside clients drive it: a child process on real pipes, one
// request line at a time, judged by its replies, log lines and files.

#include "ServeSession.h"
#include "support/ProgramRun.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

using vexadaw::testing::PipedProgram;
using vexadaw::testing::runProgram;

namespace
{
// std::to_string writes six decimals, so song (2) holds "lengthBars": 2.000000. The notes are the
// same for any length; a larger value only adds time to render.
std::string song (double bars)
{
    return R"({"bpm": 120, "lengthBars": )" + std::to_string (bars) +
           R"(, "tracks": [)"
           R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},)"
           R"( "notes": [{"start": 0, "len": 0.5, "pitch": 36}, {"start": 2, "len": 0.5, "pitch": 36}]},)"
           R"({"name": "Lead", "source": {"kind": "faust", "id": "supersaw"}, "sends": [{"bus": "verb"}],)"
           R"( "notes": [{"start": 1, "len": 2, "pitch": 60}]}],)"
           R"( "buses": [{"id": "verb", "fx": [{"id": "fx_comp"}]}]})";
}

// Replies are JSON objects and log lines begin with "[k4] ", so the first character tells them
// apart. An empty line counts as no reply.
bool isReply (const std::string& line)
{
    return ! line.empty() && line[0] == '{';
}

class Serve : public ::testing::Test
{
protected:
    juce::TemporaryFile home{ "k4serve" };
    juce::File folder;

    // The folder is both HOME and the working folder of the child, so the plain file names in
    // requests resolve here.
    void SetUp() override
    {
        folder = home.getFile();
        folder.createDirectory();
        folder.getChildFile ("root").createDirectory();
        folder.getChildFile ("short.json").replaceWithText (song (2));
        // Long enough that a cancel sent after its summary line finds it rendering.
        folder.getChildFile ("long.json").replaceWithText (song (96));
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", folder.getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", "" },
                 { "VEXADAW_ROOT", folder.getChildFile ("root").getFullPathName().toStdString() } };
    }

    // Takes the ready line off the output, so a test reads what follows its own requests. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    std::unique_ptr<PipedProgram> serve()
    {
        auto p = std::make_unique<PipedProgram> (VEXADAW_K4_PROGRAM, std::vector<std::string>{ "serve" }, environment(),
                                                 folder.getFullPathName().toStdString());
        auto first = p->readLine (60.0);
        EXPECT_EQ (first.value_or ("(none)"), "[k4] serve ready (cancellable)");
        return p;
    }

    /** The SHA-256 that `k4 render` reports for the song. */
    std::string renderDigest (const std::string& songName)
    {
        auto r = runProgram (VEXADAW_K4_PROGRAM, { "render", songName, "reference.wav" }, environment(),
                             folder.getFullPathName().toStdString(), 120.0);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        // "render_sha256=" is 14 characters long, so at + 14 is the first of the 64 hex digits.
        // Without that field the result is an empty string, which no file hash equals.
        const auto at = r.out.find ("render_sha256=");
        return at == std::string::npos ? std::string() : r.out.substr (at + 14, 64);
    }

    std::string sha (const char* name) const
    {
        return juce::SHA256 (folder.getChildFile (name)).toHexString().toStdString();
    }

    // Tests compare this as a string, so the field order and the missing spaces are checked too.
    // okReply (7, "d") gives {"ok":1,"id":7,"cancelled":0,"sha":"d"}.
    std::string okReply (long long id, const std::string& digest) const
    {
        return R"({"ok":1,"id":)" + std::to_string (id) + R"(,"cancelled":0,"sha":")" + digest + R"("})";
    }
};
} // namespace

// The whole conversation goes out in one send, quit included, and the output is read to its end
// afterwards. Job replies and other replies are compared as two lists, each in request order; how
// the two kinds interleave is not checked.
TEST_F (Serve, AnswersJobsBadLinesAndIdsInOrder)
{
    const auto digest = renderDigest ("short.json");
    auto k4 = serve();
    // The second line ends in CR LF and must parse like the others. The empty line after d.wav
    // gets no reply. "quit " with a trailing space is bad JSON and no quit: the jobs after it are
    // still answered.
    k4->send (R"({"song": "short.json", "out": "a.wav"})"
              "\n"
              R"({"song": "short.json", "out": "b.wav", "id": 7})"
              "\r\n"
              R"({"song": "short.json", "out": "c.wav"})"
              "\n"
              R"({"song": "short.json", "out": "d.wav", "id": 2.7})"
              "\n\n"
              "plain words\n"
              "42\n"
              "quit \n"
              "\"text\"\n"
              "[1, 2]\n"
              "{}\n"
              R"({"song": "missing.json", "out": "m.wav"})"
              "\n"
              R"({"song": "short.json", "out": "short.json"})"
              "\n"
              R"({"song": "short.json", "out": "e.wav", "id": 1e30})"
              "\n"
              R"({"song": "short.json", "out": "f.wav", "id": -123456789012345678901234567890})"
              "\n"
              R"({"song": "short.json", "out": "g\n{\"ok\":1}.wav"})"
              "\n"
              R"({"cancel": 99999999999999999999})"
              "\n"
              R"({"cancel": -1})"
              "\n"
              "quit\n");

    std::vector<std::string> lines;
    // Reading to the end comes before wait(): a child whose output pipe is full would block on its
    // write and not exit.
    while (auto line = k4->readLine())
        lines.push_back (*line);
    EXPECT_EQ (k4->wait(), 0);

    std::vector<std::string> replies;
    std::copy_if (lines.begin(), lines.end(), std::back_inserter (replies), isReply);
    std::vector<std::string> jobReplies, otherReplies;
    for (const auto& r : replies)
        (r.find ("\"sha\"") != std::string::npos ? jobReplies : otherReplies).push_back (r);

    const std::string bad = R"({"ok":0,"err":"bad json"})";
    // The four bad lines are the plain words, 42, "quit " and "text"; the array and {} are taken
    // as jobs instead. A cancel id too large for 64 bits is clamped, so 99999999999999999999 comes
    // back as 9223372036854775807.
    EXPECT_EQ (otherReplies,
               (std::vector<std::string>{ bad, bad, bad, bad,
                                          R"({"ok":0,"id":9223372036854775807,"cancelled":0,"err":"not active"})",
                                          R"({"ok":0,"id":-1,"cancelled":0,"err":"not active"})" }));

    // Jobs without an id draw from a counter that given ids neither advance nor reserve: a.wav
    // gets 1, c.wav 2, then [1, 2], {}, the missing song and the output onto its own song get 3 to
    // 6, and the last job gets 7 although b.wav used it. An id of 2.7 is cut to 2; 1e30 and the
    // huge negative number are clamped to the ends of the 64-bit range.
    EXPECT_EQ (jobReplies, (std::vector<std::string>{
                               okReply (1, digest), okReply (7, digest), okReply (2, digest), okReply (2, digest),
                               R"({"ok":0,"id":3,"cancelled":0,"sha":""})", R"({"ok":0,"id":4,"cancelled":0,"sha":""})",
                               R"({"ok":0,"id":5,"cancelled":0,"sha":""})", R"({"ok":0,"id":6,"cancelled":0,"sha":""})",
                               okReply (9223372036854775807LL, digest),
                               okReply (std::numeric_limits<long long>::min(), digest), okReply (7, digest) }));
    // This name holds a real line break followed by {"ok":1}. Were it logged raw, the rest of the
    // name would start an output line and be read as a reply.
    EXPECT_EQ (sha ("g\n{\"ok\":1}.wav"), digest);
    for (auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
        EXPECT_EQ (sha (name), digest) << name;

    // Log lines never begin with "{" and are whole lines.
    for (const auto& line : lines)
        if (! isReply (line))
            EXPECT_EQ (line.rfind ("[k4] ", 0), 0u) << line;
    EXPECT_TRUE (folder.getChildFile ("short.json").existsAsFile()) << "an output naming the song is refused";
    EXPECT_NE (k4->standardError().find ("is the song file itself"), std::string::npos) << k4->standardError();
}

// Three ids cannot be read as integers and their jobs are refused, while the string "12" is taken
// as 12. The last job really uses id 0, so a refused job reported under 0 could not be told from
// it.
TEST_F (Serve, AJobWhoseIdIsNoNumberIsRefusedWithItsIdNeverTakenForZero)
{
    const auto digest = renderDigest ("short.json");
    auto k4 = serve();
    k4->send (R"({"song": "short.json", "out": "a.wav", "id": "job-a"})"
              "\n"
              R"({"song": "short.json", "out": "b.wav", "id": {"n": 1}})"
              "\n"
              R"({"song": "short.json", "out": "c.wav", "id": ["x\n{"]})"
              "\n"
              R"({"song": "short.json", "out": "d.wav", "id": "12"})"
              "\n"
              R"({"song": "short.json", "out": "e.wav", "id": 0})"
              "\n"
              "quit\n");
    std::vector<std::string> replies;
    while (auto line = k4->readLine())
        if (isReply (*line))
            replies.push_back (*line);
    EXPECT_EQ (k4->wait(), 0);
    // A refused id is echoed as it was written, inner space included. In ["x\n{"] the \n is the
    // two-character JSON escape and stays one, so the reply remains a single line.
    EXPECT_EQ (replies,
               (std::vector<std::string>{ R"({"ok":0,"id":"job-a","cancelled":0,"err":"id is not an integer"})",
                                          R"({"ok":0,"id":{"n": 1},"cancelled":0,"err":"id is not an integer"})",
                                          R"({"ok":0,"id":["x\n{"],"cancelled":0,"err":"id is not an integer"})",
                                          okReply (12, digest), okReply (0, digest) }));
    for (auto* name : { "a.wav", "b.wav", "c.wav" })
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name << ": a refused job ran";
}

// Output lines serve as the clock: "[k4] song:" tells that a job has started, a reply that it has
// ended. A cancel sent without waiting for such a sign could arrive while a different job is
// running.
TEST_F (Serve, CancelReachesOnlyTheRunningJob)
{
    const auto digest = renderDigest ("short.json");
    auto k4 = serve();
    std::vector<std::string> lines;

    // A queued job is not active: its cancel is refused and it runs later.
    ASSERT_TRUE (folder.getChildFile ("long.wav").replaceWithText ("the previous render"));
    k4->send (R"({"song": "long.json", "out": "long.wav", "id": 50})"
              "\n"
              R"({"song": "short.json", "out": "queued.wav", "id": 51})"
              "\n");
    ASSERT_TRUE (k4->readUntil ("[k4] song:", &lines));
    k4->send (R"({"cancel": 51})"
              "\n");
    EXPECT_EQ (k4->readUntil ("{", &lines).value_or (""), R"({"ok":0,"id":51,"cancelled":0,"err":"not active"})");

    // Cancelling the running job: the CANCELLED line, then its reply, and the
    // previous file as it was.
    // (Once it writes: the new file is there, the old one not replaced yet.)
    const auto writing = [this]
    { return ! folder.findChildFiles (juce::File::findFiles, false, ".long_temp*").isEmpty(); };
    // Looks every 10 ms, at most 6000 times, so it gives up after about a minute. A cancel sent
    // earlier would not show that a half-written file leaves long.wav alone.
    for (int i = 0; i < 6000 && ! writing(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (writing()) << "the long job never started writing";
    k4->send (R"({"cancel": "50"})"
              "\n");
    // A list of its own for what is read after the cancel. readUntil appends the reply as the last
    // element, so size() - 2 is the line directly before it.
    std::vector<std::string> cancelLines;
    EXPECT_EQ (k4->readUntil ("{", &cancelLines).value_or (""), R"({"ok":0,"id":50,"cancelled":1,"sha":""})");
    ASSERT_GE (cancelLines.size(), 2u);
    EXPECT_EQ (cancelLines[cancelLines.size() - 2], "[k4] render CANCELLED");
    EXPECT_EQ (folder.getChildFile ("long.wav").loadFileAsString(), "the previous render");
    EXPECT_EQ (k4->readUntil ("{", &lines).value_or (""), okReply (51, digest));

    // A late cancel of a finished job never touches the job after it.
    k4->send (R"({"song": "short.json", "out": "first.wav", "id": 60})"
              "\n"
              R"({"song": "long.json", "out": "next.wav", "id": 61})"
              "\n");
    EXPECT_EQ (k4->readUntil ("{", &lines).value_or (""), okReply (60, digest));
    // Job 60 has replied already, so the next song line belongs to 61, and both cancels below
    // arrive during that render.
    ASSERT_TRUE (k4->readUntil ("[k4] song:", &lines));
    k4->send (R"({"cancel": 60})"
              "\n"
              R"({"cancel": -1})"
              "\n");
    EXPECT_EQ (k4->readUntil ("{", &lines).value_or (""), R"({"ok":0,"id":60,"cancelled":0,"err":"not active"})");
    EXPECT_EQ (k4->readUntil ("{", &lines).value_or (""), R"({"ok":0,"id":-1,"cancelled":0,"err":"not active"})");
    const auto next = k4->readUntil ("{", &lines).value_or ("");
    EXPECT_EQ (next.rfind (R"({"ok":1,"id":61,"cancelled":0,"sha":")", 0), 0u) << next;
    EXPECT_TRUE (folder.getChildFile ("next.wav").existsAsFile());

    // Closing the input ends the program without a quit. The empty readLine shows that nothing was
    // printed after the last reply.
    k4->closeInput();
    EXPECT_FALSE (k4->readLine().has_value());
    EXPECT_EQ (k4->wait(), 0);
}

TEST_F (Serve, QuitAndEndOfInputDrainTheQueue)
{
    for (const bool viaQuit : { true, false })
    {
        auto k4 = serve();
        k4->send (R"({"song": "short.json", "out": "q1.wav"})"
                  "\n"
                  R"({"song": "short.json", "out": "q2.wav"})"
                  "\n"
                  R"({"song": "short.json", "out": "q3.wav"})"
                  "\n");
        // The extra job travels in the same write as quit, so it may already be in the pipe when
        // quit is read, and it must be ignored all the same.
        if (viaQuit)
            k4->send ("quit\n{\"song\": \"short.json\", \"out\": \"never.wav\"}\n");
        else
            k4->closeInput();

        int replies = 0;
        while (auto line = k4->readLine())
            replies += isReply (*line) ? 1 : 0;
        EXPECT_EQ (replies, 3) << viaQuit;
        EXPECT_EQ (k4->wait(), 0);
        EXPECT_FALSE (folder.getChildFile ("never.wav").exists());
        for (auto* name : { "q1.wav", "q2.wav", "q3.wav" })
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
    }
}

// Apart from the empty lines, a branch that appends a line also bumps the counter for the kind of
// reply it must get. The output is then sorted into the same kinds, bad, not active and job, and
// the totals must agree, so a lost or doubled reply is noticed.
TEST_F (Serve, SurvivesTenThousandHostileLinesAndRendersTheRealJobsExactly)
{
    const auto digest = renderDigest ("short.json");
    std::mt19937 random (20261214);
    std::string input;
    int expectBad = 0, expectNotActive = 0, expectJobs = 0, realJobs = 0;

    // A line feed among the bytes would cut the line in two and upset the expected counts, so it
    // is drawn again.
    const auto randomBytes = [&random] (size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
        {
            char c;
            do
                c = (char)(random() & 0xff);
            while (c == '\n');
            s += c;
        }
        return s;
    };

    for (int i = 0; i < 10000; ++i)
    {
        // Hits i = 250, 750 and so on up to 9750, which makes 20 real jobs with the ids 100000 to
        // 100019.
        if (i % 500 == 250)
        {
            input += R"({"song": "short.json", "out": "real)" + std::to_string (realJobs) + R"(.wav", "id": )" +
                     std::to_string (100000 + realJobs) + "}\n";
            ++realJobs;
            ++expectJobs;
            continue;
        }
        switch (random() % 12)
        {
            case 0: // binary garbage: its first byte can start no JSON value
                input += "#" + randomBytes (1 + random() % 200) + "\n";
                ++expectBad;
                break;
            case 1: // huge numbers
                input += R"({"id": 1e999999, "song": "nothing.json"})"
                         "\n";
                ++expectJobs;
                break;
            case 2:
                input += R"({"cancel": -1e999999})"
                         "\n";
                ++expectNotActive;
                break;
            case 3: // deep nesting, refused or accepted
                // The 20000 open brackets have no closing ones and must be refused. The array 300
                // deep is complete, so like [1, 2] in the first test it parses and is answered as
                // a job that fails.
                if (random() % 2 == 0)
                {
                    input += std::string (20000, '[') + "\n";
                    ++expectBad;
                }
                else
                {
                    input += std::string (300, '[') + std::string (300, ']') + "\n";
                    ++expectJobs;
                }
                break;
            case 4: // unicode paths that do not exist
                input += "{\"song\": \"\xc3\xbc/\xf0\x9f\x8e\xb5.json\", \"out\": \"\xe2\x80\x94.wav\"}\n";
                ++expectJobs;
                break;
            case 5: // not UTF-8, or a NUL inside
                // The length 4 is needed: built from the plain literal, the string would stop at
                // the NUL and leave {}, which is a job and not a bad line.
                input +=
                    (random() % 2 == 0 ? std::string ("{\"song\": \"\xff\xfe\"}") : std::string ("{}\0x", 4)) + "\n";
                ++expectBad;
                break;
            case 6: // truncated JSON
                // The full text is 30 characters long and the cut keeps 1 to 28 of them, so the
                // opening brace stays and is never closed.
                input += std::string (R"({"song": "short.json", "out": )").substr (0, 1 + random() % 28) + "\n";
                ++expectBad;
                break;
            case 7: // empty and CR-only lines: no reply
                input += (random() % 2 == 0 ? "\n" : "\r\n");
                break;
            case 8:
                input += R"({"cancel": )" + std::to_string (-(long long)(random() % 1000) - 2) + "}\n";
                ++expectNotActive;
                break;
            case 9: // wrong types
                // The unreadable id gets the job refused; that reply is neither "bad json" nor
                // "not active", so it is counted among the jobs.
                input += R"({"song": [1, 2], "out": {"x": null}, "id": "abc"})"
                         "\n";
                ++expectJobs;
                break;
            case 10: // a few lines of a megabyte
                // Few multiples of 97 also draw this case, about nine in 10000 lines. A line of 1
                // MiB is still answered as a job, so the cap on line length has to lie above that.
                if (i % 97 == 0)
                {
                    input += R"({"song": ")" + std::string (1 << 20, 'x') + "\"}\n";
                    ++expectJobs;
                }
                else
                {
                    input += "true\n";
                    ++expectBad;
                }
                break;
            default:
                input += "null\n";
                ++expectBad;
                break;
        }
    }

    auto r = runProgram (VEXADAW_K4_PROGRAM, { "serve" }, environment(), folder.getFullPathName().toStdString(), 600.0,
                         &input);
    ASSERT_FALSE (r.timedOut);
    EXPECT_EQ (r.exitCode, 0) << r.err.substr (0, 2000);

    int bad = 0, notActive = 0, jobs = 0, okJobs = 0;
    for (const auto& line : juce::StringArray::fromLines (r.out))
    {
        if (! line.startsWithChar ('{'))
        {
            EXPECT_TRUE (line.isEmpty() || line.startsWith ("[k4] ")) << line;
            continue;
        }
        if (line == R"({"ok":0,"err":"bad json"})")
            ++bad;
        else if (line.contains ("not active"))
            ++notActive;
        else
        {
            ++jobs;
            if (line.startsWith (R"({"ok":1)"))
            {
                ++okJobs;
                EXPECT_TRUE (line.contains (digest)) << line;
            }
        }
    }
    EXPECT_EQ (bad, expectBad);
    EXPECT_EQ (notActive, expectNotActive);
    EXPECT_EQ (jobs, expectJobs);
    EXPECT_EQ (okJobs, realJobs);
    for (int k = 0; k < realJobs; ++k)
        EXPECT_EQ (sha (("real" + std::to_string (k) + ".wav").c_str()), digest) << k;
}

// A request line is capped as it arrives: a 60 MB array is answered as bad
// JSON without ever being held or parsed, and the next job still renders.
TEST_F (Serve, AnOverlongLineIsDroppedAsItArrivesAtNoCostInMemory)
{
    // The array is well-formed to its closing bracket, so its length is what gets it refused: a
    // short array such as [1, 2] is answered as a job.
    std::string array = "[0";
    array.reserve ((size_t)61 << 20);
    while (array.size() < ((size_t)60 << 20))
        array += ",0";
    array += "]\n";

    auto k4 = serve();
    // The peak only rises, so comparing it before and after also catches memory that was taken and
    // given back in between. The margin is 16 MB, well under the 60 MB that holding the line would
    // cost.
    const long peakBefore = k4->peakResidentKb();
    ASSERT_TRUE (k4->send (array));
    EXPECT_EQ (k4->readUntil ("{").value_or ("(none)"), R"({"ok":0,"err":"bad json"})");
    const long peakAfter = k4->peakResidentKb();
    std::cout << "[serve] peak RSS before " << peakBefore << " kB, after a 60 MB line " << peakAfter << " kB\n";
    EXPECT_LT (peakAfter - peakBefore, 16 * 1024);

    ASSERT_TRUE (k4->send (R"({"song": "short.json", "out": "after.wav", "id": 7})"
                           "\n"));
    const auto reply = k4->readUntil ("{").value_or ("(none)");
    EXPECT_EQ (reply.rfind (R"({"ok":1,"id":7,)", 0), 0u) << reply;
    k4->closeInput();
    EXPECT_EQ (k4->wait(), 0);
}

// The jobs carry no id, so the counter numbers them 1 to 200 and the reply order can be checked
// against expectedId. They write the same load.wav in turn and must give the same digest.
TEST_F (Serve, TwoHundredQueuedJobsKeepTheirOrderAndMemoryFlat)
{
    folder.getChildFile ("tiny.json").replaceWithText (song (1));
    auto k4 = serve();
    std::string jobs;
    for (int i = 1; i <= 200; ++i)
        jobs += R"({"song": "tiny.json", "out": "load.wav"})"
                "\n";
    k4->send (jobs);

    long rssAfter20 = 0;
    int expectedId = 1;
    std::string firstSha;
    while (expectedId <= 200)
    {
        auto line = k4->readUntil ("{");
        ASSERT_TRUE (line.has_value()) << "reply " << expectedId << " missing";
        const auto prefix = R"({"ok":1,"id":)" + std::to_string (expectedId) + R"(,"cancelled":0,"sha":")";
        ASSERT_EQ (line->rfind (prefix, 0), 0u) << *line;
        const auto jobSha = line->substr (prefix.size(), 64);
        if (firstSha.empty())
            firstSha = jobSha;
        EXPECT_EQ (jobSha, firstSha) << expectedId;
        // The first 20 jobs are left out of the measure, so memory taken once at the start is not
        // mistaken for a leak.
        if (expectedId == 20)
            rssAfter20 = k4->residentKb();
        ++expectedId;
    }
    // Read while the input is still open: a child that has exited has no VmRSS line, and
    // residentKb() would return 0.
    const long rssAfter200 = k4->residentKb();
    std::cout << "[serve load] RSS after 20 jobs " << rssAfter20 << " kB, after 200 jobs " << rssAfter200 << " kB\n";
    RecordProperty ("rss_kb_after_20", (int)rssAfter20);
    RecordProperty ("rss_kb_after_200", (int)rssAfter200);
    // A leak of even 200 kB a job would show as 36 MB here.
    EXPECT_LT (rssAfter200 - rssAfter20, 32 * 1024);

    k4->closeInput();
    EXPECT_EQ (k4->wait(), 0);
}
