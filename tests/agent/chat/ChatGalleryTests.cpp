// Screenshots of the chat into the gallery (tests/gallery in the build
// tree): every message kind, the welcome at each amount of free space,
// compact mode, the offline pill and the composing strip. A few regions are
// checked; the images are for looking at.
#include "ChatTestSupport.h"

#include "LookTestEnvironment.h"
#include "look/Fonts.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::chat;
using vexadaw::testing::PanelRig;

namespace
{
// Shared by the wide and the narrow picture, so a message kind added here is drawn and measured in
// both.
void fillEveryKind (ChatPanel& p)
{
    p.addMessage (User, "make the **chorus** hit harder");
    p.addMessage (Agent, "## Plan\n- lift the kick 2 dB\n- add a `sidechain` to the pads\n1. bass **up**\n| track | "
                         "gain |\n| kick | +2 |");
    p.addMessage (Agent, "PLAN: tighten drums, then widen the pads");
    // The same tool word twice in a row, so the picture also covers a repeat.
    p.addMessage (ToolWord, "build");
    p.addMessage (ToolWord, "build");
    // The colour in the last detail is written with a leading # here and without one in the next
    // action, so both spellings are covered.
    p.addMessage (Action, "gain +2 dB", { "master", "gain", "Kick", "#ff6b8a" });
    p.addMessage (Action, "eq cut at 200 Hz", { "fx", "eq", "Bass", "3ddc97" });
    p.addMessage (Status, "saved");
    p.addMessage (Status, "you ACCEPTED this take");
    p.addMessage (Error, "render failed: the device vanished", { "retryable" });
    p.addMessage (Take, "+12/-3 notes  |  2 property changes", { "Kick", "Bass", "Pads" });
    // The waveform is addressed by message kind, so the take has to be in the list before this
    // call.
    p.setWaveform (Take, { 0.2f, 0.5f, 0.9f, 0.4f, 0.7f, 0.3f, 1.0f, 0.6f });
    p.addMessage (Ears, "mix report", { "mix", "-0.8", "0", "-9.4" });
    p.addMessage (Perception, "the low end\nkick and bass overlap at 60 Hz\npads mask the vocal\nhats are bright");
    p.addMessage (Block, "[selftest] 3 checks\nrender PASS\ndelta CLEAN\nscore FAIL");
    // The details are one flat list with four entries for each candidate: letter, file and two
    // figures. Twelve entries make three candidates.
    p.addMessage (BlindRound, "",
                  { "A", "a.wav", "-9.1", "-1.0", "B", "b.wav", "-8.7", "-0.6", "C", "c.wav", "-10.2", "-1.4" });
    auto card = std::make_unique<juce::Label> ("card", "an embedded card");
    card->setColour (juce::Label::backgroundColourId, Palette::raised);
    // The panel takes ownership of the component, so card must not be used after this.
    p.addComponentMessage (std::move (card), 60);
    // Comes last, so the streamed text stands below the finished messages.
    p.appendStream ("thinking about the groove", true);
}
} // namespace

TEST (ChatGallery, EveryMessageKind)
{
    PanelRig rig (460, 1500);
    fillEveryKind (rig.panel);
    auto image = rig.paint();
    LookTest::writeGallery (image, "chat_kinds");
    // The header band and the green idle dot.
    const auto dot = chatHeaderLayout (460.0f, 1500.0f, false, false, rig.panel.idleCaption, {}).dot;
    // The dot is looked up with the layout function, so the size passed to it has to match the
    // rig's 460 by 1500. The tolerance allows for smoothing.
    EXPECT_LE (LookTest::distance (image.getPixelAt ((int)dot.getCentreX(), (int)dot.getCentreY()), Palette::green),
               40);
    // Every kind painted a row of its own height.
    float previousBottom = -1.0f;
    // paintedY is a result of painting, so this loop depends on the paint call above. Rows may
    // touch but not overlap, and the small slack absorbs rounding.
    for (auto& m : rig.panel.getMessages())
    {
        // A folded message has no row of its own to compare.
        if (m.folded)
            continue;
        EXPECT_GE (m.paintedY, previousBottom - 0.01f);
        previousBottom = m.paintedY + m.height;
    }
}

TEST (ChatGallery, WelcomeAtEachAmountOfFreeSpace)
{
    struct Row
    {
        int height;
        int cards;
        bool tall;
        int pills;
    };
    // Free space (topGap) = view height - 20 with no messages; view = panel - 32.
    const Row rows[] = {
        { 130, 0, false, 0 }, { 200, 0, false, 0 }, { 330, 3, false, 0 }, { 460, 3, true, 0 }, { 560, 3, true, 2 }
    };
    // A panel of 330 leaves 330 - 32 - 20 = 278 pixels free, enough for three low cards; 460
    // leaves 408 and makes them tall; 560 leaves 508 and adds the two pills. The first two rows
    // leave 78 and 148, too little for either.
    for (auto& row : rows)
    {
        PanelRig rig (400, row.height);
        // Painting also fills the hit boxes that are counted below, so it has to come first.
        auto image = rig.paint();
        LookTest::writeGallery (image, "chat_welcome_" + juce::String (row.height));
        int cards = 0, pills = 0;
        float cardHeight = 0.0f;
        for (auto& h : rig.panel.getContent().hitBoxes)
        {
            // The three starter cards have consecutive ids from this base, and the two suggestion
            // pills likewise from theirs.
            if (h.id >= ChatHitId::starter && h.id < ChatHitId::starter + 3)
            {
                ++cards;
                cardHeight = h.h;
            }
            if (h.id == ChatHitId::suggestion || h.id == ChatHitId::suggestion + 1)
                ++pills;
        }
        EXPECT_EQ (cards, row.cards) << row.height << " topGap " << rig.panel.getContent().topGap;
        EXPECT_EQ (pills, row.pills) << row.height;
        // Without cards cardHeight is still zero, so there is nothing to compare.
        if (cards > 0)
            EXPECT_FLOAT_EQ (cardHeight, row.tall ? 34.0f : 22.0f) << row.height;
    }
}

TEST (ChatGallery, CompactComposingAndOfflineStates)
{
    struct Row
    {
        const char* name;
        bool compact, composing, offline;
    };
    const Row rows[] = { { "chat_compact_composing", true, true, false },
                         { "chat_compact_offline", true, false, true },
                         { "chat_header_composing", false, true, false },
                         { "chat_header_offline", false, false, true } };
    for (auto& row : rows)
    {
        PanelRig rig (480, 520);
        rig.panel.idleCaption = "KG online";
        rig.panel.compact = row.compact;
        // compact is a plain field and setting it lays nothing out, so the layout is run by hand.
        rig.panel.resized();
        rig.panel.composing = row.composing;
        rig.panel.offline = row.offline;
        rig.panel.addMessage (User, "make it groove");
        rig.panel.appendStream ("I am placing the kick on every beat and", false);
        // Steps the rig's own clock and calls the timer directly: 60 ticks of 24 ms are 1440 ms of
        // animation without waiting, enough for the fade to pass 0.9.
        for (int i = 0; i < 60; ++i)
        {
            rig.ms += 24;
            rig.panel.timerCallback();
        }
        auto image = rig.paint();
        LookTest::writeGallery (image, row.name);
        if (row.compact)
        {
            // The state pill is centred at the top in the state's colour.
            const auto colour = row.offline ? Palette::pink : Palette::orange;
            // Searches 200 pixels around the middle of the 480 wide panel on one line. A single
            // close pixel is enough, so the caption and its width do not matter.
            bool found = false;
            for (int x = 140; x < 340 && ! found; ++x)
                found = LookTest::distance (image.getPixelAt (x, 17), colour) < 60;
            EXPECT_TRUE (found) << row.name;
            EXPECT_EQ (image.getPixelAt (2, 200), Palette::voidBg) << "compact paints no background";
        }
        else
        {
            // The layout gets the same state and caption as the panel, since it is to return the
            // dot of that very header.
            const auto dot = chatHeaderLayout (480.0f, 520.0f, row.composing, row.offline, "KG online", {}).dot;
            EXPECT_LE (LookTest::distance (image.getPixelAt ((int)dot.getCentreX(), (int)dot.getCentreY()),
                                           row.offline ? Palette::pink : Palette::orange),
                       40);
        }
        // Being offline must not start the composing fade: after the same 60 ticks it is still
        // exactly zero.
        if (row.composing)
            EXPECT_GT (rig.panel.stateFade, 0.9f);
        else
            EXPECT_EQ (rig.panel.stateFade, 0.0f);
    }
}

TEST (ChatGallery, ComposingStripWithAndWithoutTheMusicFont)
{
    // Lives outside the loop because the second pass compares against it, so the pass without the
    // font has to run first.
    juce::Image fallback;
    for (bool withFont : { false, true })
    {
        PanelRig rig (480, 400);
        // A skip leaves the whole test, but by then the pass without the font has already been
        // checked.
        if (withFont && ! rig.panel.hasMusicTypeface())
            GTEST_SKIP() << "built without the Bravura font";
        if (! withFont)
            rig.panel.setMusicTypeface (nullptr);
        rig.panel.compact = true;
        rig.panel.resized();
        rig.panel.composing = true;
        // Both passes take the same 80 ticks, 1920 ms in all, which puts the waves at the same
        // phase for the comparison.
        for (int i = 0; i < 80; ++i)
        {
            rig.ms += 24;
            rig.panel.timerCallback();
        }
        juce::Image image (juce::Image::ARGB, 480, 400, true);
        {
            juce::Graphics g (image);
            g.fillAll (Palette::voidBg);
            // Paints the strip alone onto a known background, so the pixels counted below cannot
            // come from the transcript or the header.
            rig.panel.paintComposing (g);
        }
        LookTest::writeGallery (image, withFont ? "chat_composing_font" : "chat_composing_fallback");
        // Counts pixels in the bottom 108 rows. The threshold of 6 is low so that faint waves
        // count too.
        int lit = 0;
        for (int y = 292; y < 400; ++y)
            for (int x = 0; x < 480; x += 2)
                lit += LookTest::distance (image.getPixelAt (x, y), Palette::voidBg) > 6 ? 1 : 0;
        EXPECT_GT (lit, 20) << "the strip shows waves and glyphs";
        for (int x = 0; x < 480; x += 7)
            EXPECT_EQ (image.getPixelAt (x, 200), Palette::voidBg) << "nothing above the strip";
        if (! withFont)
            fallback = image;
        else
        {
            // Same clock, same waves: only the glyphs differ from the note heads.
            int differing = 0;
            // Reads every pixel here, as the glyphs are small and both images have the same size.
            for (int y = 292; y < 400; ++y)
                for (int x = 0; x < 480; ++x)
                    differing += LookTest::distance (image.getPixelAt (x, y), fallback.getPixelAt (x, y)) > 10 ? 1 : 0;
            EXPECT_GT (differing, 200) << "the music font draws its glyphs";
        }
    }
}

// The docked column is 330 px at most: every line of every kind stays inside
// the transcript there, long words and long status, tool and report lines
// included.
TEST (ChatGallery, NarrowDockKeepsEveryLineInside)
{
    PanelRig rig (318, 1400);
    fillEveryKind (rig.panel);
    auto& p = rig.panel;
    // These texts are longer than the column is wide. The link and the tool word have no blanks to
    // break at, so wrapping at spaces alone would not keep them inside.
    p.addMessage (User,
                  "make the chorus hit harder and then give the bridge a half-time feel with a filtered pad swell");
    p.addMessage (Agent, "I lifted the kick by two decibels, side-chained the pads to it and rewrote the bassline "
                         "around the new groove: https://example.invalid/a/really/long/link/without/any/blanks/in/it");
    p.addMessage (Status, "saved songs/snapdemo.json after the producer rewrote four tracks and two sections");
    p.addMessage (ToolWord, "render_stems_and_compare_loudness_against_reference_take");
    p.addMessage (Block, "[selftest] a report whose lines are much longer than the docked column is wide\n"
                         "render PASS after the engine rebuilt every track of the song from scratch");
    p.addMessage (Error, "render failed: the audio device vanished while the take was being written to disk");
    auto image = rig.paint();
    LookTest::writeGallery (image, "chat_narrow");

    const auto contentWidth = (float)p.getContent().getWidth();
    // A width of zero would make each of the checks below fail for the same reason, so the test
    // stops here instead.
    ASSERT_GT (contentWidth, 0.0f);
    // Run positions are relative to their message, so originX is added to get content coordinates.
    // Half a pixel of slack covers rounding in the text widths. Only the right edge is checked.
    for (auto& m : p.getMessages())
        for (auto& line : m.lines)
            for (auto& run : line.runs)
                EXPECT_LE (m.originX + run.x + run.width, contentWidth + 0.5f)
                    << "kind " << m.kind << ": \"" << run.text << "\" passes the right edge";
}
