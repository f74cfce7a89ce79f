// What a press on a lane means, by where it lands and the modifier keys; the
// gestures that stay inside the lane (clip moves and trims with their
// ghosts, automation point drags, the height drag), the phases of those that
// span lanes (marquee, block drag, reorder) handed to the owner, the lane
// and clip menus and the drag that carries the track into the chat.
#include "arrange/TrackLane.h"

#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{
namespace
{
// Height in pixels of the zone at the bottom of the header that drags the lane height. cursorAt
// and the mouse handlers share it so that the cursor matches what a press does.
constexpr int resizeStrip = 7;

// Lets the owner leave a callback unset: the call is then skipped, though its arguments are still
// evaluated.
template <typename Callback, typename... Args>
void callIfSet (const Callback& callback, Args&&... args)
{
    if (callback)
        callback (std::forward<Args> (args)...);
}

/** The picture under the pointer while a track is dragged into the chat. */
juce::Image contextDragImage (const juce::String& name, juce::Colour colour)
{
    const juce::Font font (13.0f, juce::Font::bold);
    // The 30 pixels cover the 20 before the text, where the dot sits, and a margin after it. Names
    // too long for 240 pixels are fitted into one line by drawFittedText.
    const int width = juce::jlimit (60, 240, font.getStringWidth (name) + 30);
    juce::Image image (juce::Image::ARGB, width, 24, true);
    juce::Graphics g (image);
    g.setColour (Palette::raised.withAlpha (0.92f));
    g.fillRoundedRectangle (0.5f, 0.5f, (float)width - 1.0f, 23.0f, 11.5f);
    g.setColour (colour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float)width - 1.0f, 23.0f, 11.5f, 1.2f);
    g.fillEllipse (8.0f, 9.0f, 6.0f, 6.0f);
    g.setColour (Palette::text);
    g.setFont (font);
    g.drawFittedText (name, 20, 0, width - 26, 24, juce::Justification::centredLeft, 1);
    return image;
}

/** "-12 dB": a number without decimals. */
juce::String dbItem (double dB)
{
    return juce::String ((int)dB) + " dB";
}
} // namespace

//==============================================================================
juce::MouseCursor::StandardCursorType TrackLane::cursorAt (juce::Point<int> p) const
{
    // The zones are tested in the order mouseDown uses, height strip before grip before clips, so
    // the cursor announces the gesture that would start.
    if (p.x < headerWidth && p.y >= getHeight() - resizeStrip)
        return juce::MouseCursor::UpDownResizeCursor;
    if (track != nullptr && p.x < 10 && p.y < getHeight() - resizeStrip)
        return juce::MouseCursor::DraggingHandCursor;
    if (onClipEdit)
    {
        int zone = 0;
        // Zone 1 is the clip's middle, which moves it; the other zones are the edges, which trim
        // it.
        if (clipAt (p, zone) >= 0)
            return zone == 1 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::LeftRightResizeCursor;
    }
    return juce::MouseCursor::NormalCursor;
}

void TrackLane::mouseMove (const juce::MouseEvent& e)
{
    refreshBindings();
    setMouseCursor (cursorAt (e.getPosition()));
}

void TrackLane::mouseDown (const juce::MouseEvent& e)
{
    // The first rule that matches takes the press and returns, so the order of the numbered steps
    // decides which gesture wins. A press starts at most one gesture and records it in a member
    // such as resizing, lassoActive or dragClip; mouseDrag and mouseUp go by that member and not
    // by where the mouse has moved since.
    refreshBindings();
    const auto p = e.getPosition();
    const int x = p.x, y = p.y;
    const bool right = e.mods.isRightButtonDown();
    const bool onBody = x > headerWidth - 1;

    // 1. The height strip under the header.
    if (x < headerWidth && y >= getHeight() - resizeStrip && ! right)
    {
        resizing = true;
        resizeStartHeight = getHeight();
        return;
    }
    // 2. The grip at the left edge.
    if (track != nullptr && x < 10 && y < getHeight() - resizeStrip && ! right && onReorder)
    {
        // The number passed to onReorder, onLasso and onBlockDrag is the phase: 0 at the press, 1
        // for each move, 2 at the release.
        reordering = true;
        onReorder (e, 0);
        return;
    }
    // 3. Shift: a marquee from empty body, a clip toggled into the block.
    if (e.mods.isShiftDown() && ! right && onBody && onLasso)
    {
        // When onLasso is unset, a Shift press falls through instead, selects the track in step 6
        // and reaches the clip toggle in step 9.
        int zone = 0;
        const int clip = clipAt (p, zone);
        if (clip < 0)
        {
            lassoActive = true;
            onLasso (e, 0);
        }
        else
            toggleClipPick (clip);
        return;
    }
    // 4. Alt on the body: automation points.
    bool skipNotes = false;
    if (e.mods.isAltDown())
    {
        if (! onBody)
            skipNotes = true;
        else if (track != nullptr && onAutoEdit)
        {
            // The last argument of onAutoEdit tells the kind of edit: 0 for a position during a
            // drag, 1 for the end of that drag, 2 for a new point, with -1 as its index, and 3 for
            // a right press on a point. With a track and onAutoEdit present, every Alt press on
            // the body ends here, even one that hits nothing, so it never reaches notes or clips.
            int autoLane = -1, point = -1;
            const bool onPoint = autoPointAt (p, autoLane, point);
            if (right)
            {
                if (onPoint)
                    onAutoEdit (autoLane, point, 0.0, 0.0, 3);
            }
            else if (onPoint)
            {
                // autoDragPoint is what marks the drag as running. The value range is taken once
                // at the press; mouseDrag does not work it out again.
                autoDragLane = autoLane;
                autoDragPoint = point;
                std::tie (autoRangeLow, autoRangeHigh) = autoValueRange (track->automation[(size_t)autoLane]);
            }
            else if (! track->automation.empty())
            {
                // A press beside the points adds to the first automation lane, whichever lanes
                // exist, and never before beat 0.
                std::tie (autoRangeLow, autoRangeHigh) = autoValueRange (track->automation.front());
                onAutoEdit (0, -1, juce::jmax (0.0, xToBeat (x)), valueAtY (y), 2);
            }
            return;
        }
    }
    // 5. Notes: ctrl picks one, a press on a lit note carries the block.
    if (! skipNotes && onBody && ! right && track != nullptr)
    {
        // isCommandDown means Ctrl on Windows and Linux and Cmd on macOS. A press that misses the
        // notes goes on to step 6, where the same key is passed to onSelect.
        if (e.mods.isCommandDown())
        {
            if (onToggleNote)
                if (const int note = noteAt (p); note >= 0)
                {
                    onToggleNote (note);
                    return;
                }
        }
        else if (onBlockDrag && isOverLitNote (p))
        {
            // Returning before step 6 means that grabbing a lit note does not select the track.
            blockDragActive = true;
            onBlockDrag (e, 0);
            return;
        }
    }
    // 6. Every press that reaches here selects the track.
    callIfSet (onSelect, e.mods.isCommandDown());

    // 7. The header: the effect chip, else the lane menu on a right press.
    if (! onBody)
    {
        // A left press beside the chip has done its work with the selection. It sets no gesture
        // member, which leaves mouseDrag free to start the context drag from the header.
        if (! right && fxChipBounds.contains (p))
            callIfSet (onOpenFx);
        else if (right)
            showLaneMenu();
        return;
    }
    // 8. A drum lane in step view toggles the sixteenth under the mouse.
    if (track != nullptr && isDrumLane() && pixelsPerBeat() * 0.25 >= 5.5 && ! right && onDrumStep)
    {
        // Rounds down to the start of the sixteenth: beat 2.6 gives floor(10.4) * 0.25 = 2.5. The
        // step view needs 5.5 pixels per sixteenth, that is 22 per beat, and comes before the
        // clips, so a left press there never drags one.
        onDrumStep (std::floor (xToBeat (x) * 4.0) * 0.25);
        return;
    }
    // 9. A clip: its menu, a split, a pick or a drag.
    if (onClipEdit && track != nullptr)
    {
        int zone = 0;
        if (const int clip = clipAt (p, zone); clip >= 0)
        {
            // Each branch takes the press. The split passes the beat under the mouse as it is,
            // without snapping.
            if (right)
                clipMenu (clip);
            else if (splitKeyDown())
                onClipEdit (clip, 6, xToBeat (x));
            else if (e.mods.isShiftDown())
                toggleClipPick (clip);
            else
            {
                // Pressing a clip that is already lit keeps the whole selection, so that a drag
                // can carry the block. An unlit clip replaces the selection.
                if (litClips.count (clip) == 0)
                {
                    if (onSelectClip)
                        onSelectClip (clip, false);
                    else
                        litClips = { clip };
                }
                const auto& c = track->audioClips[(size_t)clip];
                // The values ending in 0 keep the clip as it was at the press. Each move is worked
                // out from them and not from the previous move, so rounding cannot build up, and
                // mouseUp compares with them to see whether anything changed.
                blockOffset = 0.0;
                dragClip = clip;
                dragZone = zone;
                dragAnchorBeat = xToBeat (x);
                dragStart0 = dragStart = c.startBeat;
                dragLength0 = dragLength = effectiveClipLength (c);
            }
            return;
        }
    }
    // 10. Empty body.
    if (right)
    {
        showLaneMenu();
        return;
    }
    // With no clip lit here and no block flagged in other lanes there is nothing to clear.
    if (litClips.empty() && ! clipBlockElsewhere)
        return;
    // Index -1 tells the owner that no clip is selected; without an owner callback the lane clears
    // its own set.
    if (onSelectClip)
        onSelectClip (-1, false);
    else
        litClips.clear();
    repaint();
}

void TrackLane::toggleClipPick (int clip)
{
    // With onSelectClip set the owner decides, and true asks for a toggle. Otherwise the lane
    // keeps its own set: erase returns 0 for a clip that was not lit, which is then inserted.
    if (onSelectClip)
        onSelectClip (clip, true);
    else if (! litClips.erase (clip))
        litClips.insert (clip);
    repaint();
}

void TrackLane::mouseDrag (const juce::MouseEvent& e)
{
    refreshBindings();
    const auto p = e.getPosition();
    if (resizing)
    {
        // Counted from the height at the press: a lane of 80 pixels pulled down by 25 asks for
        // 105, however many moves lie between.
        callIfSet (onHeightDrag, resizeStartHeight + e.getDistanceFromDragStartY());
        return;
    }
    if (reordering)
    {
        callIfSet (onReorder, e, 1);
        return;
    }
    if (autoDragPoint >= 0)
    {
        callIfSet (onAutoEdit, autoDragLane, autoDragPoint, juce::jmax (0.0, xToBeat (p.x)), valueAtY (p.y), 0);
        return;
    }
    if (lassoActive)
    {
        callIfSet (onLasso, e, 1);
        return;
    }
    if (blockDragActive)
    {
        callIfSet (onBlockDrag, e, 1);
        return;
    }
    if (dragClip >= 0)
    {
        // The grid never gets finer than a sixty-fourth note, which also prevents a division by
        // zero when snapBeats is 0.
        const double g = juce::jmax (0.0625, snapBeats);
        const double m = xToBeat (p.x);
        if (dragZone == 2)
        {
            // Trimming the start keeps the end in place. A clip from beat 4 to 8 with its edge
            // pulled to 5.1 on a quarter-beat grid starts at 5.0 and is 3 long. At least a quarter
            // beat remains, and the start stays at 0 or later.
            const double s = std::round (m / g) * g;
            dragStart = s < 0.0 ? 0.0 : juce::jmin (dragStart0 + dragLength0 - 0.25, s);
            dragLength = dragStart0 + dragLength0 - dragStart;
        }
        else if (dragZone == 3)
        {
            // The length is snapped, not the end: a clip starting at 1.3 with the mouse at 4.2 on
            // a one-beat grid becomes 3 long and ends at 4.3.
            dragLength = juce::jmax (std::round ((m - dragStart0) / g) * g, 0.25);
            dragStart = dragStart0;
        }
        else
        {
            // Subtracting the beat that was grabbed keeps the clip from jumping to the mouse.
            // Start 4, grabbed at 5.2, mouse at 7.4 and a one-beat grid give 6.2, snapped to 6, so
            // blockOffset is 2.
            dragStart = juce::jmax (std::round ((m - dragAnchorBeat + dragStart0) / g) * g, 0.0);
            dragLength = dragLength0;
            blockOffset = dragStart - dragStart0;
            // Hands the offset to the owner when the block reaches beyond this lane.
            if (clipBlockElsewhere)
                callIfSet (onBlockPreview, blockOffset);
        }
        repaint();
        return;
    }
    // The context drag: a track header pulled into the chat.
    if (track != nullptr && e.getMouseDownX() < headerWidth && e.getDistanceFromDragStart() >= 8 &&
        ! contextDragStarted)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            // Set before the drag starts so that further moves do not start another; mouseUp
            // clears it. The threshold of 8 pixels keeps a slightly shaky click on the header from
            // becoming a drag.
            contextDragStarted = true;
            container->startDragging ("CTX\ntrack\n" + track->name, this,
                                      juce::ScaledImage (contextDragImage (track->name, laneColour())), false);
        }
}

void TrackLane::mouseUp (const juce::MouseEvent& e)
{
    refreshBindings();
    if (resizing)
    {
        resizing = false;
        callIfSet (onHeightCommit);
        return;
    }
    if (autoDragPoint >= 0)
    {
        // The drag members are cleared before the callback, so code run from it finds no drag in
        // progress. The end call needs the lane and point alone; its beat and value are zero
        // because the last position went out with the moves.
        const int autoLane = autoDragLane, point = autoDragPoint;
        autoDragLane = autoDragPoint = -1;
        callIfSet (onAutoEdit, autoLane, point, 0.0, 0.0, 1);
        return;
    }
    if (reordering)
    {
        reordering = false;
        callIfSet (onReorder, e, 2);
        return;
    }
    if (blockDragActive)
    {
        blockDragActive = false;
        callIfSet (onBlockDrag, e, 2);
        return;
    }
    if (dragClip < 0)
    {
        // The marquee ends here, and so does a plain click or a context drag, neither of which has
        // anything to commit.
        if (lassoActive)
        {
            lassoActive = false;
            callIfSet (onLasso, e, 2);
        }
        contextDragStarted = false;
        return;
    }

    const int clip = dragClip, zone = dragZone;
    dragClip = -1;
    dragZone = 0;
    // The small tolerance keeps floating-point noise from counting as an edit.
    const bool moved = std::abs (dragStart - dragStart0) > 1e-6 || std::abs (dragLength - dragLength0) > 1e-6;
    if (! moved || ! onClipEdit)
    {
        // Nothing is committed, so an offset previewed in other lanes is taken back to 0.
        if (clipBlockElsewhere)
            callIfSet (onBlockPreview, 0.0);
        repaint();
        return;
    }
    // Kind 1 passes the new start, 2 the new length, 0 a move and 7 a copy, both with the absolute
    // start. A block goes to onMoveClips with the distance instead, because its clips start at
    // different beats. Alt is read at the release, so pressing it during the drag is enough to
    // make a copy.
    if (zone == 2)
        onClipEdit (clip, 1, dragStart);
    else if (zone == 3)
        onClipEdit (clip, 2, dragLength);
    else if ((litClips.size() <= 1 && ! clipBlockElsewhere && ! mixedFlag) || ! onMoveClips)
        onClipEdit (clip, e.mods.isAltDown() ? 7 : 0, dragStart);
    else
        onMoveClips (std::vector<int> (litClips.begin(), litClips.end()), dragStart - dragStart0, e.mods.isAltDown());
}

void TrackLane::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE also sends both clicks through mouseDown and mouseUp, so the single-click actions have
    // run before this.
    const auto p = e.getPosition();
    if (p.x < headerWidth && p.y >= getHeight() - resizeStrip)
    {
        // Passes 0 as the height in place of a dragged one and commits at once.
        callIfSet (onHeightDrag, 0);
        callIfSet (onHeightCommit);
    }
    else if (p.x >= headerWidth && e.mods.isLeftButtonDown())
        callIfSet (onOpenRoll);
}

void TrackLane::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    refreshBindings();
    // Falls back to the horizontal delta, since some systems turn a wheel with Shift held into a
    // sideways scroll.
    const double delta = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    const bool ctrl = e.mods.isCommandDown(), shift = e.mods.isShiftDown();
    // Ctrl with Shift reaches the header action from anywhere in the lane; over the header itself
    // the wheel does so with any keys, and the flag tells whether Ctrl was held.
    if (ctrl && shift && onHeaderWheel)
    {
        onHeaderWheel (delta, true);
        return;
    }
    if (e.x <= headerWidth - 1 && onHeaderWheel)
    {
        onHeaderWheel (delta, ctrl);
        return;
    }
    // A plain vertical wheel is offered to onScrollWheel first. When that returns false, the event
    // goes on to onWheel with the beat under the mouse.
    if (! ctrl && ! shift && wheel.deltaY != 0.0f && onScrollWheel && onScrollWheel (wheel.deltaY))
        return;
    callIfSet (onWheel, xToBeat (e.x), delta, ctrl);
}

//==============================================================================
void TrackLane::showLaneMenu()
{
    buildLaneMenu().showMenuAsync (juce::PopupMenu::Options());
}

juce::PopupMenu TrackLane::buildLaneMenu()
{
    // The menu is shown asynchronously and the lane may be deleted while it is open, so the
    // actions hold a SafePointer and test it before use. Items whose callback is unset are mostly
    // shown greyed out.
    juce::Component::SafePointer<TrackLane> safe (this);
    // Takes a pointer to the callback member, not a copy of the callback, so the one in place at
    // the time of the click is run.
    const auto call = [safe] (auto member)
    {
        return [safe, member]
        {
            if (safe != nullptr && safe->*member)
                (safe->*member)();
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Open piano roll", onOpenRoll != nullptr, false, call (&TrackLane::onOpenRoll));
    menu.addSeparator();
    if (selectionMenu)
        if (auto selection = selectionMenu(); selection.getNumItems() > 0)
        {
            menu.addSubMenu ("Selection", selection);
            menu.addSeparator();
        }
    if (track != nullptr)
    {
        // The source is shown by its id, or by its kind when it has no id.
        const auto sourceName = track->source.id.isNotEmpty() ? track->source.id : track->source.kind;
        if (soundMenu)
            menu.addSubMenu ("Change sound (" + sourceName + ")", soundMenu());
        menu.addItem ("FX Rack (chain)", onOpenFx != nullptr, false, call (&TrackLane::onOpenFx));
        // Slot -1 stands for the sound source; from 0 on it is the position in the effect chain.
        const auto face = [safe] (int slot)
        {
            return [safe, slot]
            {
                if (safe != nullptr && safe->onOpenFace)
                    safe->onOpenFace (slot);
            };
        };
        menu.addItem ("Face: " + sourceName, onOpenFace != nullptr, false, face (-1));
        for (int i = 0; i < (int)track->fx.size(); ++i)
        {
            const auto& fx = track->fx[(size_t)i];
            menu.addItem ("Face: " + (fx.id.isNotEmpty() ? fx.id : fx.kind), onOpenFace != nullptr, false, face (i));
        }
        menu.addSeparator();
    }
    // The action opens the label's editor and does not call onRename itself; that callback just
    // decides whether the item is enabled.
    menu.addItem ("Rename (or double-click the name)", onRename != nullptr, false,
                  [safe]
                  {
                      if (safe != nullptr)
                          safe->nameLabel.showEditor();
                  });
    menu.addItem ("Duplicate track", onDuplicateTrack != nullptr, false, call (&TrackLane::onDuplicateTrack));
    // The tick shows the button's state when the menu is built, while the action toggles whatever
    // state holds at the click.
    menu.addItem ("Mute", onMute != nullptr, muteButton.getToggleState(),
                  [safe]
                  {
                      if (safe != nullptr)
                      {
                          safe->toggleMute();
                          safe->repaint();
                      }
                  });
    menu.addItem ("Solo", onSolo != nullptr, soloButton.getToggleState(),
                  [safe]
                  {
                      if (safe != nullptr)
                      {
                          safe->toggleSolo();
                          safe->repaint();
                      }
                  });
    const auto move = [safe] (int direction)
    {
        return [safe, direction]
        {
            if (safe != nullptr && safe->onMoveTrack)
                safe->onMoveTrack (direction);
        };
    };
    menu.addItem ("Move up", onMoveTrack != nullptr, false, move (-1));
    menu.addItem ("Move down", onMoveTrack != nullptr, false, move (1));
    if (onSelectAllNotes && track != nullptr && ! track->notes.empty())
        menu.addItem ("Select all notes on this track", call (&TrackLane::onSelectAllNotes));
    menu.addSeparator();
    menu.addItem ("Duplicate loop-region bars (append after)", onDuplicateRegion != nullptr, false,
                  call (&TrackLane::onDuplicateRegion));
    menu.addItem ("Clear notes in loop region", onClearRegion != nullptr, false, call (&TrackLane::onClearRegion));
    menu.addSeparator();
    if (onSetColour)
    {
        juce::PopupMenu colours;
        const auto setColour = [safe] (const juce::String& text)
        {
            return [safe, text]
            {
                if (safe != nullptr && safe->onSetColour)
                    safe->onSetColour (text);
            };
        };
        for (int i = 0; i < 10; ++i)
        {
            const auto colour = trackPaletteColour (i);
            juce::PopupMenu::Item item (juce::String::repeatedString (" ", 10));
            // The id must not be 0, which JUCE returns when nothing is chosen. The choice itself
            // is carried out by action.
            item.itemID = 9000 + i;
            item.colour = colour;
            // Without alpha the colour becomes six hex digits after the "#".
            item.action = setColour ("#" + colour.toDisplayString (false).toLowerCase());
            colours.addItem (std::move (item));
        }
        colours.addSeparator();
        colours.addItem ("Auto (position ring)", setColour ({}));
        menu.addSubMenu ("Channel colour", colours);
    }
    menu.addItem ("History of this lane (time machine)", onShowHistory != nullptr, false,
                  call (&TrackLane::onShowHistory));
    menu.addItem ("Delete track", call (&TrackLane::onDeleteTrack));
    return menu;
}

juce::PopupMenu TrackLane::buildClipMenu (int clip)
{
    juce::PopupMenu menu;
    refreshBindings();
    // An invalid index gives an empty menu, which clipMenu then does not show.
    if (track == nullptr || clip < 0 || clip >= (int)track->audioClips.size() || ! onClipEdit)
        return menu;
    // A copy, since the actions run after this method has returned and the track's clip list may
    // have changed by then.
    const auto c = track->audioClips[(size_t)clip];
    const double length = effectiveClipLength (c);
    juce::Component::SafePointer<TrackLane> safe (this);
    // The kinds sent from this menu are 3 and 4 for the fades, 5 for gain, 6 for a split, 7 for a
    // copy, 8 for removal and 9 for the fade curve. Whoever sets onClipEdit must use the same
    // numbers.
    const auto edit = [safe, clip] (int kind, double value)
    {
        return [safe, clip, kind, value]
        {
            if (safe != nullptr && safe->onClipEdit)
                safe->onClipEdit (clip, kind, value);
        };
    };

    juce::PopupMenu gain;
    // The tick allows a difference of 0.01 dB. A gain between the steps, such as -4.5, ticks none
    // but still shows in the submenu's title.
    for (const double dB : { -12.0, -6.0, -3.0, 0.0, 3.0, 6.0 })
        gain.addItem (dbItem (dB), true, std::abs (c.gainDb - dB) <= 0.01, edit (5, dB));
    menu.addSubMenu ("Clip gain (" + juce::String (c.gainDb, 1) + " dB)", gain);

    // The names are note values and the numbers beats, a quarter note being one beat.
    const std::pair<const char*, double> fades[] = { { "off", 0.0 }, { "1/8", 0.5 }, { "1/4", 1.0 }, { "1/2", 2.0 } };
    juce::PopupMenu fadeIn, fadeOut;
    for (const auto& [name, beats] : fades)
    {
        fadeIn.addItem (name, true, std::abs (c.fadeInBeats - beats) <= 0.01, edit (3, beats));
        fadeOut.addItem (name, true, std::abs (c.fadeOutBeats - beats) <= 0.01, edit (4, beats));
    }
    menu.addSubMenu ("Fade in", fadeIn);
    menu.addSubMenu ("Fade out", fadeOut);

    juce::PopupMenu curve;
    // The index is what gets sent, so reordering this list changes what the numbers mean to the
    // receiver. A clip without a curve name counts as linear.
    const char* const curves[] = { "linear", "convex", "concave", "s" };
    for (int i = 0; i < 4; ++i)
        curve.addItem (curves[i], true, c.fadeCurve == curves[i] || (i == 0 && c.fadeCurve.isEmpty()), edit (9, i));
    menu.addSubMenu ("Fade curve", curve);
    menu.addSeparator();

    // Keeps a tenth of a beat free at either end: a clip from 4 to 8 can be split strictly between
    // 4.1 and 7.9. This is decided when the menu is built, while the split uses the playhead at
    // the click.
    const bool canSplit = c.startBeat + 0.1 < playheadBeat && playheadBeat < c.startBeat + length - 0.1;
    menu.addItem ("Split at playhead", canSplit, false,
                  [safe, clip]
                  {
                      if (safe != nullptr && safe->onClipEdit)
                          safe->onClipEdit (clip, 6, safe->playheadBeat);
                  });
    menu.addItem ("Duplicate clip",
                  [safe, clip, c]
                  {
                      if (safe == nullptr || ! safe->onClipEdit)
                          return;
                      // The copy starts where the clip ends: start 8 and length 4 give 12. A clip
                      // without a length of its own counts as running to totalBeats, but as at
                      // least half a beat.
                      const double l =
                          c.lengthBeats > 0.0 ? c.lengthBeats : juce::jmax (0.5, safe->totalBeats - c.startBeat);
                      safe->onClipEdit (clip, 7, c.startBeat + l);
                  });
    menu.addItem ("Remove clip", edit (8, 0.0));
    return menu;
}

void TrackLane::clipMenu (int clip)
{
    auto menu = buildClipMenu (clip);
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options());
}

} // namespace vexadaw
