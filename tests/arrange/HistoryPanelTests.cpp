// The time machine's panel: rows, day headers, chips, storyline, mouse and
// keys, painted into images with a fixed clock and time zone.
#include "LookTestEnvironment.h"

#include "arrange/HistoryPanel.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vexadaw;

namespace
{
/** 2026-03-16 12:00:00 UTC, a Monday. */
constexpr juce::int64 noon16 = 1773662400;
// Revision times are in seconds, not milliseconds, so noon16 - day is noon on the 15th. In UTC
// this always moves the calendar by exactly one day.
constexpr juce::int64 day = 86400;

/** Runs a test in a time zone, restoring the old one afterwards. */
struct ZoneScope
{
    explicit ZoneScope (const char* zone)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv need not stay valid once the environment changes.
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        setenv ("TZ", zone, 1);
        // The C library takes up a changed TZ with this call. The destructor repeats it after
        // putting the old value back, so later tests do not format times in this zone.
        tzset();
    }
    ~ZoneScope()
    {
        if (previous.empty())
            unsetenv ("TZ");
        else
            setenv ("TZ", previous.c_str(), 1);
        tzset();
    }
    std::string previous;
};

// The age is a fixed text that does not follow the epoch, so only the epoch decides the day. The
// kinds seen in these tests are 0 for an accept, 3 for a reject, 4 for a revise and 2 for a plain
// edit.
HistoryRev rev (const juce::String& sha, juce::int64 epoch, int kind = 2, const juce::String& subject = "edit")
{
    HistoryRev r;
    r.sha = sha;
    r.epoch = epoch;
    r.kind = kind;
    r.subject = subject;
    r.age = "2 hours ago";
    return r;
}

// Like rev, but with the statistics already loaded. The mass is what the caller varies between
// entries, and touched names the tracks that the filter chips match against.
HistoryRev statsRev (const juce::String& sha, juce::int64 epoch, int mass, int kind = 2, juce::StringArray touched = {})
{
    auto r = rev (sha, epoch, kind);
    r.hasStats = true;
    r.mass = mass;
    r.touched = touched;
    r.beats = 16.0f;
    return r;
}

struct PanelRig
{
    // Declared before the panel so that the zone is set when the panel is built and restored only
    // after it is gone. A test may open a second ZoneScope inside; the two unwind in reverse
    // order.
    ZoneScope zone{ "UTC" };
    HistoryPanel panel;
    std::vector<std::pair<juce::String, juce::String>> picks;
    std::vector<bool> scopes;
    int closes = 0;

    PanelRig (int width = 700, int height = 420)
    {
        // Fixes "now" at noon on 16 March, before any history is set. With the real clock, the
        // TODAY and YESTERDAY headers would depend on when the test runs.
        panel.nowSeconds = [] { return noon16; };
        panel.setSize (width, height);
        panel.onPick = [this] (const juce::String& r, const juce::String& p) { picks.emplace_back (r, p); };
        panel.onScope = [this] (bool all) { scopes.push_back (all); };
        panel.onClose = [this] { ++closes; };
    }

    juce::MouseEvent event (juce::Point<int> p)
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                 when, p.toFloat(), when, 1, false);
    }
    // Only a press is sent, with no release: the panel acts on mouse down.
    void click (juce::Point<int> p) { panel.mouseDown (event (p)); }

    /** The centre of a laid-out row in panel coordinates. */
    juce::Point<int> rowCentre (int row) const
    {
        const auto& r = panel.getRows()[(size_t)row];
        return { 200, panel.headerHeight() - (int)panel.getScroll() + r.y + r.height / 2 };
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paint (g);
        return image;
    }
};

// The shape of the list as numbers: 0 is the NOW row, 1 a day header, 2 an entry. These are row
// kinds and have nothing to do with a revision's own kind.
std::vector<int> kinds (const HistoryPanel& p)
{
    std::vector<int> out;
    for (const auto& r : p.getRows())
        out.push_back (r.kind);
    return out;
}
} // namespace

TEST (HistoryPanel, EmptyHistoryHasNoRowsAndTheEmptyState)
{
    PanelRig rig;
    rig.panel.setHistory ({}, "demo", false, {}, { "bass" });
    EXPECT_TRUE (rig.panel.getRows().empty());
    // Even the NOW row is missing without history, so only 8 px of height remain.
    EXPECT_EQ (rig.panel.getContentHeight(), 8);
    LookTest::writeGallery (rig.paint(), "history_empty");
}

TEST (HistoryPanel, DayHeadersGroupEntriesByLocalDay)
{
    PanelRig rig;
    rig.panel.setHistory ({ rev ("a1", noon16), rev ("a2", noon16 - 3600), rev ("b1", noon16 - day), rev ("z0", 0),
                            rev ("c1", noon16 - 2 * day) },
                          "demo", false, {}, {});
    // NOW, TODAY, a1, a2, YESTERDAY, b1, z0 (no day: joins yesterday), MAR 14, c1.
    EXPECT_EQ (kinds (rig.panel), std::vector<int> ({ 0, 1, 2, 2, 1, 2, 2, 1, 2 }));
    EXPECT_EQ (rig.panel.getRows()[1].label, "TODAY");
    EXPECT_EQ (rig.panel.getRows()[4].label, "YESTERDAY");
    EXPECT_EQ (rig.panel.getRows()[7].label, "MAR 14");
    // The list starts at 4, the NOW row takes 30 and a gap of 2 follows, so the first day header
    // lies at 36. The scroll test below builds on the same numbers.
    EXPECT_EQ (rig.panel.getRows()[1].y, 4 + 30 + 2);
}

TEST (HistoryPanel, DayLabelsFollowTheLocalTimeZone)
{
    // 23:30 UTC on the 15th is already the 16th in Tokyo and still the 15th in New York.
    const auto lateOn15 = noon16 - 12 * 3600 - 1800;
    struct Case
    {
        const char* zone;
        juce::int64 now;
        const char* label;
    };
    // In Tokyo, nine hours ahead, the time reads 08:30 on the 16th and now is 21:00 the same day,
    // hence TODAY. In New York it is 19:30 on the 15th while now lies on the 18th, three days on,
    // so the label becomes a date.
    for (const auto& c : { Case{ "UTC", noon16, "YESTERDAY" }, Case{ "Asia/Tokyo", noon16, "TODAY" },
                           Case{ "America/New_York", noon16 + 2 * day, "MAR 15" } })
    {
        // The zone has to be in place before dayLabel runs. It ends with each pass of the loop, so
        // one case does not affect the next.
        ZoneScope zone (c.zone);
        HistoryPanel panel;
        panel.nowSeconds = [&c] { return c.now; };
        EXPECT_EQ (panel.dayLabel (lateOn15), c.label) << c.zone;
    }
}

TEST (HistoryPanel, ScopeShapesRowsAndWhatClicksAndKeysDo)
{
    PanelRig rig;
    std::vector<HistoryRev> revs{ rev ("a1", noon16, 0, "accept proposal on demo: brighter"), rev ("a2", noon16 - 60) };
    revs[0].song = "demo";
    // The third argument switches to all songs. That view has no NOW row, uses flat rows of 22 px
    // and keeps the header at 30, although a track name is passed.
    rig.panel.setHistory (revs, "demo", true, "2 commits - 1 accepts - 1 songs - the whole DAW so far", { "bass" });
    EXPECT_EQ (rig.panel.headerHeight(), 30);
    EXPECT_EQ (kinds (rig.panel), std::vector<int> ({ 1, 2, 2 }));
    EXPECT_EQ (rig.panel.getRows()[1].height, 22);
    rig.click (rig.rowCentre (1));
    EXPECT_TRUE (rig.picks.empty());
    // False leaves the key unused, and JUCE then offers it to the parent component. In this scope
    // there is no entry to walk to, while escape is still taken and closes the panel.
    EXPECT_FALSE (rig.panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    LookTest::writeGallery (rig.paint(), "history_all_songs");

    // The pills: only the other scope's pill asks for a change.
    rig.click ({ 700 - 100, 15 });
    rig.click ({ 700 - 200, 15 });
    // Two clicks but one request: the pill of the scope already shown does nothing, and the other
    // asks for false, meaning this song only.
    EXPECT_EQ (rig.scopes, std::vector<bool> ({ false }));
    rig.click ({ 700 - 20, 15 });
    EXPECT_EQ (rig.closes, 1);
    EXPECT_TRUE (rig.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.closes, 2);
}

TEST (HistoryPanel, ChipsFilterAndAFilterNoEntryTouchedLeavesOnlyNow)
{
    PanelRig rig;
    rig.panel.setHistory (
        { statsRev ("a1", noon16, 10, 2, { "bass" }), statsRev ("a2", noon16 - 60, 12, 2, { "keys" }) }, "demo", false,
        {}, { "bass", "keys", "pad" });
    // Slots count the track names from 1, so slot 1 is "bass" and slot 3 is "pad". A second click
    // on the active chip clears the filter.
    const auto bassChip = rig.panel.chipRowBounds (1).getCentre();
    rig.click (bassChip);
    EXPECT_EQ (rig.panel.getFilter(), "bass");
    EXPECT_EQ (kinds (rig.panel), std::vector<int> ({ 0, 1, 2 }));
    rig.click (bassChip);
    EXPECT_EQ (rig.panel.getFilter(), "");

    rig.click (rig.panel.chipRowBounds (3).getCentre());
    EXPECT_EQ (rig.panel.getFilter(), "pad");
    // No entry touched "pad", so the day header goes along with the entries. The NOW row stays,
    // which leaves a way back to the present.
    EXPECT_EQ (kinds (rig.panel), std::vector<int> ({ 0 }));
    LookTest::writeGallery (rig.paint(), "history_filter_untouched");

    // A new history without that track drops the filter.
    rig.panel.setHistory ({ statsRev ("a1", noon16, 10) }, "demo", false, {}, { "bass" });
    EXPECT_EQ (rig.panel.getFilter(), "");
}

TEST (HistoryPanel, AtMostTwelveChipsAndAnOverflowChipWhenNarrow)
{
    PanelRig wide (2400);
    juce::StringArray names;
    for (int i = 0; i < 13; ++i)
        names.add ("t" + juce::String (i));
    wide.panel.setHistory ({ rev ("a1", noon16) }, "demo", false, {}, names);
    EXPECT_EQ (wide.panel.visibleChipCount(), 12);

    PanelRig narrow (500);
    narrow.panel.setHistory ({ rev ("a1", noon16) }, "demo", false, {}, names);
    const int shown = narrow.panel.visibleChipCount();
    EXPECT_LT (shown, 12);
    // Both limits come to 444 px: the last visible chip ends at or before it and the next one
    // would pass it. Together they show that the count is the largest that fits beside the
    // overflow chip.
    EXPECT_LE (narrow.panel.chipRowBounds (shown).getRight(), 500 - 56);
    EXPECT_GT (narrow.panel.chipRowBounds (shown + 1).getRight(), 500 - 14 - 42);
    LookTest::writeGallery (narrow.paint(), "history_chip_overflow");
}

TEST (HistoryPanel, StorylineDotsSpanTheBandAndMarkersSitBetweenThem)
{
    PanelRig rig;
    // The band keeps a margin of 24 px on each side, so at a width of 700 the dots run from x 24
    // to 676.
    const float B = 700 - 48;
    // The two entries with mass are plain edits and become dots; the three of kind 3 and 4 become
    // markers. They are handed over out of time order, so the panel cannot rely on the order of
    // the list for the story.
    rig.panel.setHistory ({ statsRev ("new", noon16, 30), statsRev ("mid", noon16 - 500, 0, 3),
                            statsRev ("old", noon16 - 1000, 10), statsRev ("newest", noon16 + 50, 0, 4),
                            statsRev ("oldest", noon16 - 5000, 0, 3) },
                          "demo", false, {}, {});
    ASSERT_TRUE (rig.panel.showLanes());
    EXPECT_EQ (rig.panel.headerHeight(), 88);
    const auto cells = rig.panel.storyCells();
    ASSERT_EQ (cells.size(), 5u);
    // Dots come first, from old to new, and the markers follow. The index points back into the
    // history as it was passed in, where "old" is the third entry.
    EXPECT_EQ (cells[0].index, 2); // oldest first
    EXPECT_FLOAT_EQ (cells[0].x, 24.0f);
    EXPECT_FLOAT_EQ (cells[1].x, 24.0f + B);
    EXPECT_FLOAT_EQ (cells[1].y, 64.0f);
    // The entry "mid" lies 500 seconds from either dot, so its marker stands halfway, at 24 + 326
    // = 350.
    EXPECT_FLOAT_EQ (cells[2].x, 24.0f + B / 2.0f); // between the two dots
    EXPECT_FLOAT_EQ (cells[3].x, 24.0f + B);        // newer than both
    EXPECT_FLOAT_EQ (cells[4].x, 24.0f + B);        // older than both
    EXPECT_TRUE (cells[2].marker);

    // Two pixels beside the dot's centre still hit it. The pick carries the sha of the entry, not
    // its place in the line.
    rig.click ({ (int)cells[0].x + 2, (int)cells[0].y });
    ASSERT_EQ (rig.picks.size(), 1u);
    EXPECT_EQ (rig.picks[0].first, "old");
    rig.panel.setPreviewRev ("old");
    LookTest::writeGallery (rig.paint(), "history_this_song");
}

TEST (HistoryPanel, TheNowRowPinsAfterTwoPixelsOfScroll)
{
    PanelRig rig (700, 200);
    std::vector<HistoryRev> revs;
    for (int i = 0; i < 12; ++i)
        revs.push_back (rev ("r" + juce::String (i), noon16 - i * 60));
    rig.panel.setHistory (revs, "demo", false, {}, {});
    rig.panel.setPreviewRev ("r3");
    rig.picks.clear();
    const int header = rig.panel.headerHeight();
    // The row spans list y 4 to 34; the day header follows at 36.
    rig.panel.setScroll (6.0f);
    // At a scroll of 6, the point 29 px below the header is list y 35, in the gap between the NOW
    // row and the day header, so nothing is hit. One pixel more and the NOW row is pinned to the
    // top, covering the point and winning over the row beneath.
    EXPECT_EQ (rig.panel.rowAt ({ 200, header + 29 }), -1);
    rig.panel.setScroll (7.0f);
    EXPECT_EQ (rig.panel.rowAt ({ 200, header + 29 }), 0);
    rig.panel.setScroll (40.0f);
    EXPECT_EQ (rig.panel.rowAt ({ 200, header + 10 }), 0);
    // The pinned row is 30 px high, so 35 px down the list is back: list y 75 is the first entry,
    // row 2 after NOW and the day header.
    EXPECT_EQ (rig.panel.rowAt ({ 200, header + 35 }), 2);
    rig.click ({ 200, header + 10 });
    ASSERT_EQ (rig.picks.size(), 1u);
    // An empty revision stands for the present. Clicking the pinned row leaves the preview just as
    // the row in its normal place would.
    EXPECT_EQ (rig.picks[0].first, "");
    LookTest::writeGallery (rig.paint(), "history_pinned_now");
}

TEST (HistoryPanel, DownAndUpWalkTheEntriesAndComeBackToNow)
{
    PanelRig rig;
    rig.panel.setHistory ({ rev ("a1", noon16), rev ("a2", noon16 - 60), rev ("a3", noon16 - 120) }, "demo", false, {},
                          {});
    // Plays the owner's part: a pick is handed back through setPreviewRev, because the next key
    // starts from the previewed entry. Each key must report true, even one that has nowhere to go.
    const auto press = [&] (int key)
    {
        EXPECT_TRUE (rig.panel.keyPressed (juce::KeyPress (key)));
        if (! rig.picks.empty())
            rig.panel.setPreviewRev (rig.picks.back().first);
    };
    press (juce::KeyPress::upKey); // nothing staged: nothing
    EXPECT_TRUE (rig.picks.empty());
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey); // on the last: nothing more
    ASSERT_EQ (rig.picks.size(), 3u);
    EXPECT_EQ (rig.picks.back().first, "a3");
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    // Three steps up add a2, a1 and then the empty revision, after which nothing is previewed.
    ASSERT_EQ (rig.picks.size(), 6u);
    EXPECT_EQ (rig.picks[4].first, "a1");
    EXPECT_EQ (rig.picks[5].first, "");
}

TEST (HistoryPanel, CaptionsDropTheSongPrefix)
{
    PanelRig rig;
    rig.panel.setHistory ({}, "demo", false, {}, {});
    struct Case
    {
        const char* subject;
        int kind;
        const char* caption;
    };
    // The prefix is dropped only when it names the song being shown, so "demo" entries shorten and
    // the one for "other" stays whole. If nothing or just "(ui)" remains, a fixed phrase chosen by
    // the entry's kind takes its place. An empty subject on a plain edit stays empty.
    for (const auto& c : { Case{ "accept proposal on demo: brighter hats", 0, "brighter hats" },
                           Case{ "accept proposal on demo: (ui)", 0, "accepted from the canvas" },
                           Case{ "reject take on demo:", 3, "a take that was let go" },
                           Case{ "revise take on demo: (ui)", 4, "reshaped by feedback" },
                           Case{ "accept proposal on other: x", 0, "accept proposal on other: x" }, Case{ "", 2, "" } })
        EXPECT_EQ (rig.panel.describeRev (rev ("a", 1, c.kind, c.subject)), c.caption) << c.subject;

    // A journal save reads as its time of day, not as its raw id.
    const juce::Time at (2026, 11, 17, 14, 3, 22);
    EXPECT_EQ (versionLabel ("journal:" + juce::String (at.toMilliseconds())), "saved 14:03:22");
    EXPECT_EQ (versionLabel ("3f2a9c1"), "3f2a9c1");
}

TEST (HistoryPanel, ChangeBarsAndActivityCellsPaintWhatTheyCount)
{
    PanelRig rig (700, 200);
    auto e = statsRev ("a1", noon16, 10);
    e.added = 100;
    rig.panel.setHistory ({ e }, "demo", false, {}, {});
    const auto image = rig.paint();
    // The longest run of the bar's green on one line: sqrt(100) x 1.5 + 2 = 17.
    int longest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        int run = 0;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Allows the green channel 24 either way around 0xd0, while the limits on red and blue
            // keep out greys and the warmer colours. The longest run on one line gives the bar's
            // width, and the tolerance of 1 below covers a blended edge.
            const bool green = std::abs (c.getGreen() - 0xd0) < 24 && c.getRed() < 0x50 && c.getBlue() > 0x70;
            run = green ? run + 1 : 0;
            longest = std::max (longest, run);
        }
    }
    EXPECT_NEAR (longest, 17, 1);

    // "0f8": three cells, the first empty; upper-case digits paint nothing.
    HistoryRev s = statsRev ("s", noon16, 1);
    s.strips.push_back ({ "bass", false, { "0f8" }, {}, {} });
    // Three cells over 90 px are 30 px each, so 15, 45 and 75 are their centres. The digit 0
    // leaves its cell nearly clear, f is strong and 8 lies between.
    const auto strip = rig.panel.renderStrips (s, 90, 10);
    const auto alphaAt = [&] (int x) { return strip.getPixelAt (x, 5).getAlpha(); };
    EXPECT_LT (alphaAt (15), 30);
    EXPECT_GT (alphaAt (45), 120);
    EXPECT_GT (alphaAt (75), 30);
    // The new sha gives the second drawing a cache entry of its own, which the count of 2
    // confirms. Rendering the same revision again at the same size adds none.
    s.sha = "u";
    s.strips[0].activity = { "0F8" };
    const auto upper = rig.panel.renderStrips (s, 90, 10);
    EXPECT_LT (upper.getPixelAt (45, 5).getAlpha(), 30);
    EXPECT_EQ (rig.panel.getStripCacheSize(), 2u);
    rig.panel.renderStrips (s, 90, 10);
    EXPECT_EQ (rig.panel.getStripCacheSize(), 2u);
}

// Entries read from the log show their age, hash and caption at once; only
// the change bars and the strip miniature wait for the statistics.
TEST (HistoryPanel, LogEntriesShowTheirTextsBeforeTheirStatistics)
{
    PanelRig rig (700, 260);
    auto logOnly = rev ("c0ffee1", noon16 - 7200, 0, "accept proposal on demo: brighter hats");
    rig.panel.setHistory ({ logOnly }, "demo", false, {}, { "drums" });
    int entryRow = -1;
    for (int i = 0; i < (int)rig.panel.getRows().size(); ++i)
        if (rig.panel.getRows()[(size_t)i].kind == 2)
            entryRow = i;
    // Stops the test here if no entry row exists, since the next line uses the number as an index.
    ASSERT_GE (entryRow, 0);
    const auto& row = rig.panel.getRows()[(size_t)entryRow];
    // The position is worked out as plain numbers now, because the row reference must not be used
    // after the second setHistory below replaces the rows.
    const int top = rig.panel.headerHeight() - (int)rig.panel.getScroll() + row.y;
    const int cx = 8 + 26, cy = top + 1;

    // The brightest pixel tells whether anything light was drawn in a box without depending on the
    // exact shape of the letters.
    const auto brightestIn = [] (const juce::Image& image, juce::Rectangle<int> r)
    {
        float best = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                best = std::max (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    const auto image = rig.paint();
    const juce::Rectangle<int> age (cx + 9, cy + 3, 60, 12), caption (cx + 87, cy + 3, 160, 16),
        strip (cx + 100, cy + 30, 400, 10);
    EXPECT_GT (brightestIn (image, age), 0.5f) << "the age";
    EXPECT_GT (brightestIn (image, caption), 0.5f) << "the caption";
    EXPECT_LT (brightestIn (image, strip), 0.1f) << "the strip box waits, empty";

    // The statistics fill the strip box; the texts stay.
    auto withStats = statsRev ("c0ffee1", noon16 - 7200, 4, 0, { "drums" });
    withStats.subject = logOnly.subject;
    // Eight cells at the highest level fill the strip from end to end, so the box is bright
    // wherever it is sampled.
    withStats.strips.push_back ({ "drums", false, { "ffffffff" }, {}, {} });
    rig.panel.setHistory ({ withStats }, "demo", false, {}, { "drums" });
    const auto after = rig.paint();
    EXPECT_GT (brightestIn (after, caption), 0.5f);
    EXPECT_GT (brightestIn (after, strip), 0.2f) << "the strip miniature";
}
