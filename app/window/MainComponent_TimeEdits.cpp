// The ruler's callbacks and the edits of the song's time line as a whole:
// section operations, inserting and deleting time on every track, removing a
// return bus, and the energy gesture's request to the agent.
#include "MainComponent.h"

#include "agent/link/AgentReceipts.h"
#include "arrange/SetShift.h"
#include "song/TimeOps.h"

namespace vexadaw
{

namespace
{
// Turns gestures on the ruler and lanes into edits of the session's song, or into a request to the
// agent. wireRuler installs the callbacks, and convertAll carries lists between the ruler's own
// point types and the song's. Section operations are planned first and then handed to the insert
// or delete of time. The edits made here take an undo snapshot before they touch the song, then
// save it and refresh what shows it. The energy gesture leaves the song alone and only sends a
// request.
template <typename From, typename To, typename Convert>
std::vector<To> convertAll (const std::vector<From>& items, Convert convert)
{
    std::vector<To> out;
    out.reserve (items.size());
    for (const auto& item : items)
        out.push_back (convert (item));
    return out;
}
} // namespace

// The callbacks capture a bare this, so they must not be called once the window is gone.
void MainComponent::wireRuler()
{
    auto& r = panels.ruler;
    r.onLoopChanged = [this] (double start, double end) { transportCtl.rulerLoopRegion (start, end); };
    r.onWheel = [this] (double beat, double delta, bool zoom) { zoomArrange (beat, delta, zoom); };
    r.onSeek = [this] (double beat) { rulerSeek (beat); };
    r.onSectionsChanged = [this]
    {
        // Works on a copy because commitRulerSections sorts the list by start bar and writes the
        // sorted order back into it.
        auto copy = convertAll<Ruler::Section, SongSection> (panels.ruler.sections,
                                                             [] (const auto& s) {
                                                                 return SongSection{ s.name, s.bar };
                                                             });
        commitRulerSections (copy);
        // The ruler takes the sorted list back, so a section's index means the same in both places
        // when onSectionOp sends one. Sections dragged to bars 8, 0 and 4 return as 0, 4 and 8.
        panels.ruler.sections =
            convertAll<SongSection, Ruler::Section> (copy,
                                                     [] (const auto& s) {
                                                         return Ruler::Section{ s.name, s.startBar };
                                                     });
    };
    r.onTempoChanged = [this]
    {
        auto copy = convertAll<Ruler::TempoPoint, SongTempoPoint> (panels.ruler.tempoPoints,
                                                                   [] (const auto& t) {
                                                                       return SongTempoPoint{ t.bar, t.bpm, t.curve };
                                                                   });
        // Unlike the sections, the tempo points are not copied back to the ruler here; the same
        // holds for the meter points below.
        commitTempoMap (copy);
    };
    r.onMeterChanged = [this]
    {
        auto copy = convertAll<Ruler::MeterPoint, SongMeterPoint> (panels.ruler.meterPoints,
                                                                   [] (const auto& m) {
                                                                       return SongMeterPoint{ m.bar, m.num, m.den };
                                                                   });
        commitMeterMap (copy);
    };
    r.onSectionOp = [this] (const juce::String& op, int section) { sectionOp (op, section); };
    r.onEnergyGesture = [this] (const juce::String& name, float amount) { energyGesture (name, amount); };

    panels.lanes.actions.deleteBus = [this] (int bus) { deleteBus (bus); };
    // The same handler as the ruler's wheel, so both places zoom and scroll alike.
    panels.lanes.actions.zoomArrange = [this] (double beat, double delta, bool zoom)
    { zoomArrange (beat, delta, zoom); };
}

//==============================================================================
void MainComponent::sectionOp (const juce::String& op, int section)
{
    // The plan is made before anything changes, so an operation that comes to nothing leaves no
    // undo step, save or receipt.
    const auto plan = planSectionOp (session.song(), op, section);
    switch (plan.kind)
    {
        case SectionOpPlan::Kind::none:
            return;
        case SectionOpPlan::Kind::insert:
            // insertTime and deleteTime take their own snapshot and write their own receipt, so
            // these branches add only the status. Another snapshot here would cost the user an
            // extra undo.
            insertTime (plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
            setStatus (plan.status);
            return;
        case SectionOpPlan::Kind::remove:
            deleteTime (plan.atBeat, plan.beats);
            setStatus (plan.status);
            return;
        case SectionOpPlan::Kind::removeMarker:
        {
            session.snapshotUndo();
            auto& sections = session.song().sections;
            // Only the marker goes; the music and its length stay, so the lanes need no rebuild.
            // The index is used as it came, which relies on the plan choosing this kind only for a
            // section that exists.
            sections.erase (sections.begin() + section);
            songs.save();
            syncRuler();
            writeReceipt ("hand.section_marker", { "*" }, plan.summary);
            return;
        }
    }
}

void MainComponent::insertTime (double atBeat, double beats, double sourceBeat, const juce::String& label)
{
    // Written this way round so that NaN is refused along with zero and negative lengths, and
    // before the snapshot, so a refused call adds no undo step.
    if (! (beats > 0.0))
        return;
    session.snapshotUndo();
    auto& song = session.song();
    // The namespace is needed because this method hides the free function of the same name. The
    // receipt reports the length it returns, not the length asked for.
    const double added = vexadaw::insertTime (song, atBeat, beats, sourceBeat, label);
    songs.save();
    // Marks the engine's edit as behind the song; backFromRoll clears the flag once it has rebuilt
    // the edit.
    hand.editStale = true;
    syncRuler();
    rebuildLanes();
    // A negative source beat means empty time. Zero is a real source, the song's start, so it
    // counts as a duplicate.
    const bool copy = sourceBeat >= 0.0;
    writeReceipt (copy ? "hand.duplicate_section" : "hand.insert_time", { "*" },
                  timeEditSummary (song, copy ? "duplicated" : "inserted", added, atBeat));
}

void MainComponent::deleteTime (double startBeat, double beats)
{
    if (! (beats > 0.0))
        return;
    session.snapshotUndo();
    auto& song = session.song();
    const double removed = vexadaw::deleteTime (song, startBeat, beats);
    songs.save();
    hand.editStale = true;
    syncRuler();
    rebuildLanes();
    // Removing the first bars can bring a later tempo to the start.
    refreshTempoLabel();
    songs.refreshTitle();
    writeReceipt ("hand.delete_time", { "*" }, timeEditSummary (song, "deleted", removed, startBeat));
}

void MainComponent::deleteBus (int bus)
{
    auto& song = session.song();
    if (bus < 0 || bus >= (int)song.buses.size())
        return;
    session.snapshotUndo();
    // Logged before the removal, since afterwards this index names the next bus or none.
    logToChat ("[ui] bus deleted: " + song.buses[(size_t)bus].id);
    const int trackCount = (int)song.tracks.size();
    vexadaw::deleteBus (song, bus);

    // Bus j stands at track count + j in the live mute and solo sets.
    auto muted = live->getMuteSet();
    auto soloed = live->getSoloSet();
    // With 4 tracks, bus 1 stands at index 5. Later buses move down by one, so the sets have to
    // follow, or a mute would land on a neighbour.
    shiftSetAfterRemove (trackCount + bus, muted);
    shiftSetAfterRemove (trackCount + bus, soloed);
    live->setMuteSet (std::move (muted));
    live->setSoloSet (std::move (soloed));

    songs.save();
    // With no edit loaded there is nothing to renew; the shifted sets are already stored in live.
    if (live->getEdit() != nullptr)
    {
        live->renewEdit (shownSong(), LiveEdit::Rebuild::inBackgroundWhilePlaying);
        // The sets name the tracks in their new order: the old edit, which
        // plays on while the new one is built, keeps its own.
        if (! live->isRebuilding())
            live->applyMuteSolo();
    }
    rebuildLanes();
}

//==============================================================================
void MainComponent::energyGesture (const juce::String& name, float amount)
{
    // The song must not get a second proposal while one still waits for a verdict, so nothing is
    // sent.
    if (take.takePending)
    {
        logToChat ("[ui] resolve the pending take first (KEEP/PASS)");
        return;
    }
    // A fragment of JSON fields without braces. The name goes through the JSON writer so that a
    // quote inside it cannot break the text: Drop with 0.5 gives "section": "Drop", "amount":
    // 0.50.
    const auto args =
        "\"section\": " + juce::JSON::toString (juce::var (name)) + ", \"amount\": " + juce::String (amount, 2);
    // The sign picks the word, and the amount keeps its sign in the message: -0.5 reads as softer
    // (-0.5).
    const juce::String direction = amount > 0.0f ? "harder" : "softer";
    producing.request ("verb", verbRequestFields ("intensify", args),
                       name + " " + direction + " (" + juce::String (amount, 1) + ") - zero tokens...",
                       "ENERGY: " + name + " " + direction);
}

} // namespace vexadaw
