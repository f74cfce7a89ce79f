#include <core/ProjectRoot.h>
#include <gtest/gtest.h>
#include <cstdlib>

using namespace vexadaw;

namespace
{
struct TempTree
{
    juce::File base = juce::File::createTempFile ("vexaroot");
    TempTree() { base.createDirectory(); }
    ~TempTree() { base.deleteRecursively(); }

    juce::File makeRoot (const juce::String& rel)
    {
        auto dir = base.getChildFile (rel);
        dir.getChildFile ("agent").createDirectory();
        dir.getChildFile ("agent/sidecar.py").replaceWithText ("# marker\n");
        return dir;
    }
    juce::File folder (const juce::String& rel)
    {
        auto dir = base.getChildFile (rel);
        dir.createDirectory();
        return dir;
    }
};

struct ScopedEnv
{
    juce::String name;
    ScopedEnv (const char* n, const juce::String& value)
        : name (n)
    {
        setenv (n, value.toRawUTF8(), 1);
    }
    ~ScopedEnv() { unsetenv (name.toRawUTF8()); }
};
} // namespace

TEST (ProjectRoot, EnvironmentVariableIsReadOnEveryCallAndNeedsNoMarker)
{
    TempTree tree;
    auto a = tree.folder ("a");
    auto b = tree.folder ("b");
    {
        ScopedEnv env ("VEXADAW_ROOT", a.getFullPathName());
        EXPECT_EQ (projectRoot(), a);
        setenv ("VEXADAW_ROOT", b.getFullPathName().toRawUTF8(), 1);
        EXPECT_EQ (projectRoot(), b);
        setenv ("VEXADAW_ROOT", tree.base.getChildFile ("missing").getFullPathName().toRawUTF8(), 1);
        EXPECT_EQ (projectRoot(), tree.base.getChildFile ("missing"));
    }
}

TEST (ProjectRoot, RelativeEnvironmentValueIsTakenFromTheWorkingFolder)
{
    TempTree tree;
    auto previous = juce::File::getCurrentWorkingDirectory();
    tree.base.setAsCurrentWorkingDirectory();
    {
        ScopedEnv env ("VEXADAW_ROOT", "proj");
        EXPECT_EQ (projectRoot(), tree.base.getChildFile ("proj"));
    }
    previous.setAsCurrentWorkingDirectory();
}

TEST (ProjectRoot, SearchOrder)
{
    TempTree tree;
    auto root = tree.makeRoot ("root");
    auto otherRoot = tree.makeRoot ("elsewhere");
    auto deep8 = tree.folder ("root/1/2/3/4/5/6/7");   // 8 folders examined: 7..1, root
    auto deep9 = tree.folder ("root/1/2/3/4/5/6/7/8"); // root would be the 9th
    auto noMarker = tree.folder ("bare");

    // The build-time root wins whenever it holds the marker.
    EXPECT_EQ (findProjectRootFrom (otherRoot, root), otherRoot);
    // An executable directly in the root finds it at the first check.
    EXPECT_EQ (findProjectRootFrom (noMarker, root), root);
    // Eight folders are examined, not nine.
    EXPECT_EQ (findProjectRootFrom (noMarker, deep8), root);
    EXPECT_EQ (findProjectRootFrom (noMarker, deep9), noMarker);
    // Nothing found: the build-time root, marker or not.
    EXPECT_EQ (findProjectRootFrom (noMarker, tree.folder ("x/y")), noMarker);
    // Walking up to the file-system root stops there without a crash.
    EXPECT_EQ (findProjectRootFrom (noMarker, juce::File ("/")), noMarker);
}

// A program run with a private root (VEXADAW_ROOT) renders with the k4 built
// beside it, not with one the root does not hold.
TEST (ProjectRoot, K4SearchOrder)
{
    TempTree tree;
    auto root = tree.makeRoot ("root");
    auto build = tree.folder ("build");
    auto programFolder = tree.folder ("build/vexadaw_artefacts/Release");
    auto besideBuild = build.getChildFile ("k4_artefacts/Release/k4");
    auto inProgramFolder = programFolder.getChildFile ("k4");
    auto inRoot = root.getChildFile ("app/build/k4_artefacts/Release/k4");
    auto named = tree.base.getChildFile ("named-k4");

    EXPECT_EQ (k4ProgramFrom ({}, programFolder, root), juce::File()) << "none anywhere";
    ASSERT_TRUE (inRoot.create().wasOk());
    EXPECT_EQ (k4ProgramFrom ({}, programFolder, root), inRoot);
    ASSERT_TRUE (inProgramFolder.create().wasOk());
    EXPECT_EQ (k4ProgramFrom ({}, programFolder, root), inProgramFolder);
    ASSERT_TRUE (besideBuild.create().wasOk());
    EXPECT_EQ (k4ProgramFrom ({}, programFolder, root), besideBuild);
    // The variable wins, and names nothing when its file is missing.
    EXPECT_EQ (k4ProgramFrom (named.getFullPathName(), programFolder, root), juce::File());
    ASSERT_TRUE (named.create().wasOk());
    EXPECT_EQ (k4ProgramFrom (named.getFullPathName(), programFolder, root), named);
}

TEST (ProjectRoot, PythonPrefersTheProjectVirtualEnvironment)
{
    TempTree tree;
    auto root = tree.makeRoot ("root");
    ScopedEnv env ("VEXADAW_ROOT", root.getFullPathName());

    auto fallback = venvPython();
    EXPECT_TRUE (fallback == "python3" || fallback == "python");

    auto windowsStyle = root.getChildFile (".venv/Scripts/python.exe");
    windowsStyle.create();
    EXPECT_EQ (venvPython(), windowsStyle.getFullPathName());

    auto linuxStyle = root.getChildFile (".venv/bin/python");
    linuxStyle.create();
    EXPECT_EQ (venvPython(), linuxStyle.getFullPathName());
}
