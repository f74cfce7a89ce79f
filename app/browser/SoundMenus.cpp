/*
 * Builds tracks for sounds the user picks, and the two menus that offer them. The track makers
 * share instrumentTrack, which gives every instrument one seed note, while makeAudioTrack starts
 * without notes. The menus change no song themselves: buildAddTrackMenu hands a finished track to
 * its callback, and buildSoundMenu hands over a section and a name, the same pair that
 * assignTrackSource takes. sourceKindForSection is the one place where a section becomes a source
 * kind for the makers and for assignment.
 */
#include "SoundMenus.h"

#include "builder/LibrarySections.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

SongNote seedNote (double start)
{
    SongNote n;
    n.start = start;
    n.len = 0.25;
    n.pitch = 60;
    n.vel = 0.8;
    n.chance = 1.0;
    return n;
}

juce::String sourceKindForSection (const juce::String& section)
{
    if (section == "KITS")
        return "sample";
    if (section == "VST3")
        return "vst3";
    return "faust";
}

double seedBeatInSong (const Song& song, double beat)
{
    // Songs shorter than one beat would give a negative upper limit, so it is held at 0 to keep
    // the range valid.
    const double last = std::max (0.0, song.totalBeats() - 1.0);
    const double kept = juce::jlimit (0.0, last, std::isfinite (beat) ? beat : 0.0);
    // The small addition keeps a beat lying exactly on a bar line from falling into the bar before
    // through rounding. With four-beat bars and 16 beats in all, beat 6 gives 4, and beat 20 is
    // first held to 15 and then gives 12.
    return song.barToBeat (std::floor (song.barAtBeat (kept) + 1e-9));
}

namespace
{

SongTrack instrumentTrack (const juce::String& name, const juce::String& kind, const juce::String& id, double gainDb)
{
    SongTrack t;
    t.name = name;
    t.source.kind = kind;
    t.source.id = id;
    t.gainDb = gainDb;
    t.notes.push_back (seedNote (0.0));
    return t;
}

} // namespace

SongTrack makeRailTrack (const Song& song, const juce::String& section, const juce::String& id, double beat)
{
    auto t =
        instrumentTrack (id.substring (0, 24), sourceKindForSection (section), id, section == "KITS" ? -8.0 : -6.0);
    // The seed note starts at beat 0 and is moved here; front() relies on instrumentTrack having
    // added one.
    t.notes.front().start = seedBeatInSong (song, beat);
    return t;
}

SongTrack makeAudioTrack()
{
    SongTrack t;
    t.name = "audio";
    t.source.kind = "audio";
    return t;
}

SongTrack makeFaustTrack (const juce::String& id)
{
    return instrumentTrack (id, "faust", id, -6.0);
}
SongTrack makeKitTrack (const juce::String& kit)
{
    return instrumentTrack (kit, "sample", kit, -8.0);
}
SongTrack makeDexedTrack()
{
    return instrumentTrack ("dexed", "vst3", "Dexed", -9.0);
}

bool assignTrackSource (Song& song, int track, const juce::String& section, const juce::String& id)
{
    if (track < 0 || track >= (int)song.tracks.size())
        return false;
    auto& source = song.tracks[(size_t)track].source;
    source.kind = sourceKindForSection (section);
    source.id = id;
    // Parameter values belong to the old source, so they must not carry over to the new one.
    source.params.clear();
    return true;
}

juce::PopupMenu buildAddTrackMenu (const juce::StringArray& voices, const juce::StringArray& kits,
                                   std::function<void (SongTrack)> onChosen)
{
    // Each item holds its own copy of the callback and of a track made while the menu is built.
    // Copies are needed because the menu is returned and an item can be chosen long after these
    // locals are gone.
    auto choose = [onChosen] (SongTrack t)
    {
        return [onChosen, t]
        {
            if (onChosen)
                onChosen (t);
        };
    };
    juce::PopupMenu menu, kit;
    menu.addItem ("Audio (empty)", choose (makeAudioTrack()));
    menu.addSeparator();
    // A hundred voice ids in one list are a wall: the families a musician
    // looks under, in the order of a band, each sorted.
    static const std::pair<const char*, const char*> families[] = {
        { "DRUMS", "Drums" },
        { "BASS", "Bass" },
        { "KEYS", "Keys" },
        { "LEADS", "Leads" },
        { "PADS + VOICES", "Pads + voices" },
        { "BRASS + WINDS", "Brass + winds" },
        { "MALLETS + BELLS", "Mallets + bells" },
        { "WORLD + MORE", "World + more" },
        { "FX", "Effects and noises" },
    };
    auto sorted = voices;
    sorted.sortNatural();
    menu.addSectionHeader ("Instruments");
    for (const auto& [family, title] : families)
    {
        juce::PopupMenu sub;
        // The family text must equal what librarySectionOf returns. A voice whose section matches
        // no row of the table gets no item, so a new section name needs a row here too.
        for (const auto& id : sorted)
            if (juce::String (librarySectionOf (id)) == family)
                sub.addItem (id, choose (makeFaustTrack (id)));
        // Families without voices are left out, whereas the kit sub-menu below is added even when
        // empty.
        if (sub.getNumItems() > 0)
            menu.addSubMenu (title, sub);
    }
    menu.addSeparator();
    for (const auto& name : kits)
        kit.addItem (name, choose (makeKitTrack (name)));
    menu.addSubMenu ("Sample kit", kit);
    menu.addItem ("Dexed (VST3)", choose (makeDexedTrack()));
    return menu;
}

juce::PopupMenu buildSoundMenu (const SongTrack& track, const juce::StringArray& voices, const juce::StringArray& kits,
                                const juce::StringArray& plugins,
                                std::function<void (const juce::String&, const juce::String&)> onAssign,
                                std::function<void()> onBrowsePresets)
{
    // The outer capture by reference is sound because sub is called only within this function; the
    // item callbacks outlive it and so capture by value.
    auto sub = [&] (const juce::StringArray& names, const juce::String& kind, const juce::String& section)
    {
        juce::PopupMenu m;
        // A tick needs both kind and id to match, so a kit and a voice of the same name are not
        // ticked together. The kind passed in must agree with what sourceKindForSection gives for
        // the section, or an assigned sound would not show as current.
        for (const auto& name : names)
            m.addItem (name, true, track.source.kind == kind && track.source.id == name,
                       [onAssign, section, name]
                       {
                           if (onAssign)
                               onAssign (section, name);
                       });
        return m;
    };
    juce::PopupMenu menu;
    menu.addSubMenu ("Faust instrument", sub (voices, "faust", "INSTRUMENTS"));
    menu.addSubMenu ("Sample kit", sub (kits, "sample", "KITS"));
    if (! plugins.isEmpty())
        menu.addSubMenu ("VST3", sub (plugins, "vst3", "VST3"));
    menu.addSeparator();
    menu.addItem ("Browse the sound library (Sounds rail)...",
                  [onBrowsePresets]
                  {
                      if (onBrowsePresets)
                          onBrowsePresets();
                  });
    return menu;
}

} // namespace vexadaw
