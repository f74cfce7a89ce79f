// The master check card: the fix prompt, which buttons exist while a tool
// runs, and the card painted from report fixtures.

#include "LookTestEnvironment.h"
#include "faces/FaceImage.h"
#include "rack/FxRackPanel.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Paints the rack into a throwaway image and then reads rack.hits, so the names match the report,
// flags and size the rack has at this moment. Tests call it again after each change of state
// instead of keeping an older list.
juce::StringArray hitNames (FxRackPanel& rack)
{
    juce::Image image (juce::Image::ARGB, rack.getWidth(), rack.getHeight(), true);
    juce::Graphics g (image);
    rack.paint (g);
    juce::StringArray names;
    for (auto& hit : rack.hits)
        names.add (hit.name);
    return names;
}

// A rack aimed at the master, with its callbacks wired to a prompt list and two counters. The
// callbacks capture this, so an instance has to stay where it was constructed.
struct MasterRack
{
    // Declared ahead of the rack, which keeps a plain pointer to it: members go in reverse order,
    // so the song outlives the rack.
    Song song;
    FxRackPanel rack;
    juce::StringArray prompts;
    int checks = 0, autos = 0;

    MasterRack()
    {
        rack.song = &song;
        rack.setSize (1000, 200);
        rack.onAskAgent = [this] (const juce::String& p) { prompts.add (p); };
        rack.onMasterCheck = [this] { ++checks; };
        rack.onAutoMaster = [this] { ++autos; };
        rack.setTarget (2, 0);
    }
    // The body runs before any member is destroyed, so the rack lets go of the song while both
    // still exist.
    ~MasterRack() { rack.song = nullptr; }

    // Presses the centre of the first hit with this name. When the name isn't on the card nothing
    // happens and no failure is raised, so tests can click an absent button and then check that
    // the counters stayed put.
    void click (const juce::String& hitName)
    {
        // Called for the painting alone: the loop below needs the hits of the current state.
        hitNames (rack);
        for (auto& hit : rack.hits)
            if (hit.name == hitName)
            {
                const auto p = hit.area.getCentre();
                const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &rack, &rack, juce::Time::getCurrentTime(), p,
                                          juce::Time::getCurrentTime(), 1, false);
                rack.mouseDown (e);
                // One call gives at most one press, and the loop doesn't go on over a list that
                // the press may have changed.
                return;
            }
    }
};

// Two failed checks and one passed, with "got" as a number in two of them and as an array in the
// third. "fix_first" names the second failure, yet the prompt expected below keeps the order of
// the checks.
const char* failingReport = R"({"pass": false, "score": 0.875, "target": "edm", "fix_first": "lufs",
    "checks": [{"name": "true peak", "ok": false, "got": -0.2, "want": "<= -1.0", "hint": "pull the limiter ceiling down"},
               {"name": "lufs", "ok": false, "got": -9.04, "want": "-14 +-1", "hint": "less gain into the limiter"},
               {"name": "balance", "ok": true, "got": [0.1, 0.2, 0.3], "want": "flat-ish tilt"}]})";
} // namespace

TEST (MasterCard, TheFixPromptNamesEveryFailedCheck)
{
    MasterRack m;
    m.rack.masterReport = juce::JSON::parse (failingReport);
    m.click ("fix");
    ASSERT_EQ (m.prompts.size(), 1);
    // Fractions are written with two decimals, so -0.2 becomes -0.20. The balance check passed and
    // is left out.
    EXPECT_EQ (m.prompts[0],
               "MASTER CHECK failed on true peak (got -0.20, want <= -1.0), lufs (got -9.04, want -14 +-1). Fix at the "
               "source per the mastering-verdict and mix-headroom skills, then run master_report after each change "
               "until pass is true. Genre lane: edm.");

    // Without a target the lane is "generic"; a band array is written as its text.
    m.rack.masterReport = juce::JSON::parse (
        R"({"pass": false, "checks": [{"ok": false, "got": [1, 2], "want": "flat"}, {"name": "n", "got": 3}]})");
    // A check without "ok" counts as failed, one without a name shows as "?", and a missing "want"
    // leaves its place empty. The integer 3 stays "3". The text is fetched directly here, so
    // nothing is added to the recorded prompts.
    EXPECT_EQ (m.rack.masterFixPrompt(),
               "MASTER CHECK failed on ? (got [1, 2], want flat), n (got 3, want ). Fix at the source per the "
               "mastering-verdict and mix-headroom skills, then run master_report after each change until pass is "
               "true. Genre lane: generic.");

    // No report, no prompt.
    m.rack.masterReport = juce::var();
    m.rack.askToFixMaster();
    // Still the one prompt from the click at the start.
    EXPECT_EQ (m.prompts.size(), 1);
}

TEST (MasterCard, ButtonsExistOnlyWhileNoToolRuns)
{
    MasterRack m;
    struct Case
    {
        const char* report;
        bool checkRunning, autoRunning;
        // The auto button has no column of its own: it is expected exactly where the check button
        // is.
        bool check, fix;
    } cases[] = {
        { nullptr, false, false, true, false },
        { failingReport, false, false, true, true },
        { R"({"pass": true, "score": 1, "checks": []})", false, false, true, false },
        { failingReport, true, false, false, true },
        { nullptr, false, true, false, false },
    };
    for (auto& c : cases)
    {
        m.rack.masterReport = c.report != nullptr ? juce::JSON::parse (c.report) : juce::var();
        m.rack.checkRunning = c.checkRunning;
        m.rack.autoRunning = c.autoRunning;
        const auto names = hitNames (m.rack);
        EXPECT_EQ (names.contains ("check"), c.check) << names.joinIntoString (",");
        EXPECT_EQ (names.contains ("auto"), c.check) << names.joinIntoString (",");
        EXPECT_EQ (names.contains ("fix"), c.fix) << names.joinIntoString (",");
    }

    // The last table row left the report empty, so from here on the two flags alone decide what
    // can be pressed.
    m.rack.checkRunning = true;
    m.rack.autoRunning = false;
    m.click ("check");
    m.click ("auto");
    // Both counters only go up, so a sum of zero proves that neither callback ran.
    EXPECT_EQ (m.checks + m.autos, 0) << "a running job cannot be started twice";
    m.rack.checkRunning = false;
    m.click ("check");
    m.click ("auto");
    EXPECT_EQ (m.checks, 1);
    EXPECT_EQ (m.autos, 1);
}

TEST (MasterCard, ACancelStandsOnTheCardWhileAToolRuns)
{
    MasterRack m;
    int cancels = 0;
    m.rack.onCancelMasterJob = [&] { ++cancels; };
    struct Case
    {
        const char* report;
        bool checkRunning, autoRunning, cancel;
    } cases[] = {
        { nullptr, false, false, false }, { failingReport, false, false, false },
        { nullptr, true, false, true },   { failingReport, true, false, true },
        { nullptr, false, true, true },   { failingReport, true, true, true },
    };
    for (auto& c : cases)
    {
        m.rack.masterReport = c.report != nullptr ? juce::JSON::parse (c.report) : juce::var();
        m.rack.checkRunning = c.checkRunning;
        m.rack.autoRunning = c.autoRunning;
        EXPECT_EQ (hitNames (m.rack).contains ("cancel"), c.cancel) << c.checkRunning << c.autoRunning;
        // Clicked in every row, including those without the button, where the click does nothing.
        // The callback leaves the flags alone; the next row sets them afresh.
        m.click ("cancel");
    }
    // Four of the six rows have a tool running, and each adds one cancel.
    EXPECT_EQ (cancels, 4);
}

TEST (MasterCard, PaintedStatesForTheGallery)
{
    MasterRack m;
    m.rack.masterReport = juce::JSON::parse (failingReport);
    LookTest::writeGallery (faces::paintToImage (m.rack), "rack_master_fix");
    m.rack.masterReport = juce::JSON::parse (R"({"pass": true, "score": 0.93, "target": "house", "checks": [
        {"name": "lufs", "ok": true, "got": -14.1, "want": "-14 +-1"}]})");
    LookTest::writeGallery (faces::paintToImage (m.rack), "rack_master_pass");
    m.rack.masterReport = juce::var();
    // The report is cleared first, so this picture shows a check running with no earlier result on
    // the card.
    m.rack.checkRunning = true;
    const auto image = faces::paintToImage (m.rack);
    LookTest::writeGallery (image, "rack_master_checking");
    // Short card: rows stop above the last 25 px, the fix button keeps its place.
    m.rack.masterReport = juce::JSON::parse (failingReport);
    m.rack.checkRunning = false;
    m.rack.setSize (1000, 125);
    // Painted after the resize, since the image and the hits both follow the rack's current size.
    const auto names = hitNames (m.rack);
    EXPECT_TRUE (names.contains ("fix"));
}
