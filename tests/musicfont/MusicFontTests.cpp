/*
 * Checks the embedded music font by turning single glyphs into outlines and measuring their height
 * against the staff space. A global test environment keeps JUCE initialised while the tests run.
 * Tests that need the real typeface skip themselves when it is not built in, while the fallback
 * test runs either way.
 */
#include "musicfont/MusicFont.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
struct GuiRuntime : ::testing::Environment
{
    void SetUp() override { runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { runtime.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so it must not be deleted here.
const auto* const runtime = ::testing::AddGlobalTestEnvironment (new GuiRuntime());

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, not in a helper.
#define SKIP_WITHOUT_BRAVURA()                                                                                         \
    if (vexadaw::bravuraTypeface() == nullptr)                                                                         \
    GTEST_SKIP() << "built without the Bravura font (run scripts/setup.sh to fetch it)"

// Height of the ink of one glyph drawn in the music font at this staff space.
float inkHeight (juce::juce_wchar glyph, float space)
{
    juce::GlyphArrangement glyphs;
    // The outline's bounds give the ink alone, without the font's line spacing.
    glyphs.addLineOfText (vexadaw::musicFontForSpace (space), juce::String::charToString (glyph), 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds().getHeight();
}
} // namespace

TEST (MusicFont, EmbedsTheCheckedFontFile)
{
    SKIP_WITHOUT_BRAVURA();
    // The exact size pins one font file, so replacing the font means updating this number.
    EXPECT_EQ (vexadaw::bravuraSize(), 512924);
    EXPECT_EQ (juce::String (vexadaw::bravuraTypeface()->getName()), "Bravura");
}

TEST (MusicFont, OneEmIsFourStaffSpaces)
{
    SKIP_WITHOUT_BRAVURA();
    // A black notehead is one space high, a G clef a little over seven.
    EXPECT_NEAR (inkHeight (0xE0A4, 10.0f), 10.0f, 0.3f);
    EXPECT_NEAR (inkHeight (0xE0A4, 5.0f), 5.0f, 0.2f);
    const float clef = inkHeight (0xE050, 10.0f);
    EXPECT_GT (clef, 68.0f);
    EXPECT_LT (clef, 76.0f);
}

TEST (MusicFont, HasEveryNotationGlyph)
{
    SKIP_WITHOUT_BRAVURA();
    const juce::juce_wchar glyphs[] = { 0xE050, 0xE062, 0xE069, 0xE080, 0xE089, 0xE0A2, 0xE0A3, 0xE0A4, 0xE0A9,
                                        0xE0B3, 0xE240, 0xE245, 0xE260, 0xE261, 0xE262, 0xE263, 0xE264, 0xE4A0,
                                        0xE4A1, 0xE4E3, 0xE4E8, 0xE520, 0xE522, 0xE52B, 0xE52C, 0xE52D, 0xE52F,
                                        0xE883, 0xECA2, 0xECA3, 0xECA5, 0xECA7, 0xECA9, 0xECAB };
    // A glyph without an outline gives an empty path of height 0 and fails.
    for (auto glyph : glyphs)
        EXPECT_GT (inkHeight (glyph, 10.0f), 1.0f) << "U+" << juce::String::toHexString ((int)glyph);
}

TEST (MusicFont, WithheldTypefaceFallsBackToTheDefaultFont)
{
    // The switch outlives this test, so it is set back at the end. The checks are EXPECTs because
    // a failed ASSERT would return before that.
    vexadaw::setBravuraWithheld (true);
    EXPECT_EQ (vexadaw::bravuraTypeface(), nullptr);
    EXPECT_FLOAT_EQ (vexadaw::musicFontForSpace (5.0f).getHeight(), 15.0f);
    vexadaw::setBravuraWithheld (false);
}
