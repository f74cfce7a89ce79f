#include "LookTestEnvironment.h"

#include "look/Palette.h"
#include "window/painting/HelpCard.h"
#include "window/painting/StatusLine.h"
#include "window/painting/ViewSwitch.h"
#include "window/painting/WindowPainting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using LookTest::distance;

namespace
{
juce::Image paintState (const WindowPaintState& s)
{
    auto image = LookTest::filled (s.width, s.height, juce::Colours::black);
    juce::Graphics g (image);
    paintWindow (g, s);
    return image;
}

/** Brightest pixel of a region. */
float brightest (const juce::Image& image, juce::Rectangle<int> r)
{
    float best = 0.0f;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            best = std::max (best, image.getPixelAt (x, y).getBrightness());
    return best;
}
} // namespace

TEST (WindowPainting, MeterReadoutAndLoadChip)
{
    const std::pair<float, const char*> readouts[] = {
        { -120.0f, "-inf" }, { -99.0f, "-inf" }, { -98.96f, "-99.0 dB" }, { -6.04f, "-6.0 dB" }, { 1.5f, "1.5 dB" },
    };
    for (const auto& [db, text] : readouts)
        EXPECT_EQ (meterReadout (db), text) << db;

    struct Case
    {
        int xruns;
        juce::uint32 until, now;
        float load;
        const char* text;
        juce::Colour colour;
    };
    const Case chips[] = {
        { 3, 5000, 4000, 0.95f, "XRUN 3", Palette::orange }, // XRUNs win over a high load
        { 3, 4000, 4000, 0.95f, "CPU 95%", Palette::pink },  // their display time is over
        { 0, 5000, 4000, 0.9f, "CPU 90%", Palette::pink },
        { 0, 0, 4000, 0.85f, "", juce::Colour() },                // 0.85 exactly shows nothing
        { 2, 100, 0xfffffff0u, 0.0f, "XRUN 2", Palette::orange }, // deadline past the counter's wrap
    };
    for (const auto& c : chips)
    {
        const auto chip = loadChipFor (c.xruns, c.until, c.now, c.load);
        EXPECT_EQ (chip.text, c.text);
        if (chip.text.isNotEmpty())
        {
            EXPECT_EQ (chip.colour.getARGB(), c.colour.getARGB()) << c.text;
        }
        // On hover the chip says what it means and what to do.
        const auto tip = loadChipTooltip (chip);
        EXPECT_EQ (tip.isEmpty(), chip.text.isEmpty()) << c.text;
        if (tip.isNotEmpty())
        {
            EXPECT_TRUE (tip.startsWith (chip.text + ": ")) << tip;
            EXPECT_TRUE (tip.contains ("VEXADAW_BUFFER=1024")) << tip;
        }
    }
    EXPECT_TRUE (loadChipTooltip (loadChipFor (18, 5000, 4000, 0.0f)).contains ("18 times")) << "the count, in words";
}

TEST (WindowPainting, JobBadgeTexts)
{
    struct Case
    {
        const char* label;
        const char* stage;
        const char* detail;
        double progress;
        juce::uint32 elapsedMs;
        const char* expectStage;
        const char* expectTime;
        const char* expectDetail;
    };
    const Case cases[] = {
        { "stems.py: /home/u/songs/media/take 2.wav", "", "", -1.0, 187000, "WORKING", "3:07", "take 2.wav" },
        { "stems.py: /home/u/x.wav", "SEPARATING", "drums", 0.426, 5000, "SEPARATING", "0:05  42%", "drums" },
        { "mastering", "UPLOAD", "", 0.0, 65000, "UPLOAD", "1:05  0%", "mastering" },
        { "export: song.json", "", "", -1.0, 0, "WORKING", "0:00", "song.json" },
    };
    for (const auto& c : cases)
    {
        JobBadgeState job;
        job.busy = true;
        job.label = c.label;
        job.stage = c.stage;
        job.detail = c.detail;
        job.progress = c.progress;
        job.startMs = 1000;
        const auto texts = jobBadgeTexts (job, 1000 + c.elapsedMs);
        EXPECT_EQ (texts.stage, c.expectStage) << c.label;
        EXPECT_EQ (texts.time, c.expectTime) << c.label;
        EXPECT_EQ (texts.detail, c.expectDetail) << c.label;
    }

    // The indeterminate segment sweeps the track once every 1400 ms.
    EXPECT_FLOAT_EQ (sweepSegmentX (100.0f, 200.0f, 0), 10.0f);
    EXPECT_FLOAT_EQ (sweepSegmentX (100.0f, 200.0f, 700), 155.0f);
    EXPECT_FLOAT_EQ (sweepSegmentX (100.0f, 200.0f, 1400), 10.0f);
}

// The badge covers the status label (2 px wider each side, 4 px taller). In
// a wide status line its contents keep one row; in the 186-px line of a
// 1680-px window the stage text, the file name and its track would be cut
// to nothing there, so they stack, each whole and inside the badge.
TEST (WindowPainting, JobBadgeKeepsItsTextsReadableInANarrowStatusLine)
{
    const float stage = 86.0f, time = 50.0f; // "SEPARATING STEMS", "1:23  47%"
    struct Case
    {
        juce::Rectangle<int> label;
        bool stacked;
    };
    const Case cases[] = {
        { { 1000, 6, 420, 40 }, false }, // wide: the one row of stage, detail and time
        { { 1000, 6, 186, 40 }, true },  // 1680 px window
        { { 1000, 6, 120, 40 }, true },
        { { 1000, 6, 186, 24 }, false }, // too low to stack: the one row, cut
    };
    for (const auto& c : cases)
    {
        const auto b = jobBadgeLayout (c.label, stage, time);
        const auto l = c.label.toFloat();
        EXPECT_EQ (b.badge, juce::Rectangle<float> (l.getX() - 2, l.getY() - 4, l.getWidth() + 4, l.getHeight() + 8));
        EXPECT_EQ (b.stacked, c.stacked) << c.label.toString();
        for (auto r : { b.stage, b.time, b.detail, b.track })
            EXPECT_TRUE (b.badge.contains (r)) << c.label.toString() << " / " << r.toString();
        if (c.label.getWidth() >= 186 && c.label.getHeight() >= 31)
        {
            EXPECT_GE (b.stage.getWidth(), stage + 8.0f) << "the stage text is cut";
            EXPECT_GE (b.time.getWidth(), time) << "the time is cut";
            EXPECT_GE (b.detail.getWidth(), minBadgeDetailWidth) << "no room for the file name";
            EXPECT_FALSE (b.track.isEmpty());
            EXPECT_FALSE (b.stage.intersects (b.time));
            if (b.stacked)
            {
                EXPECT_GE (b.detail.getY(), b.stage.getBottom());
                EXPECT_GE (b.track.getY(), b.detail.getBottom());
            }
            else
            {
                EXPECT_GE (b.detail.getX(), b.stage.getRight());
                EXPECT_LE (b.detail.getRight(), b.time.getX());
            }
        }
    }

    // Painted in the narrow line: the progress fill shows well past its first
    // 5 px (47 % of the track), which the cut one-row track never reached.
    WindowPaintState s;
    s.width = 400;
    s.height = 80;
    s.statusLabel = { 100, 16, 186, 40 };
    s.job.busy = true;
    s.job.stage = "SEPARATING STEMS";
    s.job.label = "stems_import: /songs/media/demo.wav";
    s.job.progress = 0.47;
    s.job.startMs = 0;
    s.nowMs = 83000;
    const auto image = paintState (s);
    const auto b = jobBadgeLayout (s.statusLabel, 86.0f, 50.0f);
    const auto fillEnd = (int)(b.track.getX() + b.track.getWidth() * 0.47f);
    const auto probe = juce::Rectangle<int> (fillEnd - 20, (int)b.track.getCentreY(), 10, 1);
    EXPECT_GT (brightest (image, probe), 0.45f) << "the progress fill";
}

TEST (WindowPainting, HeaderMovesBelowTheMenuStripAndTitleNeedsRoom)
{
    struct Case
    {
        int width;
        int stripRow;
        bool title;
    };
    const Case cases[] = { { 1399, 127, true }, { 1400, 101, false }, { 1500, 101, false }, { 1600, 101, true } };
    for (const auto& c : cases)
    {
        WindowPaintState s;
        s.width = c.width;
        s.height = 300;
        const auto image = paintState (s);
        // The accent strip under the band: blue at its left end.
        const auto strip = image.getPixelAt (4, c.stripRow);
        EXPECT_GT (strip.getBlue(), strip.getRed() + 20) << c.width;
        EXPECT_LT (image.getPixelAt (4, c.stripRow + 4).getBrightness(), strip.getBrightness()) << c.width;

        const auto t = headerTop (c.width);
        EXPECT_EQ (brightest (image, { 44, t + 7, 130, 22 }) > 0.8f, c.title) << c.width;
    }
}

TEST (WindowPainting, TakeChipReplacesTheSubtitle)
{
    WindowPaintState s;
    s.width = 1600;
    s.height = 200;
    const auto plain = paintState (s);
    s.takePending = true;
    const auto take = paintState (s);
    // The chip's pill reaches 82 px; the subtitle's letters never turn green.
    const auto pill = take.getPixelAt (44 + 70, 30 + 6);
    EXPECT_GT (pill.getGreen(), pill.getRed() + 15);
    const auto before = plain.getPixelAt (44 + 70, 30 + 6);
    EXPECT_LE (before.getGreen(), before.getRed() + 15);
}

TEST (WindowPainting, OutputMeterNarrowOrTwoChannels)
{
    // The right end of the caption row holds the dB readout only in the wide form.
    for (const auto& [width, readout] : { std::pair<int, bool>{ 89, false }, { 90, true } })
    {
        WindowPaintState s;
        s.width = 400;
        s.height = 120;
        s.outputMeterArea = { 100, 20, width, 46 };
        s.masterLevelDb = s.leftLevelDb = s.rightLevelDb = -6.0f;
        const auto image = paintState (s);
        const juce::Rectangle<int> right (100 + width - 16, 20 + 46 - 9, 16, 9);
        EXPECT_EQ (brightest (image, right) > 0.45f, readout) << width;
        // Narrow: one vertical bar, filled at row 40 (between its segment lines); wide: two
        // horizontal bars with a gap at rows 37..38.
        if (readout)
        {
            EXPECT_LT (image.getPixelAt (100 + width / 2, 38).getGreen(), 80) << width;
        }
        else
        {
            EXPECT_GT (image.getPixelAt (100 + width / 2, 40).getGreen(), 120) << width;
        }
    }

    WindowPaintState off;
    off.width = 400;
    off.height = 120;
    off.outputMeterArea = { 100, 20, 150, 46 };
    off.engineExists = true;
    off.outputDeviceOpen = false;
    off.leftLevelDb = off.rightLevelDb = off.masterLevelDb = -3.0f;
    const auto image = paintState (off);
    int strike = 0; // the strike-through crosses x = 175 near y = 38
    for (int y = 34; y < 43; ++y)
        strike = std::max (strike, (int)image.getPixelAt (175, y).getRed() - (int)image.getPixelAt (175, y).getGreen());
    EXPECT_GT (strike, 60) << "the strike-through";
    const auto frame = image.getPixelAt (98, 40);
    EXPECT_GT (frame.getRed(), frame.getGreen() + 40) << "pink frame";
}

TEST (WindowPainting, EmptyCanvasHintByHeight)
{
    for (const auto& [height, plus] : { std::pair<int, bool>{ 80, false }, { 120, true } })
    {
        WindowPaintState s;
        s.width = 1600; // no menu strip: the header band ends at y = 103
        s.height = 450;
        s.emptyCanvasArea = { 100, 200, 500, height };
        const auto image = paintState (s);
        // The plus button's ring sits 14 px left of the centre, 13 px above the zone's middle.
        const auto cx = 100 + 250;
        const auto cy = 200 + 8 + (height - 14) / 2 - 4 - 9;
        EXPECT_EQ (brightest (image, { cx - 15, cy - 2, 3, 4 }) > 0.4f, plus) << height;
    }

    WindowPaintState mixer;
    mixer.width = 1600;
    mixer.height = 450;
    mixer.emptyCanvasArea = { 100, 200, 500, 120 };
    mixer.centre = CentreView::mixer;
    const auto hidden = paintState (mixer);
    EXPECT_LT (brightest (hidden, { 335, 246, 3, 4 }), 0.4f);
}

TEST (WindowPainting, LoadChipAndSwingFrame)
{
    WindowPaintState s;
    s.width = 1600;
    s.height = 200;
    s.loadChipArea = { 1200, 22, 62, 28 };
    s.swingArea = { 1000, 15, 96, 42 };
    s.swingSlider = { 1008, 29, 84, 19 };
    s.tempoLabel = { 900, 17, 90, 38 };
    const auto quiet = paintState (s);
    s.xrunCount = 4;
    s.xrunShowUntilMs = 2000;
    s.nowMs = 1000;
    const auto xruns = paintState (s);
    const auto before = quiet.getPixelAt (1205, 36);
    const auto after = xruns.getPixelAt (1205, 36);
    EXPECT_GT ((int)after.getRed() - (int)before.getRed(), 15) << "an orange wash";
    // The swing frame darkens, the tempo frame is ink with a faint accent fill.
    EXPECT_LT (quiet.getPixelAt (1004, 50).getBrightness(), quiet.getPixelAt (1004, 62).getBrightness());
    EXPECT_LE (distance (quiet.getPixelAt (905, 45), Palette::ink.overlaidWith (Palette::accent.withAlpha (0.08f))), 3);
}

TEST (WindowPainting, ToolbarDividers)
{
    struct Case
    {
        juce::Rectangle<int> left, right;
        bool shown;
    };
    const Case cases[] = {
        { { 0, 10, 50, 30 }, { 60, 10, 40, 30 }, true },  // 10 px apart
        { { 0, 10, 50, 30 }, { 53, 10, 40, 30 }, false }, // 3 px: too close
        { { 0, 10, 50, 30 }, { 85, 10, 40, 30 }, false }, // 35 px: too far
        { { 0, 10, 50, 30 }, { 60, 19, 40, 30 }, false }, // 9 px out of level
        { { 0, 10, 50, 10 }, { 60, 12, 40, 8 }, false },  // overlap too short
    };
    for (const auto& c : cases)
        EXPECT_EQ (! toolbarDivider (c.left, c.right).isEmpty(), c.shown) << c.right.toString();
    EXPECT_EQ (toolbarDivider ({ 0, 10, 50, 30 }, { 60, 10, 40, 30 }), juce::Rectangle<float> (54.5f, 13, 1, 24));
}

TEST (HelpCard, SectionsTakeTheGestureTablesColumn)
{
    ASSERT_EQ (helpGestures().size(), 57u);
    const std::vector<HelpKey> bindings = {
        { "FILE", 0, "ctrl+S", "save", false },
        { "ARRANGE", 0, "ctrl+D", "duplicate", false }, // the gesture table puts ARRANGE in column 1
        { "SECRET", 1, "F12", "hidden", true },
    };
    const auto sections = collectHelpSections (bindings);
    ASSERT_GE (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "FILE");
    EXPECT_EQ (sections[1].name, "ARRANGE");
    EXPECT_EQ (sections[1].column, 1);
    EXPECT_EQ (sections[1].rows.front().first, "ctrl+D") << "bindings first, then gestures";
    EXPECT_EQ (sections[1].rows.size(), 1u + 21u);
    for (const auto& s : sections)
        EXPECT_NE (s.name, "SECRET");
    EXPECT_EQ (sections.back().name, "PIANO ROLL");
    EXPECT_EQ (sections.back().column, 2);
}

TEST (ViewSwitch, SegmentsPickAndFollowTheView)
{
    const std::pair<float, int> cases[] = { { 0.0f, 0 },   { 71.9f, 0 },  { 72.0f, 1 },
                                            { 359.0f, 4 }, { 500.0f, 4 }, { -5.0f, 0 } };
    for (const auto& [x, segment] : cases)
        EXPECT_EQ (ViewSwitch::segmentAt (x, 360.0f), segment) << x;

    ViewSwitch vs;
    vs.setSize (360, 32);
    int picked = -1, view = 3;
    vs.onPick = [&] (int i) { picked = i; };
    vs.currentView = [&] { return view; };
    vs.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 10.0f }, {}, 1.0f,
                                    0.0f, 0.0f, 0.0f, 0.0f, &vs, &vs, juce::Time(), { 300.0f, 10.0f }, juce::Time(), 1,
                                    false));
    EXPECT_EQ (picked, 4);

    auto image = LookTest::blank (360, 32);
    {
        juce::Graphics g (image);
        vs.paintEntireComponent (g, true);
    }
    LookTest::writeGallery (image, "view-switch");
    // MIX (segment 3) is lit with the accent gradient; ARRANGE is not.
    EXPECT_GT (image.getPixelAt (3 * 72 + 8, 24).getBlue(), image.getPixelAt (72 + 8, 24).getBlue() + 30);
}

namespace
{
/** Rows and columns of a painted status line that hold text ink. */
struct InkSpan
{
    int top = -1, bottom = -1, left = -1, right = -1;
};

InkSpan inkOf (StatusLine& line)
{
    auto image = LookTest::filled (line.getWidth(), line.getHeight(), juce::Colours::black);
    {
        juce::Graphics g (image);
        line.paintEntireComponent (g, true);
    }
    InkSpan span;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.3f)
            {
                span.top = span.top < 0 ? y : span.top;
                span.bottom = y;
                span.left = span.left < 0 ? x : std::min (span.left, x);
                span.right = std::max (span.right, x);
            }
    return span;
}
} // namespace

TEST (StatusLine, ScrollPausesRunsAndStartsOver)
{
    // 100 px of overflow: 2 s at the start, 2.5 s at 40 px/s, 2 s at the end.
    const std::pair<juce::uint32, float> cases[] = { { 0, 0.0f },
                                                     { 1999, 0.0f },
                                                     { 2000, 0.0f },
                                                     { 3000, 40.0f },
                                                     { 4500, 100.0f },
                                                     { 6499, 100.0f },
                                                     { 6500, 0.0f },
                                                     { 9500, 40.0f },
                                                     { 12999, 100.0f },
                                                     // two runs, then it rests at its start
                                                     { 13000, 0.0f },
                                                     { 15500, 0.0f },
                                                     { 60000, 0.0f } };
    for (const auto& [ms, offset] : cases)
        EXPECT_NEAR (StatusLine::scrollOffset (100.0f, ms), offset, 0.01f) << ms;
    EXPECT_EQ (StatusLine::scrollOffset (0.0f, 3000), 0.0f) << "a line that fits never moves";
    EXPECT_EQ (StatusLine::scrollOffset (-5.0f, 3000), 0.0f);
    EXPECT_EQ (StatusLine::oneLine ("tuned bass\nmedian 8c off\r\n\r\nundo reverts"),
               "tuned bass - median 8c off - undo reverts");
}

TEST (StatusLine, ScrollStopsItsTimerOnceItRestsAndThePointerWakesIt)
{
    // A line that scrolled forever would keep the window busy at rest.
    StatusLine line;
    line.setSize (200, 20);
    line.setVisible (true);
    line.setText ("a status text far too long for two hundred pixels of the top bar, so it scrolls",
                  juce::dontSendNotification);
    ASSERT_GT (line.overflow(), 0.0f);
    EXPECT_TRUE (line.isScrolling()) << "a new text that overflows scrolls";

    // Its runs are over: the next layout finds it resting.
    line.setScrollStart (juce::Time::getMillisecondCounter() - 120000u);
    line.setSize (201, 20);
    EXPECT_FALSE (line.isScrolling());

    // Pointing at it runs it again; a new text does too.
    const auto now = juce::Time::getCurrentTime();
    line.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &line, &line, now, {}, now, 0, false));
    EXPECT_TRUE (line.isScrolling());
    line.setScrollStart (juce::Time::getMillisecondCounter() - 120000u);
    line.setSize (200, 20);
    ASSERT_FALSE (line.isScrolling());
    line.setText ("another status text far too long for two hundred pixels of the top bar", juce::dontSendNotification);
    EXPECT_TRUE (line.isScrolling());

    // A text that fits never runs the timer.
    line.setText ("saved", juce::dontSendNotification);
    EXPECT_FALSE (line.isScrolling());
}

TEST (StatusLine, LongTextStaysOnOneLineAndShowsItsEnd)
{
    // Still: a line made for a snapshot run (VEXADAW_SNAPSHOT) never scrolls.
    setenv ("VEXADAW_SNAPSHOT", "1", 1);
    StatusLine line;
    unsetenv ("VEXADAW_SNAPSHOT");
    line.setSize (300, 40);
    juce::String text ("START");
    for (int i = 0; i < 12; ++i)
        text << " audio: 48000 Hz / 512 samples";
    text << " END";
    line.setText (text, juce::dontSendNotification);
    ASSERT_GT (line.overflow(), 300.0f) << "wider than four lines of the slot";
    EXPECT_EQ (line.getTooltip(), text) << "hover shows the whole text";

    // Still (snapshots): one line of the 11-px font, from the start.
    const auto start = inkOf (line);
    ASSERT_GE (start.top, 0);
    EXPECT_LE (start.bottom - start.top, 12) << "one line, not wrapped";
    // The label keeps 5 px of border either side; the words that fit and "...".
    EXPECT_LE (start.left, 8);
    EXPECT_GE (start.right, 240);
    EXPECT_LE (start.right, 295);
    EXPECT_TRUE (StatusLine::elideAtWord (StatusLine::oneLine (text), line.getFont(), 290.0f).endsWith ("..."))
        << "cut at a word";

    // Scrolled to its end, the last word shows at the right and the first
    // has left the line.
    line.setText ("START" + juce::String::repeatedString (" ", 240) + "END", juce::dontSendNotification);
    const auto head = inkOf (line);
    EXPECT_LT (head.right, 60) << "still: the start";
    StatusLine moving;
    moving.setSize (300, 40);
    moving.setText (line.getText(), juce::dontSendNotification);
    moving.setScrollStart (juce::Time::getMillisecondCounter() - (juce::uint32)StatusLine::pauseMs -
                           (juce::uint32) (moving.overflow() / StatusLine::pixelsPerSecond * 1000.0f) - 500u);
    const auto end = inkOf (moving);
    EXPECT_LE (end.bottom - end.top, 12);
    EXPECT_GT (end.left, 240) << "only the end shows";
    EXPECT_GE (end.right, 285);

    // A short text sits still on the left, whatever the clock.
    line.setText ("saved", juce::dontSendNotification);
    EXPECT_EQ (line.overflow(), 0.0f);
    const auto shortText = inkOf (line);
    EXPECT_LE (shortText.left, 8);
    EXPECT_LT (shortText.right, 60);
}

TEST (WindowPainting, OutputMeterMarksOnlyALoudOutputOrAMissingDevice)
{
    // With an output device open, silence paints no pink at all, a normal
    // level paints green, and only a level at the top of the range turns
    // pink. The pink frame and strike-through belong to a missing device.
    struct Case
    {
        const char* name;
        float db;
        bool deviceOpen;
        bool pink, green;
    };
    const Case cases[] = {
        { "silence", -100.0f, true, false, false },
        { "minus infinity", -1000.0f, true, false, false },
        { "normal", -12.0f, true, false, true },
        { "clip", 0.5f, true, true, true },
        { "no device, silent", -100.0f, false, true, false },
    };
    for (const auto width : { 16, 30, 150 })
        for (const auto& c : cases)
        {
            WindowPaintState s;
            s.width = 400;
            s.height = 120;
            s.outputMeterArea = { 100, 20, width, 46 };
            s.engineExists = true;
            s.outputDeviceOpen = c.deviceOpen;
            s.masterLevelDb = s.leftLevelDb = s.rightLevelDb = c.db;
            s.leftPeakDb = s.rightPeakDb = c.db;
            const auto image = paintState (s);
            bool pink = false, green = false;
            for (int y = 16; y < 70; ++y)
                for (int x = 96; x < 100 + width + 4; ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    pink = pink || (p.getRed() > 150 && p.getRed() > p.getGreen() + 60);
                    green = green || (p.getGreen() > 130 && p.getGreen() > p.getRed() + 60);
                }
            EXPECT_EQ (pink, c.pink) << c.name << " at " << width;
            EXPECT_EQ (green, c.green) << c.name << " at " << width;
        }
}

TEST (WindowPainting, APartOfTheHeaderRepaintedShowsWhatAWholePaintShows)
{
    // The header band is kept as it was drawn while its inputs stay: what a
    // repaint of part of it shows is what a paint of the whole window shows
    // there, for each of these states in turn (each one redraws the band).
    struct Case
    {
        const char* what;
        std::function<void (WindowPaintState&)> change;
    };
    const Case cases[] = {
        { "the one-row header", [] (WindowPaintState&) {} },
        { "a take pending", [] (WindowPaintState& s) { s.takePending = true; } },
        { "the swing slot",
          [] (WindowPaintState& s) {
              s.swingArea = { 820, 12, 120, 46 };
          } },
        { "a taller header", [] (WindowPaintState& s) { s.headerBottom = 140; } },
        { "a narrow window with the menu bar", [] (WindowPaintState& s) { s.width = 1200; } },
        { "the 52-px mark of a 1400-px window", [] (WindowPaintState& s) { s.width = 1400; } },
        { "the 52-px logo space", [] (WindowPaintState& s) { s.logoWidth = 52; } },
    };
    const juce::Rectangle<int> parts[] = {
        { 594, 15, 182, 42 }, { 0, 0, 60, 60 }, { 1150, 4, 90, 70 }, { 30, 90, 400, 30 }
    };
    for (const auto& c : cases)
    {
        WindowPaintState s;
        s.width = 1680; // the full logo space, title and TAKE chip
        s.height = 900;
        s.outputMeterArea = { 1194, 8, 26, 56 };
        c.change (s);
        const auto whole = paintState (s);
        for (int pass = 0; pass < 2; ++pass) // the first keeps the band, the second reuses it
            for (const auto& part : parts)
            {
                auto image = LookTest::filled (s.width, s.height, juce::Colours::magenta);
                {
                    juce::Graphics g (image);
                    g.reduceClipRegion (part);
                    paintWindow (g, s);
                }
                int differing = 0;
                juce::Rectangle<int> where;
                for (int y = part.getY(); y < part.getBottom(); ++y)
                    for (int x = part.getX(); x < part.getRight(); ++x)
                        if (image.getPixelAt (x, y) != whole.getPixelAt (x, y))
                        {
                            ++differing;
                            where =
                                where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                        }
                EXPECT_EQ (differing, 0) << c.what << ", " << part.toString() << ", pass " << pass << ": differs in "
                                         << where.toString();
            }
    }
}

// A status text too long for its line is cut at a word, never mid-word
// ("take merged into demo_" was the old picture at the default size).
TEST (StatusLine, ALongTextIsCutAtAWord)
{
    const juce::Font font (11.0f);
    const juce::String text ("take merged into demo_track - Ctrl+Z takes it back");
    const auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s); };
    struct Case
    {
        float width;
        const char* shown;
    };
    const Case cases[] = {
        { fits (text) + 1.0f, "take merged into demo_track - Ctrl+Z takes it back" },
        { fits ("take merged into demo_track..."), "take merged into demo_track..." },
        { fits ("take merged into demo_track - C"), "take merged into demo_track..." },
        { fits ("take merged into demo_"), "take merged into..." },
        { fits ("tak..."), "tak..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StatusLine::elideAtWord (text, font, c.width), c.shown) << c.width;
}
