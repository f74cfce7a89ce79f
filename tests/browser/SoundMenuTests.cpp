// New tracks from the rail and the add-track menu, source assignment, and
// the sound menu's items.

#include "browser/RailSources.h"
#include "browser/SoundMenus.h"

#include <gtest/gtest.h>

using namespace vexadaw;

// A drop is rounded down to the start of its bar, not to the nearest one, and held inside the
// song. Eight bars of 4/4 are 32 beats, so 13.7 gives floor (13.7 / 4) * 4 = 12, 31.99 still gives
// 28, 999 is held at 28 and -5 at 0.
TEST (RailTrack, SeedNoteAtTheBarOfTheDropAndGainBySection)
{
    Song song;
    song.lengthBars = 8.0;
    struct Case
    {
        const char* section;
        const char* id;
        double beat, seed, gain;
        const char* kind;
    };
    // The section alone decides the source kind and the starting gain here: KITS starts at -8 dB,
    // the two others at -6 dB.
    const Case cases[] = {
        { "INSTRUMENTS", "kick_808", 13.7, 12.0, -6.0, "faust" },
        { "KITS", "808_core", 999.0, 28.0, -8.0, "sample" }, // past the end: the last bar
        { "VST3", "Surge XT", -5.0, 0.0, -6.0, "vst3" },
        { "INSTRUMENTS", "rhodes", 31.99, 28.0, -6.0, "faust" },
    };
    for (const auto& c : cases)
    {
        const auto t = makeRailTrack (song, c.section, c.id, c.beat);
        EXPECT_EQ (t.name, c.id);
        EXPECT_EQ (t.source.kind, c.kind) << c.id;
        EXPECT_DOUBLE_EQ (t.gainDb, c.gain) << c.id;
        // ASSERT leaves the test when the seed note is missing; an EXPECT would go on and index
        // notes[0] of an empty vector.
        ASSERT_EQ (t.notes.size(), 1u);
        EXPECT_DOUBLE_EQ (t.notes[0].start, c.seed) << c.id << " at " << c.beat;
        EXPECT_EQ (t.notes[0].pitch, 60);
        EXPECT_DOUBLE_EQ (t.notes[0].len, 0.25);
        EXPECT_DOUBLE_EQ (t.notes[0].vel, 0.8);
    }

    // The bar length has to come from the meter map: in 3/4 beat 7 lies in the bar starting at 6,
    // while a fixed 4/4 would give 4.
    song.meterMap = { { 0.0, 3, 4 } };
    EXPECT_DOUBLE_EQ (makeRailTrack (song, "INSTRUMENTS", "x", 7.0).notes[0].start, 6.0) << "bars of three beats";

    const juce::String longId = "an_instrument_with_a_very_long_name";
    // The name is cut to 24 of the 35 characters, but the source id must stay whole, or it would
    // no longer match the instrument that was dropped.
    const auto t = makeRailTrack (song, "INSTRUMENTS", longId, 0.0);
    EXPECT_EQ (t.name, longId.substring (0, 24));
    EXPECT_EQ (t.name.length(), 24);
    EXPECT_EQ (t.source.id, longId);
}

TEST (AddTrackMenu, TemplatesAndTheMenuItself)
{
    EXPECT_EQ (makeAudioTrack().notes.size(), 0u);
    EXPECT_EQ (makeAudioTrack().source.kind, "audio");
    EXPECT_EQ (makeAudioTrack().name, "audio");
    EXPECT_DOUBLE_EQ (makeKitTrack ("tape").gainDb, -8.0);
    EXPECT_EQ (makeDexedTrack().source.id, "Dexed");
    EXPECT_DOUBLE_EQ (makeDexedTrack().gainDb, -9.0);
    EXPECT_EQ (makeFaustTrack ("rhodes").notes.size(), 1u);

    // The voices under their families, a band's order, each sorted: the
    // marimba is found under the mallets, not beside the mbira in a wall.
    juce::String chosen;
    // The callback receives the finished track. It keeps the name by reference, so the choice can
    // be checked after an item's action has run.
    auto menu = buildAddTrackMenu ({ "rhodes", "mbira", "kick_808", "marimba", "bass_warm", "acid303", "glockenspiel" },
                                   { "tape" }, [&] (SongTrack t) { chosen = t.name; });
    juce::StringArray top;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            top.add (it.getItem().text);
    EXPECT_EQ (top.joinIntoString ("|"),
               "Audio (empty)|Instruments|Drums|Bass|Keys|Leads|Mallets + bells|World + more|Sample kit|Dexed (VST3)");
    juce::StringArray mallets;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Mallets + bells")
            for (juce::PopupMenu::MenuItemIterator in (*it.getItem().subMenu); in.next();)
                mallets.add (in.getItem().text);
    EXPECT_EQ (mallets.joinIntoString ("|"), "glockenspiel|marimba");
    // The second iterator argument makes the walk enter submenus; without it kick_808, which sits
    // under its family, would not be reached. Calling action() picks the item without showing the
    // menu.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "kick_808")
            it.getItem().action();
    EXPECT_EQ (chosen, "kick_808");
}

TEST (SoundMenu, TicksTheCurrentSourceInItsOwnKindOnly)
{
    SongTrack track;
    track.source.kind = "faust";
    track.source.id = "rhodes";
    // The instrument and the kit share the id rhodes, so a tick decided by id alone would appear
    // twice. The kind has to match as well.
    auto menu = buildSoundMenu (track, { "piano", "rhodes" }, { "rhodes" }, { "Surge XT", "Surge XT" }, {}, {});
    juce::StringArray ticked, subs;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            subs.add (item.text);
        if (item.isTicked)
            ticked.add (item.text);
    }
    EXPECT_EQ (ticked, juce::StringArray ("rhodes")) << "the kit called rhodes is not ticked";
    EXPECT_EQ (subs, juce::StringArray ({ "Faust instrument", "Sample kit", "VST3" }));

    // With no plug-ins the VST3 submenu is left out, but the browse item stays, and at the top
    // level, since this walk does not enter submenus.
    auto noPlugins = buildSoundMenu (track, {}, {}, {}, {}, {});
    bool hasVst = false, hasBrowse = false;
    for (juce::PopupMenu::MenuItemIterator it (noPlugins); it.next();)
    {
        hasVst = hasVst || it.getItem().text == "VST3";
        hasBrowse = hasBrowse || it.getItem().text == "Browse the sound library (Sounds rail)...";
    }
    EXPECT_FALSE (hasVst);
    EXPECT_TRUE (hasBrowse);
}

TEST (AssignSource, KindByRailSectionParamsClearedPresetKept)
{
    Song song;
    SongTrack t;
    t.source = { "vst3", "Surge XT", "keep.fxp", { { "cutoff", 0.3f } } };
    // The list holds a copy of t, so the checks below read song.tracks[0]. Old parameters belong
    // to the old source and must go, while the preset text survives the change of kind.
    song.tracks = { t };
    EXPECT_TRUE (assignTrackSource (song, 0, "KITS", "tape"));
    EXPECT_EQ (song.tracks[0].source.kind, "sample");
    EXPECT_EQ (song.tracks[0].source.id, "tape");
    EXPECT_TRUE (song.tracks[0].source.params.empty());
    EXPECT_EQ (song.tracks[0].source.preset, "keep.fxp");
    EXPECT_TRUE (assignTrackSource (song, 0, "INSTRUMENTS", "rhodes"));
    EXPECT_EQ (song.tracks[0].source.kind, "faust");
    // With one track, index 1 is just past the end and -1 is below the start. Both must be refused
    // with the source untouched.
    const auto before = song.tracks[0].source.id;
    EXPECT_FALSE (assignTrackSource (song, 1, "VST3", "x"));
    EXPECT_FALSE (assignTrackSource (song, -1, "VST3", "x"));
    EXPECT_EQ (song.tracks[0].source.id, before);
}

TEST (RailVoices, EffectsAndTestVoicesNeverOffered)
{
    const auto ids = placeableVoiceIds();
    // The lower bound keeps the loop below from passing on an empty list.
    EXPECT_GT (ids.size(), 50);
    for (const auto& id : ids)
        EXPECT_FALSE (id.startsWith ("fx_") || id == "master_limiter" || id == "test_sine") << id;
    EXPECT_TRUE (ids.contains ("kick_808"));
}
