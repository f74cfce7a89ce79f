// Drops onto the window: items dragged from the program's own rails and
// cards (presets, crate loops, grooves, sounds), file drags from the desktop
// with the veil that says where each file will go, and drags that leave the
// window (a crate loop or a track's notes as files).
#include "MainComponent.h"

#include "core/ProjectRoot.h"
#include "session/LoopsAndTakes.h"

namespace vexadaw
{

// Both callbacks capture as little as they need: classify works from the extension alone, while
// handleFileDrop reaches the window through this. The veil is added hidden, so it covers nothing
// until a file drag starts. filesDropped goes through the hook and does nothing while it is unset.
void MainComponent::setUpDrops()
{
    // The veil says what the drop will do: the routing handleFileDrop uses.
    dropVeil.classify = [] (const juce::String& extension)
    {
        const auto hint = tools::dropHint (extension);
        return DropClass{ hint.accepted, hint.kind, hint.hint };
    };
    addChildComponent (dropVeil);
    // Files dropped from the desktop go where the media routing sends them.
    dropHooks.handleFileDrop = [this] (const juce::StringArray& files, int x, int y) { handleFileDrop (files, x, y); };
}

// An internal drag describes itself as a kind, a newline and a payload. Text without a newline is
// refused, and so is the CTX kind. Returning false while the roll, mixer or live view is up keeps
// itemDropped from running there.
bool MainComponent::isInterestedInDragSource (const SourceDetails& details)
{
    if (hand.rollShown || view.centre == CentreView::mixer || view.centre == CentreView::live)
        return false;
    const auto text = details.description.toString();
    return text.containsChar ('\n') && ! text.startsWith ("CTX\n");
}

void MainComponent::itemDropped (const SourceDetails& details)
{
    dropInternalItem (details.description.toString(), details.localPosition);
}

// The point is in window coordinates, so the ruler, strip and lane bounds are converted with
// getLocalArea before they are compared with it.
void MainComponent::dropInternalItem (const juce::String& description, juce::Point<int> at)
{
    const auto& ruler = panels.ruler;
    const auto rulerArea = getLocalArea (&ruler, ruler.getLocalBounds());
    const auto& strip = panels.hearStrip;
    // A strip with no width or height is not laid out and sets no lower limit; otherwise the drop
    // must land above its top edge.
    const bool aboveStrip =
        strip.getWidth() <= 0 || strip.getHeight() <= 0 || at.y < getLocalArea (&strip, strip.getLocalBounds()).getY();
    if (! ruler.isVisible() || at.y < rulerArea.getBottom() || at.x < rulerArea.getX() || ! aboveStrip)
    {
        setStatus ("drop sounds on the canvas or a lane (loops too)");
        return;
    }
    // The first line is the kind and the second the payload; further lines are ignored.
    const auto lines = juce::StringArray::fromLines (description);
    if (lines.size() < 2)
        return;

    // Lane 0 supplies the time scale, after its left edge is subtracted from the pointer. A point
    // left of beat 0 is clamped, and with no lane of any width the beat stays 0.
    double beat = 0.0;
    if (auto* first = panels.lanes.getLane (0); first != nullptr && first->getWidth() > 0)
        beat = juce::jmax (0.0, first->xToBeat (at.x - getLocalArea (first, first->getLocalBounds()).getX()));

    const auto& kind = lines[0];
    const auto& payload = lines[1];
    // The payload splits at its first bar character: "Keys|Warm|Pad" gives "Keys" and "Warm|Pad".
    if (kind == "PRESETS")
        addPresetTrack (payload.upToFirstOccurrenceOf ("|", false, false),
                        payload.fromFirstOccurrenceOf ("|", false, false));
    else if (kind == "CRATE")
    {
        const auto file = LiveController::crateLoopFile (payload);
        if (file == juce::File())
            return;
        // placeLoop takes the undo snapshot itself, only when it places.
        if (placeLoop (session, file))
            afterSoundChange (false);
    }
    else if (kind == "GROOVES")
        setStatus ("a groove needs a target - drop it ON a lane to apply the feel");
    else
        addTrackFromRail (kind, payload, beat);
}

//==============================================================================
// File drags from the desktop

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    dropVeil.setBounds (getLocalBounds());
    dropVeil.setFiles (files);
    updateDropTarget (x, y);
}

void MainComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    // A move can arrive while the veil is hidden, so it is sized and filled here just as on enter.
    if (! dropVeil.isVisible())
    {
        dropVeil.setBounds (getLocalBounds());
        dropVeil.setFiles (files);
    }
    updateDropTarget (x, y);
}

namespace
{
// Shared by leaving and dropping, so neither leaves a lit lane behind. Lanes that were not lit are
// not repainted one by one.
void endFileDrag (MainComponent& mc, DropVeil& veil, bool& hover)
{
    veil.setVisible (false);
    hover = false;
    for (auto& lane : mc.getLanePanel().getLanes())
        if (lane->highlight)
        {
            lane->highlight = false;
            lane->repaint();
        }
    mc.repaint();
}
} // namespace

void MainComponent::fileDragExit (const juce::StringArray&)
{
    endFileDrag (*this, dropVeil, dragHover);
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The drag display is cleared before the hook runs, so the handler starts with the veil down
    // and no lane lit.
    endFileDrag (*this, dropVeil, dragHover);
    if (dropHooks.handleFileDrop)
        dropHooks.handleFileDrop (files, x, y);
}

// Runs on enter and on each move. laneAtY gives -1 away from the track lanes, which matches no
// index and so unlights them all.
void MainComponent::updateDropTarget (int x, int y)
{
    dragHover = true;
    lastDragPoint = { x, y };
    // A chat zone without an area counts as no zone.
    const auto zone = layout.chatDropZone;
    dropVeil.setOverChat (zone.getWidth() > 0 && zone.getHeight() > 0 && zone.contains (x, y));
    const int under = laneAtY (y);
    auto& lanes = panels.lanes.getLanes();
    for (int i = 0; i < (int)lanes.size(); ++i)
    {
        auto& lane = *lanes[(size_t)i];
        const bool lit = i == under;
        if (lane.highlight != lit)
        {
            lane.highlight = lit;
            lane.repaint();
        }
    }
    repaint();
}

bool MainComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    return dragOutFiles (details.description.toString(), files, canMoveFiles);
}

} // namespace vexadaw
