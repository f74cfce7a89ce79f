/*
 * Turns mouse gestures, menu choices and drops into launches of engine clip slots or edits of the
 * song's slots. The geometry methods map a point to a track and scene; the same index pair then
 * selects both the song slot, which says what a cell holds, and the engine's launch handle, which
 * says what it is doing. Edits call willChange before touching the song and changed afterwards,
 * and they test first whether there is anything to do. While capturing, launches and stops are
 * logged at bar lines and later written out as arrangement notes and audio clips. A timer drives
 * the animation and the scrolling during a drag.
 */
#include "LiveGrid.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "look/TrackColour.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
// Slack for comparing beats and bars held as doubles. Without it a position a rounding error past
// a bar line would round up to the bar after it.
constexpr double tolerance = 0.000001;
} // namespace

LiveGrid::LiveGrid()
{
    // Twelve ticks a second set both the pace of the pulse and the speed of the drag scroll: 14 px
    // a tick is about 168 px a second.
    startTimerHz (12);
}

LiveGrid::~LiveGrid()
{
    // The editor is a child whose callbacks capture this grid, so it goes while the other members
    // still exist.
    renameEditor.reset();
}

//==============================================================================
// Geometry

int LiveGrid::sceneCount() const
{
    if (song == nullptr)
        return 4;
    size_t n = std::max<size_t> (4, (size_t)song->scenes.size());
    for (const auto& t : song->tracks)
        n = std::max (n, t.slots.size());
    // The cap keeps the cast to int and the pixel sums built on the count in range: 100000 columns
    // of at most 213 px come to about 21 million.
    return (int)std::min<size_t> (n, 100000);
}

void LiveGrid::updateCellSize()
{
    const int s = std::max (1, sceneCount());
    // Shares the width left over among the scenes. With 4 scenes and a width of 1000 this is (1000
    // - 20 - 157) / 4 = 205; with 8 scenes it would be 100, which is raised to 118, and the grid
    // then scrolls instead of shrinking further.
    cellWidth = juce::jlimit (118, 208, (getWidth() - gap * s - 157) / s);
    const int t = song != nullptr ? std::max (1, (int)song->tracks.size()) : 1;
    rowHeight = juce::jlimit (42, 84, (getHeight() - gap * t - 47) / t);
}

void LiveGrid::clampScroll()
{
    // The furthest scroll that is still useful. Eight scenes of 118 px in a width of 800 give 8 *
    // 123 - 800 + 151 = 335. The max with 0 keeps the range valid for jlimit when everything fits.
    const int maxX = std::max (0, sceneCount() * (cellWidth + gap) - getWidth() + 151);
    const int maxY =
        song != nullptr ? std::max (0, (int)song->tracks.size() * (rowHeight + gap) + 47 - getHeight()) : 0;
    scrollX = juce::jlimit (0, maxX, scrollX);
    scrollY = juce::jlimit (0, maxY, scrollY);
}

juce::Rectangle<int> LiveGrid::cellBounds (int track, int scene) const
{
    // Rows repeat every rowHeight + gap pixels but a cell is 2 px shorter than rowHeight, so 7 px
    // separate two rows and 5 px two columns.
    return { firstCellX + scene * (cellWidth + gap) - scrollX, firstCellY + track * (rowHeight + gap) - scrollY,
             cellWidth, rowHeight - 2 };
}

std::optional<std::pair<int, int>> LiveGrid::cellAt (juce::Point<int> p) const
{
    if (song == nullptr)
        return std::nullopt;
    const int scenes = sceneCount();
    for (int i = 0; i < (int)song->tracks.size(); ++i)
    {
        // Column 0 stands for the whole row here, since every cell of a row has the same top and
        // bottom. A point in the space between cells matches none and gives no result.
        const auto row = cellBounds (i, 0);
        if (p.y < row.getY() || p.y >= row.getBottom())
            continue;
        for (int j = 0; j < scenes; ++j)
            if (cellBounds (i, j).contains (p))
                return std::make_pair (i, j);
    }
    return std::nullopt;
}

int LiveGrid::headerSceneAt (int x) const
{
    return (x + scrollX - firstCellX) / (cellWidth + gap); // truncates toward zero: 138..142 is scene 0
}

bool LiveGrid::autoScrollForDrag (juce::Point<int> p)
{
    // The old offsets are compared after clamping, so a drag held at the end of the range returns
    // false and causes no repaint. The left and top zones start just inside the track column and
    // the header; if zones overlap in a small view, right and bottom win.
    const int oldX = scrollX, oldY = scrollY;
    if (p.x > getWidth() - 26)
        scrollX += 14;
    else if (p.x >= 139 && p.x <= 163)
        scrollX -= 14;
    if (p.y > getHeight() - 26)
        scrollY += 14;
    else if (p.y >= 35 && p.y <= 59)
        scrollY -= 14;
    clampScroll();
    if (scrollX == oldX && scrollY == oldY)
        return false;
    repaint();
    return true;
}

//==============================================================================
// Slots and scenes

bool LiveGrid::validTrack (int track) const
{
    return song != nullptr && juce::isPositiveAndBelow (track, (int)song->tracks.size());
}

SongSlot* LiveGrid::slotAt (int track, int scene) const
{
    if (! validTrack (track) || scene < 0)
        return nullptr;
    auto& slots = song->tracks[(size_t)track].slots;
    // The pointer leads into the track's vector. Growing that vector or replacing song->tracks can
    // leave it dangling, so use it at once and do not keep it across a callback.
    return (size_t)scene < slots.size() ? &slots[(size_t)scene] : nullptr;
}

bool LiveGrid::isFilled (int track, int scene) const
{
    const auto* slot = slotAt (track, scene);
    return slot != nullptr && slot->filled;
}

SongSlot& LiveGrid::growSlot (int track, int scene)
{
    // The indices are not checked here: the caller must have a valid track and a scene of 0 or
    // more.
    auto& slots = song->tracks[(size_t)track].slots;
    if (slots.size() < (size_t)scene + 1)
        slots.resize ((size_t)scene + 1);
    return slots[(size_t)scene];
}

void LiveGrid::willChange()
{
    if (onSongWillChange)
        onSongWillChange();
}

void LiveGrid::changed()
{
    if (onSongChanged)
        onSongChanged();
}

double LiveGrid::nextBarBeat() const
{
    const double beat = playheadBeat ? playheadBeat() : 0.0;
    const double bar = beatsToBars ? beatsToBars (beat) : beat * 0.25;
    // Without converters, beat 9 is bar 2.25, which rounds up to bar 3 and gives beat 12. Beat 8
    // is exactly bar 2 and stays at 8, also when it arrives a tiny fraction late.
    const double b = std::ceil (bar - tolerance);
    return barsToBeats ? barsToBeats (b) : b * 4.0;
}

engine::LaunchHandle::Ptr LiveGrid::launchHandleFor (int track, int slot) const
{
    // The handle is looked up through the current edit on each call and not stored, because the
    // edit can be rebuilt between two calls. An index beyond the engine's lists is normal, as the
    // song can show more cells than the edit has slots.
    auto* edit = getEdit ? getEdit() : nullptr;
    if (edit == nullptr || track < 0 || slot < 0)
        return nullptr;
    const auto tracks = edit->getAudioTracks();
    if (track >= tracks.size() || tracks[track] == nullptr)
        return nullptr;
    auto& list = tracks[track]->getClipSlotList();
    if (slot >= list.size())
        return nullptr;
    auto clipSlot = list.getSlot (slot);
    if (clipSlot == nullptr || clipSlot->getClip() == nullptr)
        return nullptr;
    return clipSlot->getLaunchHandle();
}

void LiveGrid::toggleSlot (int track, int scene)
{
    if (! validTrack (track))
        return;
    // Asked before onWillLaunch so that a click on a cell with no clip in the engine does not
    // start the transport.
    if (launchHandleFor (track, scene) == nullptr)
        return;
    if (onWillLaunch)
        onWillLaunch();
    // Starting the transport may have brought a stale edit up to the song.
    auto h = launchHandleFor (track, scene);
    if (h == nullptr)
        return;
    if (h->isPlaying())
    {
        h->stop();
        recordLaunch (track, scene, false);
    }
    else
    {
        h->play();
        recordLaunch (track, scene, true);
    }
}

void LiveGrid::launchScene (int scene)
{
    const int scenes = sceneCount();
    if (song == nullptr || ! juce::isPositiveAndBelow (scene, scenes))
        return;
    if (onWillLaunch)
        onWillLaunch();
    for (int i = 0; i < (int)song->tracks.size(); ++i)
    {
        // When the track has nothing filled in this scene, wanted is false and the loop below
        // stops all of its slots, the one in the launched column included.
        const bool wanted = isFilled (i, scene);
        for (int j = 0; j < scenes; ++j)
        {
            auto h = launchHandleFor (i, j);
            if (h == nullptr)
                continue;
            // Read before play or stop, which may change the answer. The engine call is made
            // either way, so a slot that only waits is stopped too, but the history gets an entry
            // only for a slot that was not playing and starts, or was playing and stops.
            const bool wasPlaying = h->isPlaying();
            if (j == scene && wanted)
            {
                h->play();
                if (! wasPlaying)
                    recordLaunch (i, j, true);
            }
            else
            {
                h->stop();
                if (wasPlaying)
                    recordLaunch (i, j, false);
            }
        }
    }
    currentScene = scene;
    repaint();
    if (onSceneLaunched)
        onSceneLaunched();
}

void LiveGrid::stopAll()
{
    if (song == nullptr)
        return;
    const int scenes = sceneCount();
    for (int i = 0; i < (int)song->tracks.size(); ++i)
        for (int j = 0; j < scenes; ++j)
            // A slot waiting to start (or to start again) stops too: "stop"
            // leaves nothing to come in at the next bar.
            if (auto h = launchHandleFor (i, j); h != nullptr && h->getState() != engine::LaunchHandle::State::stopped)
            {
                h->stop();
                recordLaunch (i, j, false);
            }
    // Called even when no slot had to be stopped, so the stop button also halts a transport that
    // runs with every slot at rest.
    if (onStoppedAll)
        onStoppedAll();
}

bool LiveGrid::anySlotActive() const
{
    if (song == nullptr)
        return false;
    const int scenes = sceneCount();
    for (int i = 0; i < (int)song->tracks.size(); ++i)
        for (int j = 0; j < scenes; ++j)
            if (auto h = launchHandleFor (i, j); h != nullptr && h->getState() != engine::LaunchHandle::State::stopped)
                return true;
    return false;
}

void LiveGrid::toggleCapture()
{
    if (! capturing)
    {
        capturing = true;
        // The start is rounded up to a bar line just as each recorded launch is, so they line up:
        // in 4/4, capture switched on at beat 5 and a slot launched at beat 6 both count from beat
        // 8. A slot already playing at this moment has no start entry and is not captured until it
        // is launched again.
        captureStartBeat = nextBarBeat();
        launchHistory.clear();
    }
    else
    {
        capturing = false;
        captureToArrangement (nextBarBeat());
    }
    repaint();
}

void LiveGrid::recordLaunch (int track, int scene, bool started)
{
    if (capturing)
        launchHistory.push_back ({ nextBarBeat(), track, scene, started });
}

void LiveGrid::captureToArrangement (double endBeat)
{
    if (song == nullptr || launchHistory.empty())
    {
        launchHistory.clear();
        return;
    }
    // Happens when capture is switched on and off within one bar: at beats 5 and 7 both ends round
    // to 8, and the end becomes 12.
    if (endBeat <= captureStartBeat)
        endBeat = captureStartBeat + 4.0;

    // The material is worked out on a copy first, so that the undo snapshot
    // is taken only when the song really changes and always before it does.
    auto tracks = song->tracks;
    bool added = false;
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        bool addedNotes = false;
        for (size_t s = 0; s < track.slots.size(); ++s)
        {
            const auto slot = track.slots[s];
            // A length of 0 or less must be skipped here, because the repeat loop below advances
            // by it and would never end.
            if (! slot.filled || slot.lengthBeats <= 0.0 || (slot.notes.empty() && slot.audioFile.isEmpty()))
                continue;

            // Pairs this slot's starts and stops into spans. A second start while one is open is
            // ignored, as is a stop with none open: start 8, start 12, stop 16 gives the single
            // span 8 to 16.
            std::vector<std::pair<double, double>> intervals;
            std::optional<double> open;
            for (const auto& e : launchHistory)
            {
                if (e.track != (int)t || e.scene != (int)s)
                    continue;
                if (e.started && ! open)
                    open = e.beat;
                else if (! e.started && open)
                {
                    intervals.emplace_back (*open, e.beat);
                    open.reset();
                }
            }
            // A slot still playing when capture ends has no stop entry, so its span runs to the
            // end of the capture.
            if (open)
                intervals.emplace_back (*open, endBeat);

            // Repeats the slot through each span. A 4-beat slot over 8 to 18 is laid at 8, 12 and
            // 16, and an audio clip at 16 is cut to 2 beats. The tolerance prevents an extra pass
            // of almost no length when repeated adding lands just short of the end.
            for (const auto& [f, g] : intervals)
                for (double r = f; r < g - tolerance; r += slot.lengthBeats)
                {
                    // Audio takes precedence: the notes of a slot that also has an audio file are
                    // not written.
                    if (slot.audioFile.isNotEmpty())
                    {
                        SongAudioClip clip;
                        clip.file = slot.audioFile;
                        clip.startBeat = r;
                        clip.lengthBeats = std::min (g - r, slot.lengthBeats);
                        clip.offsetSec = slot.offsetSec;
                        track.audioClips.push_back (clip);
                        added = true;
                        continue;
                    }
                    // Only a note's start is tested against the end of the span. Its length is
                    // copied unchanged, so it can sound past that end.
                    for (const auto& n : slot.notes)
                        if (r + n.start < g - tolerance)
                        {
                            SongNote note = n;
                            note.start = r + n.start;
                            note.chance = 1.0;
                            track.notes.push_back (note);
                            added = addedNotes = true;
                        }
                }
        }
        // New notes were appended after the existing ones, so the list has to be put back in order
        // of start. The stable sort leaves notes with equal starts in their previous order,
        // existing ones first.
        if (addedNotes)
            std::stable_sort (track.notes.begin(), track.notes.end(),
                              [] (const SongNote& a, const SongNote& b) { return a.start < b.start; });
    }
    launchHistory.clear();
    if (! added)
        return;

    willChange();
    // Replaces every track at once, so slot pointers and references taken earlier are no longer
    // valid.
    song->tracks = std::move (tracks);
    // The song can only grow here. An end at bar 6.5 makes it at least 7 bars long, while a song
    // of 20 bars keeps its 20.
    song->lengthBars = std::max (song->lengthBars, std::ceil (song->barAtBeat (endBeat) - tolerance));
    changed();
}

void LiveGrid::seedLoop (int track, int scene)
{
    // A double click reaches this for a filled cell as well; the check keeps it from overwriting
    // what is there.
    if (! validTrack (track) || scene < 0 || isFilled (track, scene))
        return;
    willChange();
    auto& t = song->tracks[(size_t)track];
    auto& slot = growSlot (track, scene);
    slot.filled = true;
    slot.lengthBeats = 16.0;
    // The letter follows the column and starts over after 26: scene 0 gives A, scene 25 gives Z,
    // scene 26 gives A again.
    slot.name = t.name + " " + juce::String::charToString ((juce::juce_wchar) ('A' + scene % 26));
    slot.notes.clear();
    for (const auto& n : t.notes)
        if (n.start < 16.0)
            slot.notes.push_back (n);
    // Names are stored by index, so the columns before this one need entries too. With two names
    // stored and scene 4 seeded, Scene 3, Scene 4 and Scene 5 are added.
    while (song->scenes.size() < scene + 1)
        song->scenes.add ("Scene " + juce::String (song->scenes.size() + 1));
    changed();
}

void LiveGrid::clearSlot (int track, int scene)
{
    if (slotAt (track, scene) == nullptr)
        return;
    // The slot is fetched again after this callback instead of being held across it. It is then
    // reset to a default slot, not erased, because erasing would shift the track's later slots
    // into other scenes.
    willChange();
    *slotAt (track, scene) = SongSlot();
    changed();
}

void LiveGrid::clearColumn (int scene)
{
    if (song == nullptr || scene < 0)
        return;
    // Makes the whole column one change: willChange runs before the first slot is cleared and
    // changed after the last, and a column with nothing filled calls neither.
    bool any = false;
    for (int i = 0; i < (int)song->tracks.size(); ++i)
        if (isFilled (i, scene))
        {
            if (! any)
                willChange();
            any = true;
            *slotAt (i, scene) = SongSlot();
        }
    if (any)
        changed();
}

void LiveGrid::setSlotFollow (int track, int scene, const juce::String& follow)
{
    if (slotAt (track, scene) == nullptr)
        return;
    willChange();
    slotAt (track, scene)->follow = follow;
    changed();
}

void LiveGrid::setSlotChance (int track, int scene, int percent)
{
    if (slotAt (track, scene) == nullptr)
        return;
    willChange();
    slotAt (track, scene)->followChance = percent / 100.0;
    changed();
}

void LiveGrid::beginSceneRename (int scene)
{
    if (song == nullptr || scene < 0)
        return;
    // The padding is saved with the next song change.
    while (song->scenes.size() < scene + 1)
        song->scenes.add ("Scene " + juce::String (song->scenes.size() + 1));
    renameEditor.reset();
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *renameEditor;
    ed.setFont (juce::Font (11.0f));
    ed.setText (song->scenes[scene], false);
    ed.setBounds (firstCellX + scene * (cellWidth + gap) - scrollX + 24, 4, cellWidth - 26, 26);
    ed.onReturnKey = [this] { finishSceneRename (true); };
    // The commit waits until the focus change has been handled. By then the grid may be gone,
    // which the safe pointer detects, or the return key may have finished the rename, in which
    // case finishSceneRename finds no editor and returns.
    ed.onFocusLost = [this]
    {
        juce::MessageManager::callAsync (
            [safe = SafePointer<LiveGrid> (this)]
            {
                if (safe != nullptr)
                    safe->finishSceneRename (true);
            });
    };
    // Drops the editor without storing its text. If removing it also reports a lost focus, the
    // commit queued by that finds renameEditor empty.
    ed.onEscapeKey = [this]
    {
        juce::MessageManager::callAsync (
            [safe = SafePointer<LiveGrid> (this)]
            {
                if (safe != nullptr)
                {
                    safe->renameEditor.reset();
                    safe->repaint();
                }
            });
    };
    // The editor carries its scene index, which finishSceneRename reads back to know which name to
    // store.
    ed.getProperties().set ("scene", scene);
    addAndMakeVisible (ed);
    ed.selectAll();
    // JUCE expects a component to be on screen before it takes the keyboard focus.
    if (isShowing())
        ed.grabKeyboardFocus();
}

void LiveGrid::finishSceneRename (bool commit)
{
    if (renameEditor == nullptr)
        return;
    // Taken out first: storing the name may repaint or move the focus, which
    // must not reach this editor again.
    auto editor = std::move (renameEditor);
    const auto text = editor->getText().trim();
    const int scene = editor->getProperties()["scene"];
    // Destroying the editor can take the focus away from it, which would otherwise queue another
    // commit.
    editor->onFocusLost = nullptr;
    // An empty or unchanged text leaves the song alone, so no undo snapshot is taken for it.
    if (commit && song != nullptr && text.isNotEmpty() && juce::isPositiveAndBelow (scene, song->scenes.size()) &&
        text != song->scenes[scene])
    {
        willChange();
        song->scenes.set (scene, text.substring (0, 18));
        changed();
    }
    editor.reset();
    repaint();
}

void LiveGrid::togglePointed (int track, int scene)
{
    if (pointedTrack == track && pointedScene == scene)
        pointedTrack = pointedScene = -1;
    else
    {
        pointedTrack = track;
        pointedScene = scene;
    }
    repaint();
}

juce::String LiveGrid::sceneName (int scene) const
{
    if (song != nullptr && juce::isPositiveAndBelow (scene, song->scenes.size()) && song->scenes[scene].isNotEmpty())
        return song->scenes[scene];
    return "Scene " + juce::String (scene + 1);
}

juce::Colour LiveGrid::sceneColour (int scene)
{
    return trackPaletteColour (scene + 3).withRotatedHue (0.02f);
}

std::vector<int> LiveGrid::padLightVelocities() const
{
    std::vector<int> v;
    if (song == nullptr)
        return v;
    const int n = std::min (sceneCount(), 64);
    for (int s = 0; s < n; ++s)
    {
        int velocity = 0;
        // The value only rises as the tracks are scanned: a filled slot lifts it to 13, a playing
        // one to 19, and 19 ends the scan because nothing can exceed it.
        for (int t = 0; t < (int)song->tracks.size() && velocity < 19; ++t)
        {
            if (auto h = launchHandleFor (t, s); h != nullptr && h->isPlaying())
                velocity = 19;
            else if (isFilled (t, s))
                velocity = 13;
        }
        v.push_back (velocity);
    }
    return v;
}

//==============================================================================
// Menus

juce::PopupMenu LiveGrid::buildSceneMenu (int scene)
{
    juce::PopupMenu m;
    auto safe = SafePointer<LiveGrid> (this);
    // Wraps an action for a menu that stays open after this method returns. The grid can be
    // deleted in the meantime, and the action then does nothing.
    auto act = [safe] (std::function<void (LiveGrid&)> f)
    {
        return [safe, f]
        {
            if (safe != nullptr)
                f (*safe);
        };
    };
    m.addSectionHeader (sceneName (scene));
    m.addItem ("Launch scene (click)", act ([scene] (LiveGrid& g) { g.launchScene (scene); }));
    m.addItem ("Rename scene...", act ([scene] (LiveGrid& g) { g.beginSceneRename (scene); }));
    m.addItem ("Clear column (every slot)", act ([scene] (LiveGrid& g) { g.clearColumn (scene); }));
    return m;
}

juce::PopupMenu LiveGrid::buildSlotMenu (int track, int scene)
{
    juce::PopupMenu m;
    // Read only to set the ticks while the menu is built. The actions carry the indices instead of
    // this pointer, since the song can change while the menu is open, and the methods they call
    // check the slot again.
    const auto* slot = slotAt (track, scene);
    if (slot == nullptr)
        return m;
    auto safe = SafePointer<LiveGrid> (this);
    auto act = [safe] (std::function<void (LiveGrid&)> f)
    {
        return [safe, f]
        {
            if (safe != nullptr)
                f (*safe);
        };
    };

    juce::PopupMenu when;
    const std::pair<const char*, const char*> follows[] = {
        { "loop (default)", "" }, { "next scene", "next" }, { "any scene", "any" }, { "stop", "stop" }
    };
    for (const auto& [label, value] : follows)
    {
        const juce::String v (value);
        when.addItem (label, true, slot->follow == v,
                      act ([track, scene, v] (LiveGrid& g) { g.setSlotFollow (track, scene, v); }));
    }
    m.addSubMenu ("When it finishes", when);

    juce::PopupMenu chance;
    // A chance can be picked only once a follow action other than the default is set. The tick
    // allows for rounding: a stored 0.5 ticks 50%, while 0.6 ticks none.
    for (int p : { 25, 50, 75, 100 })
        chance.addItem (juce::String (p) + "%", slot->follow.isNotEmpty(),
                        std::abs (slot->followChance - p / 100.0) < 0.01,
                        act ([track, scene, p] (LiveGrid& g) { g.setSlotChance (track, scene, p); }));
    m.addSubMenu ("Chance it fires", chance);
    m.addSeparator();
    m.addItem ("Point the producer here", true, pointedTrack == track && pointedScene == scene,
               act ([track, scene] (LiveGrid& g) { g.togglePointed (track, scene); }));
    m.addItem ("Clear slot", act ([track, scene] (LiveGrid& g) { g.clearSlot (track, scene); }));
    return m;
}

juce::PopupMenu LiveGrid::buildEmptyCellMenu (int track, int scene)
{
    juce::PopupMenu m;
    auto safe = SafePointer<LiveGrid> (this);
    m.addItem ("Seed loop from this track's first bars (2x-click)",
               [safe, track, scene]
               {
                   if (safe != nullptr)
                       safe->seedLoop (track, scene);
               });
    m.addItem ("Launch scene " + juce::String (scene + 1),
               [safe, scene]
               {
                   if (safe != nullptr)
                       safe->launchScene (scene);
               });
    return m;
}

void LiveGrid::showMenu (juce::PopupMenu menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

//==============================================================================
// Mouse, wheel, timer, drag and drop

void LiveGrid::resized()
{
    // The cell size comes first because the scroll limits are computed from it.
    updateCellSize();
    clampScroll();
}

void LiveGrid::clickAt (juce::Point<int> p, juce::ModifierKeys mods)
{
    if (song == nullptr)
        return;
    if (p.y < headerBand && p.x < trackColumn)
    {
        if (p.x < 81)
            stopAll();
        else
            toggleCapture();
        repaint();
        return;
    }
    // The header is tested before the cells because scrolled rows slide beneath it: with scrollY
    // at 40 the first row starts at y = -1, and a click there must still mean the header.
    if (p.y < headerBand)
    {
        const int scene = headerSceneAt (p.x);
        if (! juce::isPositiveAndBelow (scene, sceneCount()))
            return;
        if (mods.isPopupMenu())
            showMenu (buildSceneMenu (scene));
        else
            launchScene (scene);
        return;
    }
    const auto hit = cellAt (p);
    if (! hit)
        return;
    const auto [track, scene] = *hit;
    if (isFilled (track, scene))
    {
        // The menu test precedes the ctrl test. On macOS JUCE treats a ctrl-click as a popup
        // click, so there it opens the menu, which offers the same pointing action.
        if (mods.isPopupMenu())
            showMenu (buildSlotMenu (track, scene));
        else if (mods.isCtrlDown())
            togglePointed (track, scene);
        else
            toggleSlot (track, scene);
    }
    else if (mods.isPopupMenu())
        showMenu (buildEmptyCellMenu (track, scene));
}

void LiveGrid::mouseUp (const juce::MouseEvent& e)
{
    clickAt (e.getPosition(), e.mods);
}

void LiveGrid::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (song == nullptr)
        return;
    const auto p = e.getPosition();
    if (p.y < headerBand && p.x >= trackColumn)
    {
        const int scene = headerSceneAt (p.x);
        if (juce::isPositiveAndBelow (scene, sceneCount()))
            beginSceneRename (scene);
        return;
    }
    if (const auto hit = cellAt (p))
        seedLoop (hit->first, hit->second);
}

void LiveGrid::mouseMove (const juce::MouseEvent& e)
{
    int t = -1, s = -1;
    if (song != nullptr && ! song->tracks.empty())
        if (const auto hit = cellAt (e.getPosition()))
            std::tie (t, s) = *hit;
    // Moving within one cell changes nothing on screen, so the repaint waits until the pointer
    // enters another cell or leaves the cells.
    if (t != hoverTrack || s != hoverScene)
    {
        hoverTrack = t;
        hoverScene = s;
        repaint();
    }
}

void LiveGrid::mouseExit (const juce::MouseEvent&)
{
    hoverTrack = hoverScene = -1;
    repaint();
}

void LiveGrid::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    const int oldX = scrollX, oldY = scrollY;
    // Shift makes an ordinary wheel scroll sideways, and a purely horizontal movement does so by
    // itself. A deltaY of 0.25 becomes -30 px; the clamp then absorbs anything past the ends.
    if (e.mods.isShiftDown() || (w.deltaX != 0.0f && w.deltaY == 0.0f))
    {
        const float step = w.deltaX != 0.0f ? w.deltaX : w.deltaY;
        scrollX += (int)(step * -120.0f);
    }
    else
        scrollY += (int)(w.deltaY * -120.0f);
    clampScroll();
    if (scrollX != oldX || scrollY != oldY)
        repaint();
}

void LiveGrid::timerCallback()
{
    if (! isVisible())
        return;
    // Runs from the timer, not from itemDragMove, so the grid keeps scrolling while the pointer
    // rests near an edge.
    if (dragOver)
        autoScrollForDrag (dragPos);
    ++tickCount;
    // The cells that play or wait animate (their pulse and progress); each
    // repaints alone, and once more the tick after it stopped to show it at
    // rest. The first clip to start and the last to stop repaint the grid
    // (a stop from the keyboard, a controller or the end of the song
    // repaints nothing else here).
    auto cells = pulsingCells();
    const bool active = ! cells.empty();
    // The count makes a full repaint due every sixth tick, twice a second, so changes that no
    // other path reports appear within about half a second.
    if (capturing || active != wasActive || tickCount % 6 == 0)
        repaint();
    else
    {
        for (const auto& [track, scene] : pulsedCells)
            if (std::find (cells.begin(), cells.end(), std::make_pair (track, scene)) == cells.end())
                repaint (cellArea (track, scene));
        for (const auto& [track, scene] : cells)
            repaint (cellArea (track, scene));
    }
    // Stored after a full repaint too, so the next tick compares against what was really active on
    // this one.
    pulsedCells = std::move (cells);
    wasActive = active;
}

std::vector<std::pair<int, int>> LiveGrid::pulsingCells() const
{
    std::vector<std::pair<int, int>> cells;
    if (song == nullptr)
        return cells;
    const int scenes = sceneCount();
    // The previewed cell is tested first and the engine only otherwise, so a cell that is both
    // previewed and playing is listed once.
    for (int i = 0; i < (int)song->tracks.size(); ++i)
        for (int j = 0; j < scenes; ++j)
            if (i == previewPlayingTrack && j == previewPlayingScene)
                cells.emplace_back (i, j);
            else if (auto h = launchHandleFor (i, j);
                     h != nullptr && h->getState() != engine::LaunchHandle::State::stopped)
                cells.emplace_back (i, j);
    return cells;
}

juce::Rectangle<int> LiveGrid::cellArea (int track, int scene) const
{
    // The 4 px margin covers the glow. A cell scrolled out of view yields an empty rectangle.
    return cellBounds (track, scene).expanded (4).getIntersection (getLocalBounds());
}

bool LiveGrid::isInterestedInDragSource (const SourceDetails& d)
{
    const auto text = d.description.toString();
    // A usable description has at least two lines, the kind and the name, hence the newline test.
    // Descriptions whose first line is CTX are turned down.
    return text.containsChar ('\n') && ! text.startsWith ("CTX\n");
}

void LiveGrid::itemDragMove (const SourceDetails& d)
{
    dragPos = d.localPosition;
    dragOver = true;
}

void LiveGrid::itemDragExit (const SourceDetails&)
{
    dragOver = false;
}

void LiveGrid::itemDropped (const SourceDetails& d)
{
    dropAt (d.description.toString(), d.localPosition);
}

void LiveGrid::dropAt (const juce::String& description, juce::Point<int> p)
{
    // Cleared before any early return, because the timer would otherwise go on scrolling after the
    // drag has ended.
    dragOver = false;
    if (song == nullptr)
        return;
    const auto lines = juce::StringArray::fromLines (description);
    if (lines.size() < 2)
        return;
    // The grid does not change the song for a drop; it passes on the cell and the first two lines,
    // and lines after those are ignored.
    if (const auto hit = cellAt (p); hit && onDropToSlot)
        onDropToSlot (hit->first, hit->second, lines[0], lines[1]);
}

} // namespace vexadaw
