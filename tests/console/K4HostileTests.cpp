// k4 fed what an attacker or a bad day would feed it: songs and project files
// that name FIFOs, devices, huge or deeply nested files and files outside the
// project; outputs that are devices or the song itself; a full disk; signals
// and closed descriptors. Every run is bounded in time and memory; none may
// crash, hang, or write or delete a file outside its output.

#include "support/ProgramRun.h"
#include "support/SmallDisk.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <map>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

using vexadaw::testing::ProgramLimits;
using vexadaw::testing::ProgramResult;
using vexadaw::testing::runProgram;
using vexadaw::testing::SmallDisk;

namespace
{
// A song whose one track plays the given source; extra members go into the
// track and the song.
std::string songWith (const std::string& source, const std::string& trackExtra = {}, const std::string& songExtra = {})
{
    return R"({"bpm": 120, "lengthBars": 1)" + songExtra + R"(, "tracks": [{"name": "T", "source": )" + source +
           R"(, "notes": [{"start": 0, "len": 0.5, "pitch": 60}])" + trackExtra + "}]}";
}

const std::string kick = R"({"kind": "faust", "id": "kick_808"})";

// A capture with one loud note at beat 0, pitch 60.
const std::string captureText =
    R"({"tracks": {"partials": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8, "sp": {"peak": 0.9}}]}})";

std::string nested (int depth)
{
    return std::string ((size_t)depth, '[') + std::string ((size_t)depth, ']');
}

// Every file below a folder with its size and modification time: what a run
// must leave as it was outside its outputs.
std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& f = entry.getFile();
        struct stat info;
        if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
            continue;
        files[f.getRelativePathFrom (folder).toStdString()] =
            std::to_string (info.st_mode) + "/" + std::to_string (info.st_size) + "/" +
            std::to_string (info.st_mtim.tv_sec) + "." + std::to_string (info.st_mtim.tv_nsec);
    }
    return files;
}

// k4's own state: the plug-in guard's files, the preferences folder and the
// listening tap's ears file, which a render writes under the project root's
// agent/ipc (making that folder changes the root folder's own time).
bool isProgramState (const std::string& path)
{
    if (path == "root")
        return true;
    for (const auto* prefix : { "root/app/", ".config", "agent", "root/agent" })
        if (path.rfind (prefix, 0) == 0)
            return true;
    return false;
}

std::string digestIn (const std::string& out)
{
    const auto at = out.find ("render_sha256=");
    return at == std::string::npos ? std::string() : out.substr (at + 14, 64);
}

class Hostile : public ::testing::Test
{
protected:
    juce::TemporaryFile home{ "k4hostile" };
    juce::File folder, root;

    void SetUp() override
    {
        folder = home.getFile();
        root = folder.getChildFile ("root");
        ASSERT_TRUE (root.getChildFile ("kits").createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("outside").createDirectory().wasOk());
        // k4's own state (plug-in guard, caches) lives under these; made now
        // so that the snapshots compare like with like.
        root.getChildFile ("app").createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", folder.getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", "" },
                 { "VEXADAW_ROOT", root.getFullPathName().toStdString() } };
    }

    // Enough address space for the engine and its threads; far less than a
    // file of /dev/zero read whole would take.
    static ProgramLimits limits() { return { (size_t)16 << 30, 0 }; }

    ProgramResult k4 (const std::vector<std::string>& args, const std::string* input = nullptr,
                      ProgramLimits bounds = limits())
    {
        return runProgram (VEXADAW_K4_PROGRAM, args, environment(), folder.getFullPathName().toStdString(), 240.0,
                           input, bounds);
    }

    juce::File write (const juce::String& path, const std::string& text)
    {
        auto f = folder.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (juce::String::fromUTF8 (text.data(), (int)text.size()));
        return f;
    }

    juce::File fifo (const juce::String& path)
    {
        auto f = folder.getChildFile (path);
        f.getParentDirectory().createDirectory();
        EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0) << path;
        return f;
    }

    juce::File link (const juce::String& path, const juce::String& target)
    {
        auto f = folder.getChildFile (path);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (juce::File (target).createSymbolicLink (f, true)) << path;
        return f;
    }

    /** Checks a run: in time, not killed, the exit code, a line on standard
        error, and no file changed outside the outputs. */
    void expectClean (const std::string& label, const ProgramResult& r, int exitCode, const std::string& errPart,
                      const std::map<std::string, std::string>& before, const std::vector<std::string>& outputs)
    {
        EXPECT_FALSE (r.timedOut) << label << ": hung";
        EXPECT_EQ (r.exitCode, exitCode) << label << " (-1: killed by a signal)\n" << r.err;
        EXPECT_NE (r.err.find (errPart), std::string::npos) << label << ": " << r.err;
        auto after = snapshot (folder);
        auto expected = before;
        for (const auto& output : outputs)
        {
            after.erase (output);
            expected.erase (output);
        }
        for (auto* files : { &after, &expected })
            for (auto it = files->begin(); it != files->end();)
                it = isProgramState (it->first) ? files->erase (it) : std::next (it);
        EXPECT_EQ (after, expected) << label << ": a file outside the output was written or deleted";
    }
};
} // namespace

TEST_F (Hostile, SongsAndProjectFilesNeverCrashHangOrReadOutsideTheProject)
{
    // The files the hostile songs name.
    write ("outside/secret.json", captureText);
    write ("root/captures/inside.json", captureText);
    write ("root/captures/deep.json", "{\"tracks\": " + nested (200000) + "}");
    fifo ("root/captures/fifo.json");
    link ("root/captures/zero.json", "/dev/zero");
    link ("root/captures/escape.json", folder.getChildFile ("outside/secret.json").getFullPathName());
    fifo ("root/kits/fifokit/kit.json");
    link ("root/kits/zerokit/kit.json", "/dev/zero");
    write ("root/kits/deepkit/kit.json", "{\"samples\": " + nested (60000) + "}");
    write ("root/kits/fifosample/kit.json", R"({"samples": [{"file": "hit.wav", "note": 36}]})");
    fifo ("root/kits/fifosample/hit.wav");
    fifo ("root/audio/clip.wav");
    fifo ("root/plug.clap");
    fifo ("song-fifo.json");
    link ("song-zero.json", "/dev/zero");

    const auto spectral = [] (const std::string& id) { return R"({"kind": "spectral", "id": ")" + id + "\"}"; };
    const auto sample = [] (const std::string& kit) { return R"({"kind": "sample", "id": ")" + kit + "\"}"; };
    struct Case
    {
        const char* label;
        std::string song; // written to the song file; empty: the file is set up above
        const char* songFile;
        int exitCode;
        const char* errPart;
    } cases[] = {
        { "capture inside", songWith (spectral ("captures/inside.json")), "a.json", 0, "" },
        { "capture missing", songWith (spectral ("captures/none.json")), "b.json", 0, "" },
        { "capture outside, absolute",
          songWith (spectral (folder.getChildFile ("outside/secret.json").getFullPathName().toStdString())), "c.json",
          0, "spectral capture outside the project: " },
        { "capture outside, relative", songWith (spectral ("../outside/secret.json")), "d.json", 0,
          "spectral capture outside the project: ../outside/secret.json" },
        { "capture linked outside", songWith (spectral ("captures/escape.json")), "e.json", 0,
          "spectral capture outside the project: captures/escape.json" },
        { "capture /dev/zero", songWith (spectral ("/dev/zero")), "f.json", 0,
          "spectral capture outside the project: /dev/zero" },
        { "capture linked to /dev/zero", songWith (spectral ("captures/zero.json")), "g.json", 0,
          "spectral capture outside the project: captures/zero.json" },
        { "capture FIFO", songWith (spectral ("captures/fifo.json")), "h.json", 0,
          "spectral capture is not a regular file: captures/fifo.json" },
        { "capture nested 200,000 deep", songWith (spectral ("captures/deep.json")), "i.json", 0,
          "nested deeper than 512 levels" },
        { "kit.json FIFO", songWith (sample ("fifokit")), "j.json", 0, "kit fifokit refused: " },
        { "kit.json linked to /dev/zero", songWith (sample ("zerokit")), "k.json", 0, "kit zerokit refused: " },
        { "kit.json nested 60,000 deep", songWith (sample ("deepkit")), "l.json", 0,
          "kit deepkit refused: kit.json 1:" },
        { "kit sample FIFO", songWith (sample ("fifosample")), "m.json", 0,
          "kit sample is not a regular file: hit.wav" },
        { "clip FIFO", songWith (kick, R"(, "audioClips": [{"file": "audio/clip.wav", "lengthBeats": 4}])"), "n.json",
          0, "not a regular file" },
        { "slot FIFO", songWith (kick, R"(, "slots": [{"audioFile": "audio/clip.wav"}])"), "o.json", 0,
          "slot audio file is not a regular file: audio/clip.wav" },
        { "CLAP FIFO", songWith (kick, R"(, "fx": [{"id": "clap:plug.clap"}])"), "p.json", 0, "not a regular file" },
        { "song is a FIFO", "", "song-fifo.json", 2, "cannot parse" },
        { "song is /dev/zero", "", "song-zero.json", 2, "cannot parse" },
        { "song nested 200,000 deep", nested (200000), "r.json", 2, "cannot parse" },
        { "a billion bars", songWith (kick, "", ", \"lengthBars\": 1e9"), "s.json", 1, "hours" },
        { "a clip 1e12 beats long",
          songWith (kick, R"(, "audioClips": [{"file": "audio/none.wav", "lengthBeats": 1e12}])"), "t.json", 0, "" },
    };

    std::map<std::string, std::string> digests;
    for (const auto& c : cases)
    {
        if (! c.song.empty())
            write (c.songFile, c.song);
        const auto before = snapshot (folder);
        folder.getChildFile ("out.wav").deleteFile();
        auto r = k4 ({ "render", c.songFile, "out.wav" });
        expectClean (c.label, r, c.exitCode, c.errPart, before, { "out.wav" });
        digests[c.label] = digestIn (r.out);
    }

    // A capture outside the project sounds exactly like no capture at all;
    // one inside sounds different (the check can fail).
    EXPECT_NE (digests["capture inside"], digests["capture missing"]);
    for (const auto* refused : { "capture outside, absolute", "capture outside, relative", "capture linked outside",
                                 "capture /dev/zero", "capture FIFO", "capture nested 200,000 deep" })
        EXPECT_EQ (digests[refused], digests["capture missing"]) << refused;

    // The same songs through the other commands that load them.
    for (const auto& c : cases)
    {
        const auto before = snapshot (folder);
        auto stems = k4 ({ "render-stems", c.songFile, "stems" });
        EXPECT_FALSE (stems.timedOut) << c.label;
        EXPECT_TRUE (stems.exitCode >= 0 && stems.exitCode <= 2) << c.label << ": " << stems.exitCode << stems.err;
        folder.getChildFile ("stems").deleteRecursively();

        auto resave = k4 ({ "resave", c.songFile, "resaved.json" });
        EXPECT_FALSE (resave.timedOut) << c.label;
        EXPECT_TRUE (resave.exitCode == 0 || resave.exitCode == 1) << c.label << ": " << resave.exitCode;
        folder.getChildFile ("resaved.json").deleteFile();
        // The listening tap's file may appear with the first render that
        // runs long enough for its thread to write: k4's own state.
        const auto countFiles = [] (const std::map<std::string, std::string>& files) {
            return std::count_if (files.begin(), files.end(),
                                  [] (const auto& f) { return ! isProgramState (f.first); });
        };
        EXPECT_EQ (countFiles (snapshot (folder)), countFiles (before)) << c.label;
    }

    std::string jobs;
    int id = 0;
    for (const auto& c : cases)
        jobs += "{\"song\": \"" + std::string (c.songFile) +
                "\", \"out\": \"served.wav\", \"id\": " + std::to_string (++id) + "}\n";
    auto served = k4 ({ "serve" }, &jobs);
    EXPECT_FALSE (served.timedOut);
    EXPECT_EQ (served.exitCode, 0) << served.err;
    for (int i = 1; i <= id; ++i)
        EXPECT_NE (served.out.find ("\"id\":" + std::to_string (i) + ","), std::string::npos) << "no reply to " << i;
    // Each refusal is a build warning in the server's log as well.
    for (const auto& c : cases)
        if (c.exitCode == 0 && *c.errPart != 0)
            EXPECT_NE (served.err.find (c.errPart), std::string::npos) << c.label;
}

TEST_F (Hostile, OutputsThatAreDevicesFifosOrTheSongAreRefused)
{
    const std::string song = songWith (kick);
    write ("real/song.json", song);
    link ("linked", folder.getChildFile ("real").getFullPathName());
    fifo ("pipe.wav");
    fifo ("pipe.mid");
    // A device node of its own, so that no test ever points k4 at /dev/null.
    const auto device = folder.getChildFile ("null.wav");
    const bool haveDevice = ::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;

    struct Case
    {
        const char* label;
        std::vector<std::string> args;
        int exitCode;
        const char* errPart;
    } cases[] = {
        { "render onto the song through a linked folder",
          { "render", "real/song.json", "linked/song.json" },
          1,
          "is the song file itself" },
        { "render onto a FIFO", { "render", "real/song.json", "pipe.wav" }, 1, "is not a regular file" },
        { "render onto a device", { "render", "real/song.json", "null.wav" }, 1, "is not a regular file" },
        { "MIDI render onto a FIFO", { "render", "real/song.json", "pipe.mid" }, 1, "is not a regular file" },
        { "resave onto a FIFO", { "resave", "real/song.json", "pipe.wav" }, 1, "is not a regular file" },
        { "delta-null onto the song",
          { "delta-null", "real/song.json", "real/song.json", "linked/song.json", "b.wav" },
          1,
          "is a song file" },
    };
    for (const auto& c : cases)
    {
        if (! haveDevice && c.args.back() == "null.wav")
            continue;
        const auto before = snapshot (folder);
        auto r = k4 (c.args);
        expectClean (c.label, r, c.exitCode, c.errPart, before, {});
    }
    EXPECT_EQ (folder.getChildFile ("real/song.json").loadFileAsString().toStdString(), song);
    struct stat info;
    ASSERT_EQ (::lstat (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    if (haveDevice)
    {
        ASSERT_EQ (::lstat (device.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISCHR (info.st_mode));
    }

    // serve refuses the same outputs and stays up for the next job.
    const std::string jobs = R"({"song": "real/song.json", "out": "linked/song.json", "id": 1})"
                             "\n"
                             R"({"song": "real/song.json", "out": "pipe.wav", "id": 2})"
                             "\n"
                             R"({"song": "real/song.json", "out": "fine.wav", "id": 3})"
                             "\n";
    auto served = k4 ({ "serve" }, &jobs);
    EXPECT_NE (served.out.find (R"({"ok":0,"id":1,)"), std::string::npos) << served.out;
    EXPECT_NE (served.out.find (R"({"ok":0,"id":2,)"), std::string::npos) << served.out;
    EXPECT_NE (served.out.find (R"({"ok":1,"id":3,)"), std::string::npos) << served.out;
    EXPECT_EQ (folder.getChildFile ("real/song.json").loadFileAsString().toStdString(), song);
}

TEST_F (Hostile, ARenderThatFillsTheDiskFailsSaysWhyAndKeepsThePreviousFile)
{
    write ("song.json", songWith (kick, "", ", \"lengthBars\": 4"));
    auto reference = k4 ({ "render", "song.json", "reference.wav" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto size = (size_t)folder.getChildFile ("reference.wav").getSize();
    const size_t pages = (size + 4095) / 4096;

    SmallDisk disk (pages + 16);
    ProgramLimits bounds = limits();
    std::string output, reason;
    if (disk.isMounted())
        output = disk.file ("mix.wav"), reason = "(No space left on device)";
    else
    {
        std::cout << "[hostile] " << disk.reason() << "; a file-size limit stands in for the full disk\n";
        bounds.fileSizeBytes = size - 100;
        output = folder.getChildFile ("mix.wav").getFullPathName().toStdString();
        reason = "(File too large)";
    }
    // The outputs of an earlier render, which a failed one must not cost.
    const std::string previous = "the previous render";
    const juce::File mix (output), stem (output + ".stems/00_T.wav");
    ASSERT_TRUE (mix.replaceWithText (previous) && stem.getParentDirectory().createDirectory().wasOk() &&
                 stem.replaceWithText (previous));
    // One page short: the last chunk (or the header's last bytes) fails.
    if (disk.isMounted())
        ASSERT_TRUE (disk.leaveFree ((pages - 1) * 4096));

    for (const auto* command : { "render", "render-stems" })
    {
        const bool stems = std::string (command) == "render-stems";
        const auto target = stems ? output + ".stems" : output;
        auto r = k4 ({ command, "song.json", target }, nullptr, bounds);
        EXPECT_FALSE (r.timedOut) << command;
        EXPECT_EQ (r.exitCode, 1) << command << ": a torn render was reported as written\n" << r.out << r.err;
        EXPECT_EQ (digestIn (r.out), "") << command;
        EXPECT_EQ ((stems ? stem : mix).loadFileAsString().toStdString(), previous) << command;
        if (! stems)
            EXPECT_NE (r.err.find ("render failed " + reason + ", the previous file is kept: " + output),
                       std::string::npos)
                << r.err;
        EXPECT_NE (r.out.find (stems ? " ok=0 bytes=0" : "renderToFile ok=0 bytes=0 "), std::string::npos)
            << command << ": the previous file's size is no render's\n"
            << r.out;
        // No temporary file stays behind.
        for (const auto& f : mix.getParentDirectory().findChildFiles (juce::File::findFiles, true, "*"))
            EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFullPathName();
    }
}

TEST_F (Hostile, ARenderKilledMidWayKeepsThePreviousFileAndTheNextRenderClearsWhatItLeft)
{
    write ("long.json", songWith (R"({"kind": "faust", "id": "supersaw"})", "", ", \"lengthBars\": 2000"));
    write ("song.json", songWith (kick));
    const std::string previous = "the previous render";
    write ("out.wav", previous);

    const std::string script =
        "\"$0\" render long.json out.wav & pid=$!\n"
        "i=0; while [ $i -lt 2400 ] && ! ls -A | grep -q '^\\.out_temp[0-9a-f]*\\.wav$'; do sleep 0.05; i=$((i+1)); "
        "done\n"
        "ls -A | grep -q '^\\.out_temp[0-9a-f]*\\.wav$' || { kill -KILL $pid; exit 3; }\n"
        "kill -KILL $pid; wait $pid; echo \"exit=$?\"\n";
    auto r = runProgram ("/bin/sh", { "-c", script, VEXADAW_K4_PROGRAM }, environment(),
                         folder.getFullPathName().toStdString(), 240.0);
    ASSERT_FALSE (r.timedOut);
    ASSERT_EQ (r.exitCode, 0) << "the render never started: " << r.err;
    EXPECT_NE (r.out.find ("exit=137"), std::string::npos) << r.out;
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString().toStdString(), previous);

    const auto leftovers = [this]
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    };
    EXPECT_EQ (leftovers().size(), 1) << leftovers().joinIntoString (" ") << ": the killed render left its temporary";

    // What the next render must leave alone: a link under a temporary's name
    // (and the file it leads to), and a temporary of another output.
    write ("outside/kept.wav", "outside");
    link (".out_tempdeadbeef.wav", folder.getChildFile ("outside/kept.wav").getFullPathName());
    write (".other_temp12345678.wav", "another output's");
    // What an older version left when it was killed while it set the output aside.
    write (".out.wav.old-0123456789abcdef", "set aside");

    auto next = k4 ({ "render", "song.json", "out.wav" });
    ASSERT_EQ (next.exitCode, 0) << next.err;
    EXPECT_GT (folder.getChildFile ("out.wav").getSize(), 1000);
    EXPECT_EQ (leftovers(), juce::StringArray ({ ".other_temp12345678.wav", ".out_tempdeadbeef.wav" }));
    EXPECT_EQ (folder.getChildFile ("outside/kept.wav").loadFileAsString(), "outside");
}

TEST_F (Hostile, ASignalRemovesTheHalfWrittenRender)
{
    // Long enough to be rendering for a while on any machine.
    write ("long.json", songWith (R"({"kind": "faust", "id": "supersaw"})", "", ", \"lengthBars\": 2000"));
    const std::string script =
        "\"$0\" render long.json long.wav & pid=$!\n"
        "i=0; while [ $i -lt 2400 ] && ! ls -A | grep -q '_temp'; do sleep 0.05; i=$((i+1)); done\n"
        "ls -A | grep -q '_temp' || { kill -KILL $pid; exit 3; }\n"
        "kill -TERM $pid; wait $pid; echo \"exit=$?\"\n";
    auto r = runProgram ("/bin/sh", { "-c", script, VEXADAW_K4_PROGRAM }, environment(),
                         folder.getFullPathName().toStdString(), 240.0);
    ASSERT_FALSE (r.timedOut);
    ASSERT_EQ (r.exitCode, 0) << "the render never started: " << r.err;
    EXPECT_NE (r.out.find ("exit=143"), std::string::npos) << r.out; // ended by SIGTERM, as the signal asks
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFileName() << " left behind";
    EXPECT_FALSE (folder.getChildFile ("long.wav").exists());
}

TEST_F (Hostile, TheListeningTapNeverWritesThroughALinkInTheAgentFolder)
{
    // Long enough for the tap's thread to have written while the song renders.
    write ("song.json", songWith (R"({"kind": "faust", "id": "supersaw"})", "", ", \"lengthBars\": 100"));
    const auto ears = root.getChildFile ("agent/ipc/ears.jsonl");
    const auto target = write ("outside/notes.txt", "not the program's\n");
    const auto original = target.loadFileAsString();
    struct Case
    {
        const char* label;
        std::function<bool()> plant;
    } cases[] = {
        { "a symbolic link", [&] { return target.createSymbolicLink (ears, true); } },
        { "a hard link",
          [&] { return ::link (target.getFullPathName().toRawUTF8(), ears.getFullPathName().toRawUTF8()) == 0; } },
    };
    for (const auto& c : cases)
    {
        ears.getParentDirectory().createDirectory();
        ears.deleteFile();
        ASSERT_TRUE (c.plant()) << c.label;
        auto r = k4 ({ "render", "song.json", "out.wav" });
        EXPECT_EQ (r.exitCode, 0) << c.label << r.err;
        EXPECT_EQ (target.loadFileAsString(), original) << c.label << ": written through";
    }

    // A render's tap writes nothing into the window's listening file, so
    // the window's audio-health figures count only its own device.
    ears.deleteFile();
    auto r = k4 ({ "render", "song.json", "out.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_FALSE (ears.exists()) << ears.loadFileAsString();
}

TEST_F (Hostile, ClosedDescriptorsAndABrokenPipeDoNotStopTheWork)
{
    write ("song.json", songWith (kick));

    // Standard output closed: serve still renders, and ends.
    const std::string closedOut = "printf '%s\\n' '{\"song\": \"song.json\", \"out\": \"served.wav\"}' | "
                                  "\"$0\" serve >&-; echo \"exit=$?\" >&2";
    auto r = runProgram ("/bin/sh", { "-c", closedOut, VEXADAW_K4_PROGRAM }, environment(),
                         folder.getFullPathName().toStdString(), 240.0);
    EXPECT_FALSE (r.timedOut) << "serve hung with standard output closed";
    EXPECT_NE (r.err.find ("exit=0"), std::string::npos) << r.err;
    EXPECT_GT (folder.getChildFile ("served.wav").getSize(), 1000);

    // A reader that went away: the render completes and succeeds.
    const std::string brokenPipe = "{ \"$0\" render song.json piped.wav; echo $? > code; } | true";
    r = runProgram ("/bin/sh", { "-c", brokenPipe, VEXADAW_K4_PROGRAM }, environment(),
                    folder.getFullPathName().toStdString(), 240.0);
    EXPECT_FALSE (r.timedOut);
    EXPECT_EQ (folder.getChildFile ("code").loadFileAsString().trim(), "0");
    EXPECT_GT (folder.getChildFile ("piped.wav").getSize(), 1000);
}

TEST_F (Hostile, ServeAnswersBusyBeyondItsQueueBudget)
{
    // The first job keeps the worker busy for a while: four voices that
    // sound through all 300 bars (a single short note renders in a blink),
    // long enough that the queue fills up behind it on a loaded machine too.
    std::string tracks;
    for (int i = 0; i < 4; ++i)
        tracks += std::string (i > 0 ? ", " : "") + R"({"name": "T)" + std::to_string (i) +
                  R"(", "source": {"kind": "faust", "id": "supersaw"}, "notes": [{"start": 0, "len": 1200, "pitch": )" +
                  std::to_string (48 + 7 * i) + "}]}";
    write ("long.json", R"({"bpm": 120, "lengthBars": 300, "tracks": [)" + tracks + "]}");
    // 40 jobs of 1 MB paths each while the first job renders: far beyond the
    // queue's budget. Every line is answered, none is lost.
    std::string jobs = R"({"song": "long.json", "out": "first.wav", "id": 1})"
                       "\n";
    const std::string longName (1 << 20, 'x');
    for (int i = 0; i < 40; ++i)
        jobs += "{\"song\": \"" + longName + "\", \"out\": \"o.wav\", \"id\": " + std::to_string (i + 2) + "}\n";
    auto r = k4 ({ "serve" }, &jobs);
    EXPECT_FALSE (r.timedOut);
    EXPECT_EQ (r.exitCode, 0);
    int replies = 0, busy = 0;
    for (const auto& line : juce::StringArray::fromLines (juce::String (r.out)))
    {
        replies += line.startsWith ("{") ? 1 : 0;
        busy += line == R"({"ok":0,"err":"busy"})" ? 1 : 0;
    }
    EXPECT_EQ (replies, 41);
    EXPECT_GT (busy, 0);
    EXPECT_NE (r.out.find (R"({"ok":1,"id":1,)"), std::string::npos);
}

TEST_F (Hostile, LongTempoAndMetreMapsLoadInBoundedTime)
{
    // Inserting every point used to sort or rebuild the whole map: minutes
    // for these; a hang bound, not a speed target.
    std::string tempo, metre;
    for (int i = 0; i < 32000; ++i)
        tempo += (i > 0 ? ", " : "") + std::string (R"({"bar": )") + std::to_string (1.0 + i * 0.01) + R"(, "bpm": )" +
                 std::to_string (100 + i % 50) + "}";
    for (int i = 0; i < 8000; ++i)
        metre += (i > 0 ? ", " : "") + std::string (R"({"bar": )") + std::to_string (1 + i) + R"(, "num": )" +
                 std::to_string (3 + i % 2) + R"(, "den": 4})";
    write ("maps.json", songWith (kick, "", ", \"tempoMap\": [" + tempo + "], \"meterMap\": [" + metre + "]"));
    auto r = k4 ({ "list-launcher", "maps.json" });
    EXPECT_FALSE (r.timedOut) << "loading the maps hung";
    EXPECT_EQ (r.exitCode, 0) << r.err;
}
