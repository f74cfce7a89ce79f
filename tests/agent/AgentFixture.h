#pragma once

#include "RecordingEventHost.h"
#include "../support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vexadaw::testing
{

/** A private project root per test: agent/sidecar.py (the repository's
    stand-in unless a test writes its own), songs/, and VEXADAW_ROOT,
    VEXADAW_IPC and HOME pointing into it, restored afterwards. */
class AgentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("agentroot");
        ASSERT_TRUE (root.createDirectory());
        root.getChildFile ("agent").createDirectory();
        root.getChildFile ("songs").createDirectory();
        home = root.getChildFile ("home");
        home.createDirectory();
        ipc = root.getChildFile ("agent/ipc");
        ipc.createDirectory();
        ASSERT_TRUE (
            juce::File (VEXADAW_SOURCE_ROOT "/agent/sidecar.py").copyFileTo (root.getChildFile ("agent/sidecar.py")));
        setEnv ("VEXADAW_ROOT", root.getFullPathName());
        setEnv ("VEXADAW_IPC", ipc.getFullPathName());
        setEnv ("HOME", home.getFullPathName());
        root.getChildFile ("tmp").createDirectory();
        setEnv ("TMPDIR", root.getChildFile ("tmp").getFullPathName());
        for (const char* name : { "VEXADAW_NO_SIDECAR", "VEXADAW_SNAPSHOT", "VEXADAW_MOCK", "VEXADAW_SIDECAR_SCENARIO",
                                  "XDG_CONFIG_HOME" })
            unsetEnv (name);
    }

    void TearDown() override
    {
        environment.restore();
        root.deleteRecursively();
    }

    void setEnv (const std::string& name, const juce::String& value) { environment.set (name, value); }
    void unsetEnv (const std::string& name) { environment.unset (name); }

    /** Waits up to limitMs for the condition, checking every 20 ms. */
    static bool waitFor (const std::function<bool()>& condition, int limitMs = 60000)
    {
        for (int waited = 0; waited <= limitMs; waited += 20)
        {
            if (condition())
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }

    /** A small song file songs/<name>.json with one track of two notes. */
    void writeSong (const juce::String& name)
    {
        root.getChildFile ("songs/" + name + ".json")
            .replaceWithText (R"({"version": 1, "bpm": 120.0, "lengthBars": 2, "tracks": [)"
                              R"({"name": "Bass", "notes": [{"start": 0.0, "len": 1.0, "pitch": 36, "vel": 0.9},)"
                              R"({"start": 2.0, "len": 1.0, "pitch": 43, "vel": 0.9}]}]})");
    }

    juce::File root, home, ipc;

private:
    vexadaw::test::ScopedEnvironment environment;
};

} // namespace vexadaw::testing
