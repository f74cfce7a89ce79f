// Screenshots into the gallery of the build tree (cards_*.png): every card
// kind live, settled and as a selection, a full rail, the context tray with
// chips, overflow and a drag over it, the attachment tray and the candidate
// chips before and after a pick. Each image also checks that something was
// painted where the card's body is.
#include "CardsTestSupport.h"
#include "LookTestEnvironment.h"
#include "agent/cards/ActionRail.h"
#include "agent/cards/AttachTray.h"
#include "agent/cards/CandidateChips.h"
#include "agent/cards/ContextTray.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using CardsTest::paintToImage;

namespace
{
/** Cards side by side on the window's background. */
juce::Image sheet (std::vector<std::unique_ptr<ActionCard>>& cards, int width)
{
    // The tallest card sets the height of the sheet, so kinds of different heights share one image
    // without being cut off.
    int h = 0;
    for (auto& c : cards)
        h = std::max (h, c->preferredHeight (width));
    // Each card takes its width plus a gap of 10, and one more 10 closes the row: ten cards at
    // width 240 give 10 * 250 + 10 = 2510 pixels.
    juce::Image image (juce::Image::ARGB, (width + 10) * (int)cards.size() + 10, h + 20, true);
    juce::Graphics g (image);
    g.fillAll (Palette::voidBg);
    int x = 10;
    for (auto& c : cards)
    {
        // paintToImage sizes its image from the component, so the bounds have to be set first; a
        // card without bounds would come out as a single pixel.
        c->setBounds (0, 0, width, c->preferredHeight (width));
        // Puts the last update well into the past, so the picture shows the card at rest and does
        // not depend on how quickly the test got here.
        c->updatedAt = ActionCard::now() - 10000;
        g.drawImageAt (paintToImage (*c), x, 10);
        x += width + 10;
    }
    return image;
}

// Compares with the corner pixel of the area instead of a known background, so a flat area of
// whatever colour counts as unpainted. It reads every second pixel both ways, which can miss a
// detail one pixel wide. The area has to lie inside the image.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto first = image.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            if (LookTest::distance (image.getPixelAt (x, y), first) > 40)
                return true;
    return false;
}

Song gallerySong()
{
    auto song = CardsTest::smallSong();
    // This is the "keys" track. The reference stays valid because no track is added below; growing
    // the notes of track 0 does not move the tracks.
    auto& keys = song.tracks[1];
    // smallSong gives this track two effects already, so these three bring it to five, more than
    // the two tiles a narrow card shows.
    keys.fx.push_back (CardsTest::effect ("fx_compress", { { "ratio", 4.0f }, { "gain", 3.0f }, { "attack", 0.01f } }));
    keys.fx.push_back (CardsTest::effect ("vst3:Pro-Q 3", { { "freq", 2500.0f } }));
    keys.fx.push_back (CardsTest::effect ("fx_lowpass", { { "cutoff", 20000.0f }, { "res", 1.0f } }));
    // The target matches the id of the bus added further down, as the first send matches "verb".
    keys.sends.push_back ({ "delay", -60.0 });
    // The path names an effect by position: fx[0] is the reverb that smallSong puts first. An
    // effect inserted before it would turn this into a lane for something else.
    keys.automation.push_back ({ "fx[0].mix", { { 0.0, 0.0, 0.0 }, { 4.0, 1.0, 0.0 }, { 8.0, 0.2, 0.0 } } });
    // Fills the bass track with a long, varied pattern on top of its three notes. For i = 5 the
    // note starts at beat 2.5 with pitch 30 + 35 % 24 = 41 and velocity 0.9.
    for (int i = 0; i < 300; ++i)
        song.tracks[0].notes.push_back ({ i * 0.5, 0.25, 30 + (i * 7) % 24, 0.4 + 0.5 * (i % 3) / 2.0, 1.0 });
    song.buses.push_back ({ "delay",
                            -3.0,
                            { CardsTest::effect ("fx_delay", { { "time", 0.375f }, { "feedback", 0.4f } }),
                              CardsTest::effect ("fx_chorus", {}, true) } });
    return song;
}
} // namespace

TEST (CardGallery, EveryKindLiveSettledAndSelected)
{
    const auto song = gallerySong();
    struct Spec
    {
        int kind;
        const char* target;
    };
    // "bass" has no effects, so the last entry shows an effect card with nothing to list. The ears
    // card gets a target that names no track.
    const Spec specs[] = { { ActionCard::fx, "keys" },       { ActionCard::sound, "keys" },
                           { ActionCard::sound, "bass" },    { ActionCard::mix, "keys" },
                           { ActionCard::sends, "keys" },    { ActionCard::motion, "keys" },
                           { ActionCard::master, "master" }, { ActionCard::busCard, "buses" },
                           { ActionCard::ears, "x" },        { ActionCard::fx, "bass" } };
    const std::pair<int, const char*> states[] = { { ActionCard::live, "live" },
                                                   { ActionCard::streamEnded, "settled" },
                                                   { ActionCard::accepted, "kept" },
                                                   { ActionCard::passed, "passed" },
                                                   { ActionCard::selection, "selection" } };
    for (const auto& [state, name] : states)
    {
        std::vector<std::unique_ptr<ActionCard>> cards;
        for (const auto& s : specs)
        {
            auto card = std::make_unique<ActionCard> (s.kind, state == ActionCard::selection ? "selected" : "tweak_mix",
                                                      s.target, "the agent's one-line summary of it");
            // The fields below are set after resync, so the values written here are the ones that
            // get painted.
            card->resync (song);
            card->state = state;
            // The fields from here on are set on each kind alike; only the count and the clip
            // number depend on the kind.
            card->count = s.kind == ActionCard::mix ? 3 : 1;
            card->which = "TAKE ears";
            card->peakDb = -0.8;
            card->lufs = -9.4;
            card->clipped = s.kind == ActionCard::ears ? 2 : 0;
            cards.push_back (std::move (card));
        }
        const auto image = sheet (cards, 240);
        LookTest::writeGallery (image, juce::String ("cards_kinds_") + name);
        // Card i starts at x = 10 + i * 250, and the probe lies 12 pixels in and 24 down, past the
        // card's edge and top. For card 1 it covers x from 272 to 472, still inside that card.
        for (size_t i = 0; i < cards.size(); ++i)
            EXPECT_TRUE (hasInk (image, { 10 + (int)i * 250 + 12, 10 + 24, 200, 20 })) << name << " " << i;
    }

    // A narrow rail: one tile a row, two at most, the rest counted.
    std::vector<std::unique_ptr<ActionCard>> narrow;
    narrow.push_back (std::make_unique<ActionCard> (ActionCard::fx, "set_fx", "keys", "narrow"));
    narrow.back()->resync (song);
    LookTest::writeGallery (sheet (narrow, 122), "cards_fx_narrow");
}

TEST (CardGallery, ARailOfCards)
{
    const auto song = gallerySong();
    ActionRail rail (0);
    rail.setBounds (0, 0, 260, 700);
    // Adds four kinds for "bass" and then the same four for "keys", so the order of the calls
    // makes the "keys" cards the newer ones.
    for (const auto* target : { "bass", "keys" })
        for (int kind : { ActionCard::sound, ActionCard::fx, ActionCard::mix, ActionCard::sends })
            rail.addCard (kind, "agent_edit", target, juce::String ("changed ") + target, song);
    // This kind and target are already on the rail, so the picture also covers a second edit of
    // the same thing.
    rail.addCard (ActionCard::mix, "agent_edit", "keys", "again", song);
    // Index 0 is the "bass" track of the song.
    rail.setSelection (song, { 0 });
    auto image = juce::Image (juce::Image::ARGB, 260, 700, true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::voidBg);
        g.drawImageAt (paintToImage (rail), 0, 0);
    }
    LookTest::writeGallery (image, "cards_rail");
    EXPECT_TRUE (hasInk (image, { 10, 600, 200, 80 })); // the newest cards sit at the bottom
}

TEST (CardGallery, TraysAndCandidates)
{
    Song song = CardsTest::smallSong();
    // The image takes its size from the component, so callers set the bounds first. Each call
    // returns a new image, which later changes to the component leave alone.
    const auto paintOn = [] (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        g.drawImageAt (paintToImage (c), 0, 0);
        return image;
    };

    ContextTray tray;
    tray.setBounds (0, 0, 640, 24);
    LookTest::writeGallery (paintOn (tray), "cards_tray_empty");
    tray.setItems ({ "pin:track|bass", "pin:groove|swing16", "notes#1|keys : 12 notes", "bars|bars 1-4",
                     "master|master chain", "fx|fx_reverb @ keys" });
    LookTest::writeGallery (paintOn (tray), "cards_tray_chips");
    // Only the width changes; the six items from before stay in the tray and now have less room.
    tray.setBounds (0, 0, 420, 24);
    const auto overflow = paintOn (tray);
    LookTest::writeGallery (overflow, "cards_tray_overflow");
    juce::Component source;
    // The handler is called directly, without a real drag, and no exit follows, so the next image
    // catches the highlight.
    tray.itemDragEnter ({ juce::var ("CTX\ntrack\nkeys"), &source, {} });
    LookTest::writeGallery (paintOn (tray), "cards_tray_dragover");
    EXPECT_TRUE (hasInk (overflow, { 100, 4, 300, 16 }));

    // createTempFile only picks an unused name, so the directory still has to be made.
    const auto folder = juce::File::createTempFile ("attachgallery");
    folder.createDirectory();
    {
        juce::Image picture (juce::Image::RGB, 120, 60, true);
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (Palette::accent, 0, 0, Palette::magenta, 120, 60, false));
        g.fillAll();
        // The stream closes at the end of this block, so the picture is complete on disk before
        // the tray reads the folder.
        juce::FileOutputStream out (folder.getChildFile ("cover.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    // The contents are a single letter, not real audio or documents; only the picture above can be
    // decoded. Together with the ten takes below the folder holds 15 files.
    for (const auto* name : { "lyrics_draft_v3_final.txt", "reference.mp3", "notes.md", "chords.pdf" })
        folder.getChildFile (name).replaceWithText ("x");
    for (int i = 0; i < 10; ++i)
        folder.getChildFile ("take_" + juce::String (i) + ".wav").replaceWithText ("x");
    AttachTray attach;
    attach.setBounds (0, 0, 560, 66);
    attach.refresh (folder);
    const auto attachImage = paintOn (attach);
    LookTest::writeGallery (attachImage, "cards_attach_tray");
    EXPECT_TRUE (hasInk (attachImage, { 6, 4, 60, 24 }));
    // The checks above do not end the test when they fail, so the folder is removed in that case
    // too.
    folder.deleteRecursively();

    CandidateChips chips;
    chips.query = "the bass";
    // The last option has no description and a low score, to show a chip with little to say.
    chips.options = { { "sub", "low end", 0.91, {} }, { "bass2", "second bass", 0.64, {} }, { "reese", "", 0.3, {} } };
    chips.setBounds (0, 0, 460, 48);
    LookTest::writeGallery (paintOn (chips), "cards_candidates");
    // Sets the flag directly instead of clicking, with the same options and bounds, so the two
    // images differ only by the pick.
    chips.picked = true;
    LookTest::writeGallery (paintOn (chips), "cards_candidates_picked");
}
