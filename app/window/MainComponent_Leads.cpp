// The patch leads from the rails' inspector cards to the lanes and the
// master, and the hearing strip's playhead repaint.
#include "MainComponent.h"

#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

// Builds the leads for both rails in the patch field's own coordinates, which is why each point
// and area is converted from the window or the lane first. It reads the stored layout, so
// resized() must have run before. Without a source of rail anchors there are no leads.
std::vector<PatchField::LeadSpec> MainComponent::buildLeads()
{
    std::vector<PatchField::LeadSpec> leads;
    if (! railAnchors)
        return leads;
    auto& field = panels.patchField;
    const auto& song = session.song();

    LeadScene scene;
    scene.fieldWidth = (float)field.getWidth();
    scene.streaming = take.liveTakeStreaming;
    scene.lanesTop = (float)field.getLocalPoint (this, layout.laneSpace.getPosition()).y;
    scene.master = field.getLocalPoint (this, layout.outputMeterArea.getCentre()).toFloat();
    // These lookups hold references to locals of this call, so the scene must not be kept beyond
    // it. The first track of that name with a visible lane is used; if there is none, the empty
    // rectangle says there is nothing to reach.
    scene.laneOf = [this, &field, &song] (const juce::String& name)
    {
        for (int i = 0; i < (int)song.tracks.size(); ++i)
            if (song.tracks[(size_t)i].name == name)
                if (auto* lane = panels.lanes.getLane (i); lane != nullptr && lane->isVisible())
                    return field.getLocalArea (lane, lane->getLocalBounds()).toFloat();
        return juce::Rectangle<float>();
    };
    // The track's index goes into its colour as well as the track itself, so the search has to
    // count. An unknown name gives a fully transparent colour.
    scene.colourOf = [&song] (const juce::String& name)
    {
        for (int i = 0; i < (int)song.tracks.size(); ++i)
            if (song.tracks[(size_t)i].name == name)
                return trackColour (song.tracks[(size_t)i], i);
        return juce::Colours::transparentBlack;
    };

    // Shared by both passes, so counts made for the track rail carry over to the other rail.
    // Swapping the order of the rails could change the result.
    std::map<juce::String, int> fanOut;
    for (const bool trackRail : { true, false })
    {
        const auto rail = field.getLocalArea (this, trackRail ? layout.leftRail : layout.rightRail).toFloat();
        scene.railX = rail.getX();
        scene.railWidth = rail.getWidth();
        scene.leaveLeft = trackRail;
        buildPatchLeads (railAnchors (trackRail), scene, fanOut, leads);
    }
    return leads;
}

void MainComponent::repaintHearPlayhead (double fraction)
{
    auto& strip = panels.hearStrip;
    // The strip always draws the whole song.
    const auto column =
        hearPlayheadColumn (strip.getWidth(), strip.getHeight(), strip.headerWidth, -1.0, -1.0, fraction);
    if (! column.isEmpty())
        strip.repaint (column);
}

void MainComponent::tickHearPlayhead()
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    auto& transport = edit->getTransport();
    const auto& song = shownSong();
    const double length = song.totalBeats();
    // Negative means no playhead. Otherwise it is the share of the song played: beat 48 of 64
    // gives 0.75. The length check also keeps the division away from zero.
    double fraction = -1.0;
    if (transport.isPlaying() && length > 0.5)
        fraction = juce::jlimit (0.0, 1.0, live->quarterBeatAt (transport.getPosition(), song) / length);

    auto& strip = panels.hearStrip;
    const double stored = strip.getPlayhead();
    // Skips steps too small to see: in a 64-beat song 0.0005 is about 0.03 beats. Stopping jumps
    // to -1 and so gets past this test.
    if ((fraction < 0.0 && stored < 0.0) || std::abs (fraction - stored) < 0.0005)
        return;
    bool analysed = false;
    const double old = strip.exchangePlayhead (fraction, analysed);
    if (! analysed)
        return;
    // Both columns are repainted, the old one to clear the line and the new one to draw it.
    repaintHearPlayhead (old);
    repaintHearPlayhead (fraction);
}

} // namespace vexadaw
