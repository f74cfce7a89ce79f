// Run-time compilation: source lookup, the per-id cache keyed by modification
// time, failures reported once until the source changes, and instances outliving a replaced
// factory.

#include "FaustTestSupport.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace vexadaw;
namespace pr = vexadaw::probe;

namespace
{
// Writes a file and then sets its access and modification times to the given whole second, so a
// test decides for itself whether a source looks changed. A failed assertion in here only leaves
// this helper; the calling test goes on.
void writeFile (const juce::File& f, const std::string& text, long seconds)
{
    // An output stream does not create missing folders, so the parent has to exist first.
    f.getParentDirectory().createDirectory();
    {
        // The inner scope closes the stream before the time is set. Text flushed afterwards would
        // move the modification time to the present and undo the stamp.
        std::ofstream out (f.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
}

// Sets or clears an environment variable for one scope.
struct ScopedEnv
{
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the tests
    // pass literals. A null value removes the variable. Scopes may nest: each restores what it
    // found, so an inner VEXADAW_ROOT gives way to the outer "unset" again.
    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv (n))
            previous = old, hadValue = true;
        if (value != nullptr)
            ::setenv (n, value, 1);
        else
            ::unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::string previous;
    // Tells a variable that was unset from one that was set to an empty value; the first must be
    // removed again, not set.
    bool hadValue = false;
};

// Changes the working directory of the whole process, against which the lookup's relative
// "instruments/..." paths resolve.
struct ScopedCwd
{
    explicit ScopedCwd (const juce::File& dir)
        : previous (juce::File::getCurrentWorkingDirectory())
    {
        dir.setAsCurrentWorkingDirectory();
    }
    // Runs at the end of the test body, so the process has left the temporary folder before
    // TearDown deletes it.
    ~ScopedCwd() { previous.setAsCurrentWorkingDirectory(); }
    juce::File previous;
};

// Collects what the code under test writes to standard error.
struct StderrCapture
{
    // Redirects descriptor 2 itself to a temporary file, which catches output however it is
    // written. The flush comes first so that text buffered earlier still goes to the old target.
    StderrCapture()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        file = std::tmpfile();
        ::dup2 (::fileno (file), 2);
    }
    // Puts standard error back and returns what was collected. Call it once per capture, since it
    // closes both the saved descriptor and the file.
    std::string finish()
    {
        // Flushed while descriptor 2 still leads to the file; after the switch, pending text would
        // land on the real standard error.
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::string text;
        // The duplicated descriptor shares its offset with the file, which therefore stands at the
        // end of the captured text.
        std::rewind (file);
        char buf[512];
        size_t n;
        while ((n = std::fread (buf, 1, sizeof buf, file)) > 0)
            text.append (buf, n);
        std::fclose (file);
        return text;
    }
    int saved = -1;
    FILE* file = nullptr;
};

// Opens the gate at frame 0, renders 8 frames and returns the fifth sample of the first output.
// The sources measured this way are constant while the gate is open, so 0.25 in the source comes
// back as exactly 0.25.
float firstSample (::dsp& d)
{
    pr::RenderSpec spec;
    spec.frames = 8;
    spec.gate = { { 0, 1.0f } };
    return pr::render (d, spec)[0][4];
}

// Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int countOf (const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find (part); p != std::string::npos; p = text.find (part, p + 1))
        ++n;
    return n;
}

// Provides three separate folders to stand for the project root, the working directory and the
// package folder. Nothing points at them yet; each test sets the variables or the directory it
// needs. The tests use different ids because cached factories outlast a single call.
class JitCompilation : public ::testing::Test
{
protected:
    // Supplies only an unused path; SetUp turns that path into a folder.
    juce::TemporaryFile tempDir;
    juce::File root, work, appDir;

    void SetUp() override
    {
        const auto base = tempDir.getFile();
        base.createDirectory();
        root = base.getChildFile ("root");
        work = base.getChildFile ("work");
        appDir = base.getChildFile ("appdir");
        for (auto& d : { root, work, appDir })
            d.createDirectory();
    }
    void TearDown() override { tempDir.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (JitCompilation, FindsTheFirstReadableSourceInSearchOrder)
{
    // With both variables removed, the working directory is the only one of the three folders in
    // play.
    ScopedCwd cwd (work);
    ScopedEnv noRoot ("VEXADAW_ROOT", nullptr);
    ScopedEnv noApp ("APPDIR", nullptr);

    EXPECT_EQ (findDspFile ("jit_find"), "");
    std::string error;
    EXPECT_EQ (createJitDsp ("jit_find", error), nullptr);
    EXPECT_EQ (error, "no instruments/jit_find.dsp found for JIT");

    writeFile (work.getChildFile ("instruments/jit_find.dsp"), "process = 0;", 1000);
    EXPECT_EQ (findDspFile ("jit_find"), "instruments/jit_find.dsp");
    {
        // While the root lacks the file the search falls through to the working directory; once
        // the root has it, the root wins.
        ScopedEnv r ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8()); // lacks the file
        EXPECT_EQ (findDspFile ("jit_find"), "instruments/jit_find.dsp");
        writeFile (root.getChildFile ("instruments/jit_find.dsp"), "process = 0;", 1000);
        EXPECT_EQ (findDspFile ("jit_find"), root.getFullPathName().toStdString() + "/instruments/jit_find.dsp");
    }
    {
        // This id exists only below the package folder, so the check shows that the folder is
        // searched, not where it ranks.
        ScopedEnv a ("APPDIR", appDir.getFullPathName().toRawUTF8());
        writeFile (appDir.getChildFile ("usr/share/vexadaw-payload/instruments/jit_packaged.dsp"), "process = 0;",
                   1000);
        EXPECT_EQ (findDspFile ("jit_packaged"),
                   appDir.getFullPathName().toStdString() + "/usr/share/vexadaw-payload/instruments/jit_packaged.dsp");
    }
    // An empty id looks for ".dsp".
    writeFile (work.getChildFile ("instruments/.dsp"), "process = 0;", 1000);
    EXPECT_EQ (findDspFile (""), "instruments/.dsp");

    // A folder named like a source is passed over.
    {
        ScopedEnv r ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8());
        // A readability check alone would accept this folder, since folders can be readable too.
        ASSERT_TRUE (root.getChildFile ("instruments/jit_folder.dsp").createDirectory());
        EXPECT_EQ (findDspFile ("jit_folder"), "");
        writeFile (work.getChildFile ("instruments/jit_folder.dsp"), "process = 0;", 1000);
        EXPECT_EQ (findDspFile ("jit_folder"), "instruments/jit_folder.dsp");
    }

    // Ids that would lead out of the instruments folders name no file, even
    // where the file they point at exists.
    writeFile (work.getChildFile ("outside.dsp"), "process = 0;", 1000);
    writeFile (work.getChildFile ("instruments/sub/inner.dsp"), "process = 0;", 1000);
    // Proves that the path leads to a readable file, so the empty result below comes from refusing
    // the id and not from a missing file.
    ASSERT_EQ (::access ("instruments/../outside.dsp", R_OK), 0);
    // The last id is given its length, 14, to keep the embedded zero byte. Cut off at that byte,
    // the path would be "instruments/jit_find.dsp", which exists by now.
    for (const std::string bad : { std::string ("../outside"), std::string ("sub/inner"), std::string ("..\\outside"),
                                   std::string ("jit_find.dsp\0x", 14) })
    {
        SCOPED_TRACE (bad);
        EXPECT_EQ (findDspFile (bad), "");
        std::string message;
        EXPECT_EQ (createJitDsp (bad, message), nullptr);
        EXPECT_EQ (message, "no instruments/" + bad + ".dsp found for JIT");
    }
}

TEST_F (JitCompilation, CachesPerIdUntilTheTimeStampChanges)
{
    ScopedEnv r ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8());
    const auto src = root.getChildFile ("instruments/jit_cache.dsp");
    writeFile (src, "process = button(\"gate\") * 0.25 <: _, _;", 1000);

    std::string error;
    auto a = createJitDsp ("jit_cache", error);
    ASSERT_NE (a, nullptr) << error;
    EXPECT_EQ (a->getNumOutputs(), 2);
    EXPECT_EQ (firstSample (*a), 0.25f);

    // Same time stamp: the cached factory is reused even though the text changed.
    writeFile (src, "process = button(\"gate\") * 0.5 <: _, _;", 1000);
    auto b = createJitDsp ("jit_cache", error);
    ASSERT_NE (b, nullptr);
    // Two calls give two instances, even when they share a factory.
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (firstSample (*b), 0.25f);

    // A new time stamp compiles again; instances of the replaced factory live on.
    writeFile (src, "process = button(\"gate\") * 0.5 <: _, _;", 2000);
    auto c = createJitDsp ("jit_cache", error);
    ASSERT_NE (c, nullptr) << error;
    EXPECT_EQ (firstSample (*c), 0.5f);
    b.reset();
    EXPECT_EQ (firstSample (*a), 0.25f);
    // With b gone, a is the last of the old instances the test holds. Cloning it and then
    // releasing it leaves the clone alone to keep the replaced factory usable.
    auto clone = std::unique_ptr<::dsp> (a->clone());
    a.reset();
    ASSERT_NE (clone, nullptr);
    EXPECT_EQ (firstSample (*clone), 0.25f);

    // The cache is keyed by the id alone: another file for the same id with
    // the same time stamp reuses the cached factory.
    {
        ScopedCwd cwd (work);
        ScopedEnv noRoot ("VEXADAW_ROOT", nullptr);
        writeFile (work.getChildFile ("instruments/jit_cache.dsp"), "process = button(\"gate\") * 0.75 <: _, _;", 2000);
        auto d = createJitDsp ("jit_cache", error);
        ASSERT_NE (d, nullptr) << error;
        // The 0.5 comes from the factory compiled for c; a fresh compilation of this file would
        // give 0.75.
        EXPECT_EQ (firstSample (*d), 0.5f);
    }
}

TEST_F (JitCompilation, BrokenSourceFailsOnceUntilItChanges)
{
    ScopedEnv r ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8());
    // With the switch off, the failure line below must appear regardless.
    ScopedEnv debug ("VEXADAW_FX_DEBUG", nullptr);
    const auto src = root.getChildFile ("instruments/jit_broken.dsp");
    writeFile (src, "process = os.osc(;\n", 1000);

    // The failure is reported once and remembered: no second compilation.
    StderrCapture capture;
    std::string first, second;
    auto a = createJitDsp ("jit_broken", first);
    auto b = createJitDsp ("jit_broken", second);
    const auto err = capture.finish();
    EXPECT_EQ (a, nullptr);
    EXPECT_EQ (b, nullptr);
    EXPECT_FALSE (first.empty());
    EXPECT_EQ (first, second);
    // One line for two calls. The newline count that follows also shows that nothing else was
    // written and that the message itself fits on one line.
    EXPECT_EQ (countOf (err, "[fxdbg] JIT jit_broken FAILED: " + first + "\n"), 1) << err;
    EXPECT_EQ (countOf (err, "\n"), 1) << err;

    // Fixing the file (new time stamp) compiles it.
    writeFile (src, "process = button(\"gate\") <: _, _;", 1001);
    std::string error;
    auto fixed = createJitDsp ("jit_broken", error);
    ASSERT_NE (fixed, nullptr) << error;
    EXPECT_EQ (firstSample (*fixed), 1.0f);

    // A source that failed for want of a library stays failed until it is
    // touched after the library has been added.
    const auto needy = root.getChildFile ("instruments/jit_needs_lib.dsp");
    const std::string needyText = "m = library(\"jit_missing.lib\");\nprocess = button(\"gate\") * m.level <: _, _;";
    writeFile (needy, needyText, 1000);
    StderrCapture again;
    EXPECT_EQ (createJitDsp ("jit_needs_lib", error), nullptr);
    writeFile (root.getChildFile ("instruments/jit_missing.lib"), "level = 0.75;", 1000);
    // The library exists now, but the source still carries stamp 1000, so the remembered failure
    // is returned without a second report.
    EXPECT_EQ (createJitDsp ("jit_needs_lib", error), nullptr);
    EXPECT_EQ (countOf (again.finish(), "[fxdbg] JIT jit_needs_lib FAILED: "), 1);
    // The text is identical; moving the stamp from 1000 to 1001 is enough to compile again and
    // pick up the level of 0.75.
    writeFile (needy, needyText, 1001);
    auto withLib = createJitDsp ("jit_needs_lib", error);
    ASSERT_NE (withLib, nullptr) << error;
    EXPECT_EQ (firstSample (*withLib), 0.75f);
}

TEST_F (JitCompilation, UsesTheBlockLibraryAndReportsUnderTheDebugSwitch)
{
    ScopedEnv r ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8());
    ScopedEnv debug ("VEXADAW_FX_DEBUG", "1");
    writeFile (root.getChildFile ("instruments/jit_blocks.dsp"),
               "vx = library(\"vexa_voice.lib\");\n"
               "process = vx.osc(hslider(\"freq\", 440, 20, 2000, 1)) * vx.ar(0.001, 0.5, button(\"gate\")) <: _, _;\n",
               1000);
    StderrCapture capture;
    std::string error;
    auto d = createJitDsp ("jit_blocks", error);
    auto again = createJitDsp ("jit_blocks", error);
    // Standard error is restored before the assertion below, which may leave the test early.
    const auto err = capture.finish();
    ASSERT_NE (d, nullptr) << error;
    // Under the switch each successful call is reported, including the second one for the
    // unchanged source, hence 2.
    EXPECT_EQ (countOf (err, "[fxdbg] JIT jit_blocks (interpreter, " + root.getFullPathName().toStdString() +
                                 "/instruments/jit_blocks.dsp)\n"),
               2)
        << err;

    auto out = pr::render (*d, pr::note (48000, 4800, 440.0f, 1.0f));
    // The 4800 frames last 0.1 s and hold about 44 cycles of the 440 Hz note.
    EXPECT_NEAR (pr::zeroCrossingPitch (out[0], 48000), 440.0, 1.0);
}

TEST_F (JitCompilation, LibraryPathComesFromTheEnvironmentOnceAtTheFirstCompilation)
{
    // The path is fixed once per process, so this runs in a fresh process
    // (the threadsafe death-test style starts the test program anew).
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto base = tempDir.getFile();
    // Both folders hold a library of the same name, so the rendered level tells which one was
    // used: 0.5 for libA, 0.25 for libB.
    writeFile (base.getChildFile ("libA/jit_lib_value.lib"), "level = 0.5;", 1000);
    writeFile (base.getChildFile ("libB/jit_lib_value.lib"), "level = 0.25;", 1000);
    const std::string source = "m = library(\"jit_lib_value.lib\");\nprocess = button(\"gate\") * m.level <: _, _;";
    writeFile (root.getChildFile ("instruments/jit_libpath_a.dsp"), source, 1000);
    // A second id is needed because the first would be served from the cache and say nothing about
    // the library path.
    writeFile (root.getChildFile ("instruments/jit_libpath_b.dsp"), source, 1000);

    // Reports through its return value, which becomes the exit code of the child process: 1 if the
    // first compilation goes wrong, 2 if the second does. The variables it sets need no restoring,
    // as they end with that process.
    auto run = [&]
    {
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("VEXADAW_FAUST_LIB_PATH", base.getChildFile ("libA").getFullPathName().toRawUTF8(), 1);
        std::string error;
        auto a = createJitDsp ("jit_libpath_a", error);
        if (a == nullptr || firstSample (*a) != 0.5f)
            return 1;
        // A later change of the variable is not seen.
        ::setenv ("VEXADAW_FAUST_LIB_PATH", base.getChildFile ("libB").getFullPathName().toRawUTF8(), 1);
        auto b = createJitDsp ("jit_libpath_b", error);
        if (b == nullptr || firstSample (*b) != 0.5f)
            return 2;
        return 0;
    };
    // The child runs the test from its start, SetUp included, and so has folders of its own. _Exit
    // skips TearDown and the flushing of streams, which is why both are done by hand before it.
    EXPECT_EXIT (
        {
            const int rc = run();
            base.deleteRecursively();
            std::fflush (nullptr);
            std::_Exit (rc);
        },
        ::testing::ExitedWithCode (0), "");
}
