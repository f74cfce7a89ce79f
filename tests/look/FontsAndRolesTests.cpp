/*
 * Table tests for the small lookups behind the look: typeface name to face, component ID to button
 * role, character to segment bits, and track or section to colour. The inputs include near misses
 * such as another letter case, a missing "#" or an empty string, because the fallback is as much a
 * part of the contract as the match. The font tests also compare typeface pointers, since sharing
 * one object per face is part of what they check.
 */
#include "look/Fonts.h"
#include "look/SevenSegment.h"
#include "look/TrackColour.h"
#include "look/VexaLookAndFeel.h"
#include "song/Song.h"

#include <gtest/gtest.h>

using VexaFonts::Face;

// A name with "mono" in it, in upper or lower case, maps to the monospaced face. The sans and
// serif placeholders must match exactly: "<Sans-Serif>" gives Inter, while "<sans-serif>" falls
// through to Face::framework, as do other names and the empty one.
TEST (VexaFonts, MapsTypefaceNamesToTheEmbeddedFaces)
{
    struct Case
    {
        juce::String name;
        bool bold;
        Face expected;
    };
    const Case cases[] = {
        { "<Monospaced>", false, Face::monoRegular },   { "<Monospaced>", true, Face::monoBold },
        { "JetBrains Mono", false, Face::monoRegular }, { "SOME MONO FACE", true, Face::monoBold },
        { "Noto Sans Mono", false, Face::monoRegular }, { "<Sans-Serif>", false, Face::interRegular },
        { "<Sans-Serif>", true, Face::interSemiBold },  { "<Serif>", false, Face::interRegular },
        { "<Serif>", true, Face::interSemiBold },       { "DejaVu Sans", false, Face::framework },
        { "<sans-serif>", false, Face::framework },     { "", false, Face::framework },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VexaFonts::faceFor (c.name, c.bold), c.expected) << c.name << " bold=" << c.bold;
}

TEST (VexaFonts, EmbeddedFacesLoadOnceAndAreDistinct)
{
    const Face faces[] = { Face::interRegular, Face::interSemiBold, Face::monoRegular, Face::monoBold };
    // Holds plain addresses, which is enough to show that no two faces share a typeface.
    juce::Array<juce::Typeface*> seen;
    for (auto face : faces)
    {
        auto t = VexaFonts::typeface (face);
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t.get(), VexaFonts::typeface (face).get()) << "made once, then shared";
        EXPECT_FALSE (seen.contains (t.get()));
        seen.add (t.get());
    }
    // Face::framework stands for "no embedded face", so callers must expect null for it.
    EXPECT_EQ (VexaFonts::typeface (Face::framework), nullptr);
    EXPECT_TRUE (VexaFonts::typeface (Face::interRegular)->getName().containsIgnoreCase ("Inter"));
    EXPECT_TRUE (VexaFonts::typeface (Face::monoBold)->getName().containsIgnoreCase ("JetBrains"));
}

// Compares pointers rather than names, so the look-and-feel has to hand out the very objects that
// VexaFonts shares.
TEST (VexaFonts, LookAndFeelServesFontsFromTheEmbeddedFaces)
{
    VexaLookAndFeel lf;
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font ("MONO", 12.0f, juce::Font::plain)).get(),
               VexaFonts::typeface (Face::monoRegular).get());
    EXPECT_EQ (lf.getTypefaceForFont (VexaFonts::mono (9.5f, true)).get(), VexaFonts::typeface (Face::monoBold).get());
    EXPECT_EQ (lf.getTypefaceForFont (VexaFonts::sans (13.0f, true)).get(),
               VexaFonts::typeface (Face::interSemiBold).get());
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (13.0f)).get(), VexaFonts::typeface (Face::interRegular).get());

    // Text measured with a default font uses Inter's metrics, not a system face's.
    const juce::Font viaDefault (20.0f);
    // A Font made from a typeface has JUCE's default height, so it is set to 20 below before the
    // widths are compared.
    const juce::Font viaInter (VexaFonts::typeface (Face::interRegular));
    EXPECT_FLOAT_EQ (viaDefault.getStringWidthFloat ("Tempo 128"),
                     viaInter.withHeight (20.0f).getStringWidthFloat ("Tempo 128"));
}

// The match is case-sensitive and does not trim: "Primary" and " solo" both end up as the standard
// role.
TEST (ButtonRoles, ComeFromTheExactComponentId)
{
    const std::pair<const char*, ButtonRole> cases[] = {
        { "primary", ButtonRole::primary },  { "danger", ButtonRole::danger }, { "confirm", ButtonRole::confirm },
        { "mute", ButtonRole::mute },        { "solo", ButtonRole::solo },     { "keycap", ButtonRole::keycap },
        { "Primary", ButtonRole::standard }, { "MUTE", ButtonRole::standard }, { " solo", ButtonRole::standard },
        { "", ButtonRole::standard },
    };
    for (const auto& [id, role] : cases)
        EXPECT_EQ (buttonRoleFor (id), role) << id;
}

// For example '1' lights b and c, 0x20 + 0x10 = 0x30, and '-' lights g alone. The point has no
// segments and gives 0 like a letter, although textWidth below does reserve room for it.
TEST (SevenSegment, LightsTheSegmentsOfEachCharacter)
{
    // Segments a..g as bits 0x40..0x01, read off the usual digit shapes.
    const std::pair<char, int> cases[] = {
        { '0', 0x7E }, { '1', 0x30 }, { '2', 0x6D }, { '3', 0x79 }, { '4', 0x33 }, { '5', 0x5B }, { '6', 0x5F },
        { '7', 0x70 }, { '8', 0x7F }, { '9', 0x7B }, { '-', 0x01 }, { '.', 0 },    { 'A', 0 },    { ' ', 0 },
    };
    for (const auto& [c, bits] : cases)
        EXPECT_EQ (SevenSegment::segmentsFor ((juce::juce_wchar)c), bits) << c;
}

// At a height of 20 a digit advances 0.52 * 20 * 1.34 = 13.936 and the point 1.768 + 1.35 * 2.3 =
// 4.873, so "12.5" is about 46.68 wide. Letters add nothing and a minus counts as a full digit.
TEST (SevenSegment, SkipsLettersWithoutTakingSpace)
{
    const auto h = 20.0f;
    const auto digit = 0.52f * h * 1.34f;
    // The lower limit of 1.6 for the point's size takes over below a height of about 14, so it is
    // not reached here.
    const auto dot = 0.17f * 0.52f * h + 1.35f * std::max (0.115f * h, 1.6f);
    EXPECT_FLOAT_EQ (SevenSegment::textWidth ("12.5", h), 3 * digit + dot);
    EXPECT_FLOAT_EQ (SevenSegment::textWidth ("BPM12.5x", h), SevenSegment::textWidth ("12.5", h));
    EXPECT_FLOAT_EQ (SevenSegment::textWidth ("-", h), digit);
    EXPECT_FLOAT_EQ (SevenSegment::textWidth ("", h), 0.0f);
}

// Text counts when it is "#" followed by exactly six hex digits, in either case, and the colour
// comes out opaque. Otherwise the index picks one of ten palette entries, wrapping both ways: 12
// gives entry 2 and -1 gives entry 9.
TEST (TrackColour, ReadsSixHexDigitsElseThePalette)
{
    struct Case
    {
        const char* text;
        int index;
        juce::uint32 expected;
    };
    // The second case uses index 3, whose palette entry is 0xffe8837b, so it shows that valid text
    // wins over the palette.
    const Case cases[] = {
        { "#00ff00", 0, 0xff00ff00 },   { "#7AA2F7", 3, 0xff7aa2f7 },
        { "", 12, 0xfff8b48a }, // index mod 10
        { "", 0, 0xff7aa2f7 },          { "", 9, 0xff9aa7ff },
        { "#abc", 1, 0xff81c995 },                              // short form: the palette, never a transparent track
        { "00ff00", 1, 0xff81c995 },                            // no "#"
        { "#00ff0g", 2, 0xfff8b48a },                           // not hex
        { "#00ff00ff", 3, 0xffe8837b },                         // too long
        { "##00ff00", 4, 0xffc792ea },  { "", -1, 0xff9aa7ff }, // negative index wraps
    };
    for (const auto& c : cases)
    {
        vexadaw::SongTrack track;
        track.color = c.text;
        EXPECT_EQ (trackColour (track, c.index).getARGB(), c.expected) << c.text << " index " << c.index;
    }
}

#include "look/Palette.h"
#include "look/SectionColour.h"

// Case, digits, spaces and punctuation drop out before hashing, so "Chorus", "CHORUS 2" and
// "cho-rus" must agree. "123" and "" have no letters left and share one entry.
TEST (SectionColour, HashesTheLettersOfTheName)
{
    // Expected entries from the 31 h + c hash of the lower-case letters, worked out apart from this code.
    const std::pair<const char*, juce::Colour> cases[] = {
        { "Chorus", Palette::green },  { "CHORUS 2", Palette::green }, { "cho-rus", Palette::green },
        { "verse 2", Palette::gold },  { "Intro", Palette::green },    { "drop!", Palette::violet },
        { "Bridge", Palette::accent }, { "outro", Palette::gold },     { "123", Palette::accent },
        { "", Palette::accent },
    };
    for (const auto& [name, colour] : cases)
        EXPECT_EQ (sectionColour (name).getARGB(), colour.getARGB()) << name;
}
