/*
 * Runs the mouse input, scrolling, meter timing and song edits of a mixer desk made of track
 * strips, bus strips and one master strip. A press goes from mouseDown to dragStrip, which offers
 * it to the strips; the one that takes it becomes dragOwner and receives the later moves until
 * mouseUp ends the gesture. Edits are written to the song first and then passed to the matching
 * lane or callback. Positions come from a MixerGeometry built afresh for each event, so hit tests
 * follow the current size and strip counts. Meter repaints run on a timer that stops itself when
 * the desk is hidden or silent.
 */
#include "MixerPanel.h"

#include "look/ShownInWindow.h"

#include <cmath>

namespace vexadaw
{

MixerPanel::MixerPanel (Host& h)
    : host (h)
{
    // Tells JUCE that painting covers the whole component, so nothing behind it is drawn; a paint
    // that left gaps would show stale pixels.
    setOpaque (true);
}

MixerPanel::~MixerPanel()
{
    // No tick may arrive once the members that timerCallback reads are being destroyed.
    stopTimer();
}

//==============================================================================
int MixerPanel::busCount() const
{
    return song != nullptr ? (int)song->buses.size() : 0;
}

int MixerPanel::trackStripCount() const
{
    if (song == nullptr || lanes == nullptr)
        return 0;
    // The lane list also holds the bus strips at its end, so its size alone is too large: 8 tracks
    // and 2 buses give 10 lanes but 8 track strips. The smaller count also keeps indexes valid in
    // both lists when they differ in length.
    return juce::jmin ((int)lanes->size(), (int)song->tracks.size());
}

MixerGeometry MixerPanel::geometry() const
{
    // The strip width is the stored one, not worked out here, so a change in track or bus count
    // affects it only after updateStripWidth runs.
    MixerGeometry g;
    g.width = getWidth();
    g.height = getHeight();
    g.stripWidth = stripWidth;
    g.trackStrips = trackStripCount();
    g.songTracks = song != nullptr ? (int)song->tracks.size() : 0;
    g.buses = busCount();
    return g;
}

void MixerPanel::updateStripWidth()
{
    stripWidth = MixerGeometry::stripWidthFor (getWidth(), song != nullptr ? (int)song->tracks.size() : 0, busCount());
}

TrackLane* MixerPanel::trackLaneAt (int track) const
{
    if (lanes == nullptr || ! juce::isPositiveAndBelow (track, trackStripCount()))
        return nullptr;
    return (*lanes)[(size_t)track].get();
}

TrackLane* MixerPanel::busStripAt (int bus) const
{
    const int buses = busCount();
    // Requiring at least as many lanes as buses keeps the index below from going negative.
    if (lanes == nullptr || ! juce::isPositiveAndBelow (bus, buses) || (int)lanes->size() < buses)
        return nullptr;
    // Buses are counted from the end of the lane list: with 10 lanes and 2 buses, bus 0 is lane 8
    // and bus 1 is lane 9.
    return (*lanes)[(size_t)(bus + (int)lanes->size() - buses)].get();
}

void MixerPanel::setScrollFromBar (float x)
{
    const int scroll = geometry().scrollFromBar (x);
    if (scroll != scrollX)
    {
        scrollX = scroll;
        repaint();
    }
}

//==============================================================================
float MixerPanel::laneLevel (const TrackLane* lane) const
{
    // -100 dB stands for silence and lies below the -90 dB limit in levelsMoving, so an absent
    // lane never counts as moving.
    return lane != nullptr ? lane->meterLevel : -100.0f;
}

void MixerPanel::resizePeakHolds (size_t count)
{
    // A change of size restarts every hold at silence, since an old hold could otherwise end up on
    // a different strip. With the size unchanged, the holds are kept.
    if (peakHold.size() != count || holdAge.size() != count)
    {
        peakHold.assign (count, -100.0f);
        holdAge.assign (count, 0);
    }
}

void MixerPanel::stepPeakHold (size_t strip, float levelDb)
{
    if (strip >= peakHold.size())
        return;
    if (levelDb > peakHold[strip])
    {
        peakHold[strip] = levelDb;
        holdAge[strip] = 0;
        return;
    }
    // The hold stays put for 24 calls without a higher level, and from the 25th it drops 1.1 dB
    // per call: a peak of -6 dB becomes -7.1, then -8.2. The age is not reset while falling, so
    // the drop continues until a level exceeds the hold.
    holdAge[strip] += 1;
    if (holdAge[strip] > 24)
        peakHold[strip] -= 1.1f;
}

bool MixerPanel::levelsMoving() const
{
    if (masterLevel && masterLevel() > -90.0f)
        return true;
    if (lanes != nullptr)
        for (const auto& lane : *lanes)
            if (lane != nullptr && lane->meterLevel > -90.0f)
                return true;
    // Held peaks count too, so ticks go on after the sound stops until the falling holds have
    // passed -90 dB.
    for (auto hold : peakHold)
        if (hold > -90.0f)
            return true;
    return false;
}

bool MixerPanel::tickMeters()
{
    ++tickCount;
    const bool active = levelsMoving();
    // A silent desk is painted once more, with its meters down, then left
    // alone until a level moves again.
    const bool moved = active || metersMoving;
    metersMoving = active;
    if (moved)
        repaint();
    // The first silent tick still returns true because metersMoving was set by the one before; the
    // second returns false, and timerCallback then stops the timer.
    return moved;
}

void MixerPanel::wakeMeters()
{
    // The timer check makes repeated calls cheap and keeps them from restarting the interval of a
    // timer that is already running.
    if (! isTimerRunning() && isShownInWindow (*this) && levelsMoving())
        startTimerHz (20);
}

void MixerPanel::timerCallback()
{
    // Hidden, or silent and painted so: the timer sleeps until wakeMeters()
    // finds a level moving on a shown desk.
    if (! isShownInWindow (*this) || ! tickMeters())
        stopTimer();
}

void MixerPanel::resized()
{
    updateStripWidth();
}

//==============================================================================
// Song edits that mirror the lanes: the panel writes the song value and the
// lane's slider (without notification), then hands the value to the lane's
// callback, which updates the engine and marks the song unsaved.

void MixerPanel::setTrackGainFromPanel (int track, double dB)
{
    if (song == nullptr || ! juce::isPositiveAndBelow (track, (int)song->tracks.size()))
        return;
    // The song takes the value even when no lane exists for the track, in which case no callback
    // is told.
    song->tracks[(size_t)track].gainDb = dB;
    if (auto* lane = trackLaneAt (track))
    {
        lane->volumeSlider.setValue (dB, juce::dontSendNotification);
        if (lane->onVolume)
            lane->onVolume (dB);
    }
}

void MixerPanel::setTrackPanFromPanel (int track, double pan)
{
    if (song == nullptr || ! juce::isPositiveAndBelow (track, (int)song->tracks.size()))
        return;
    song->tracks[(size_t)track].pan = pan;
    if (auto* lane = trackLaneAt (track))
    {
        lane->panSlider.setValue (pan, juce::dontSendNotification);
        if (lane->onPan)
            lane->onPan (pan);
    }
}

void MixerPanel::setBusGainFromPanel (int bus, double dB)
{
    if (song == nullptr || ! juce::isPositiveAndBelow (bus, (int)song->buses.size()))
        return;
    song->buses[(size_t)bus].gainDb = dB;
    if (auto* lane = busStripAt (bus))
    {
        lane->volumeSlider.setValue (dB, juce::dontSendNotification);
        if (lane->onVolume)
            lane->onVolume (dB);
    }
}

//==============================================================================
void MixerPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto g = geometry();
    const auto tab = g.addBusTab();
    // The add tab is tested before the mouse button, so a right press on it also opens the add
    // menu.
    if (e.x >= tab.getX() && e.x < tab.getX() + 20 && e.y >= 8 && e.y < g.stripHeight() + 8)
    {
        busAddMenu();
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        stripMenu (e);
        return;
    }
    if (g.maxScrollX() > 0)
    {
        const auto thumb = g.scrollThumb (scrollX);
        if (e.x >= 8 && e.x < g.busAreaX() - 12 && e.y >= thumb.y - 5 && e.y <= thumb.y + 11)
        {
            scrollDragging = true;
            const bool inThumb = e.x >= thumb.x && e.x < thumb.x + thumb.width;
            // A press inside the thumb keeps its distance from the left edge, so the thumb does
            // not jump; a press beside it centres the thumb on the mouse. With a thumb at 100 and
            // 40 wide, a press at 110 grabs at 10, and one at 200 grabs at 20 and moves the left
            // edge to 180.
            scrollGrab = inThumb ? (float)e.x - thumb.x : thumb.width * 0.5f;
            setScrollFromBar ((float)e.x - scrollGrab);
            repaint();
            return;
        }
    }
    dragStrip (e, true);
}

void MixerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    if (scrollDragging)
    {
        setScrollFromBar ((float)e.x - scrollGrab);
        return;
    }
    dragStrip (e, false);
}

void MixerPanel::mouseUp (const juce::MouseEvent&)
{
    if (scrollDragging)
    {
        scrollDragging = false;
        repaint();
    }
    // The release commits a send gesture: one save and one engine update for
    // the whole drag, however many values it went through.
    if (sendsDirty && onSendsChanged)
        onSendsChanged();
    sendsDirty = false;
    sendBus = -1;
    faderDragging = false;
    panDragging = false;
}

void MixerPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Horizontal movement wins when there is any; otherwise the vertical wheel scrolls sideways. A
    // delta of 0.5 moves the scroll 70 pixels towards the start.
    const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const int scroll = juce::jlimit (0, maxScrollX(), scrollX - (int)(delta * 140.0f));
    if (scroll != scrollX)
    {
        scrollX = scroll;
        repaint();
    }
}

//==============================================================================
void MixerPanel::dragStrip (const juce::MouseEvent& e, bool isDown)
{
    if (song == nullptr || lanes == nullptr)
        return;
    const auto g = geometry();
    const auto master = g.masterStrip();

    if (isDown && e.mods.isCtrlDown() && master.contains (e.getPosition()))
    {
        producerContext = ! producerContext;
        if (onProducerContext)
            onProducerContext();
        repaint();
        return;
    }
    if (isDown)
    {
        // mouseUp leaves dragOwner as it was, so each press must clear it here; otherwise moves
        // after a press that hit nothing would go to the previous strip.
        dragOwner = -1;
        panDragging = false;
        faderDragging = false;
        sendBus = -1;
    }
    else if (dragOwner < 0)
    {
        return;
    }

    // A drag belongs to the strip it was pressed on; it never passes to a
    // strip the mouse crosses.
    if (! isDown)
    {
        if (dragOwner == masterCode)
            hitTrackStrip (master, masterCode, true, e, false);
        else if (dragOwner >= busCodeBase)
            hitBusStrip (dragOwner - busCodeBase, e, false);
        else
            hitTrackStrip (g.trackStrip (dragOwner, scrollX), dragOwner, false, e, false);
        repaint();
        return;
    }

    // Track strips scroll and can lie beneath the bus area, so the mouse's x decides which kind is
    // tested. Without this split, a hidden track strip could take a press meant for a bus.
    if (e.x < g.busAreaX() - 4)
    {
        for (int i = 0; i < g.trackStrips; ++i)
            if (hitTrackStrip (g.trackStrip (i, scrollX), i, false, e, true))
            {
                repaint();
                return;
            }
    }
    else
    {
        for (int b = 0; b < g.buses; ++b)
            if (hitBusStrip (b, e, true))
            {
                repaint();
                return;
            }
    }
    if (hitTrackStrip (master, masterCode, true, e, true))
        repaint();
}

bool MixerPanel::hitTrackStrip (juce::Rectangle<int> strip, int index, bool isMaster, const juce::MouseEvent& e,
                                bool isDown)
{
    const auto pos = e.getPosition();
    // Only a press must lie inside the strip. A drag is matched by owner instead, so a fader keeps
    // following a mouse that has left its strip. Returning true means the strip took the event and
    // the search ends.
    if (isDown && ! strip.contains (pos))
        return false;
    if (! isDown && dragOwner != index)
        return false;
    if (song == nullptr)
        return false;

    // Selecting returns before dragOwner is set, so moving the mouse after a press on the strip's
    // top 22 pixels changes nothing.
    if (isDown && pos.y < strip.getY() + 22)
    {
        if (onSelectStrip)
            onSelectStrip (isMaster ? -1 : index);
        return true;
    }

    const auto rows = stripLayout (strip, isMaster);
    const int buses = busCount();
    if (isDown)
        dragOwner = index;

    // Sends: the level follows the mouse height from the press on.
    if (! isMaster && buses > 0 && juce::isPositiveAndBelow (index, (int)song->tracks.size()))
    {
        const auto& row = rows[StripRows::sends];
        if ((isDown && row.contains (pos)) || (! isDown && sendBus >= 0))
        {
            if (isDown)
            {
                // The row is split into equal columns, one per bus: at 62 pixels and 3 buses a
                // column is 20, so an offset of 45 picks bus 2. The last 2 pixels would give 3 and
                // are limited to 2. The minimum of 1 avoids dividing by zero in a very narrow row.
                const int column = juce::jmax (1, row.getWidth() / buses);
                sendBus = juce::jlimit (0, buses - 1, (pos.x - row.getX()) / column);
                // Called once per gesture and before any send changes, so the listener still sees
                // the old levels.
                if (onBeforeSendEdit)
                    onBeforeSendEdit();
            }
            if (! juce::isPositiveAndBelow (sendBus, buses))
                return true; // the bus went while the mouse was down
            const auto& busId = song->buses[(size_t)sendBus].id;
            const double level = sendLevelAt (row.getBottom(), (float)pos.y);
            auto& sends = song->tracks[(size_t)index].sends;
            bool found = false;
            for (auto& send : sends)
                if (send.bus == busId)
                {
                    send.gainDb = level;
                    found = true;
                }
            // Sends are matched by bus id, not position, and a track without a send to this bus
            // gets its entry on the first touch.
            if (! found)
                sends.push_back ({ busId, level });
            sendsDirty = true;
            return true;
        }
    }

    // This stands after the sends and before the other rows: a shift press on a send still edits
    // it, while one on mute, inserts, pan or fader goes to MIDI learn. The flag tells whether the
    // pan row was pressed.
    if (isDown && ! isMaster && e.mods.isShiftDown() && onMidiLearn)
    {
        onMidiLearn (index, rows[StripRows::pan].contains (pos));
        return true;
    }

    if (isDown && ! isMaster && rows[StripRows::muteSolo].contains (pos))
    {
        if (auto* lane = trackLaneAt (index))
        {
            if (pos.x < rows[StripRows::muteSolo].getCentreX())
                lane->toggleMute();
            else
                lane->toggleSolo();
        }
        return true;
    }

    if (isDown && rows[StripRows::inserts].contains (pos))
    {
        const int strip = isMaster ? -1 : index;
        const auto* chain = insertChain (strip);
        host.openInsert (strip,
                         insertSlotAt (rows[StripRows::inserts], chain != nullptr ? (int)chain->size() : 0, pos));
        return true;
    }

    if (isDown && ! isMaster && rows[StripRows::pan].contains (pos))
        panDragging = true;

    if (panDragging)
    {
        const auto& row = rows[StripRows::pan];
        // The position across the row becomes -1 to 1 with the middle at 0: in a row starting at
        // 10 and 60 wide, x 40 gives 0 and x 55 gives 0.5. Dragging past either end holds the
        // limit.
        const double pan =
            juce::jlimit (-1.0, 1.0, (((double)pos.x - row.getX()) / juce::jmax (1, row.getWidth()) - 0.5) * 2.0);
        setTrackPanFromPanel (index, pan);
        return true;
    }

    // Only a press in the fader row (with a few pixels of the gaps round it,
    // where the cap overhangs) starts a fader gesture.
    if (isDown && rows[StripRows::fader].expanded (0, 4).contains (pos))
        faderDragging = true;

    if (faderDragging)
    {
        // A value of 0 to 1 spans -12 to +6 dB on the master and -24 to +6 dB on a track, so 0 dB
        // sits at two thirds on the master and at 0.8 on a track.
        const double v = faderValueAt (rows[StripRows::fader], (float)pos.y);
        if (isMaster)
        {
            if (onMasterGain)
                onMasterGain (v * 18.0 - 12.0);
        }
        else
        {
            setTrackGainFromPanel (index, v * 30.0 - 24.0);
        }
    }
    return true;
}

bool MixerPanel::hitBusStrip (int bus, const juce::MouseEvent& e, bool isDown)
{
    const auto g = geometry();
    const auto strip = g.busStrip (bus);
    const auto pos = e.getPosition();
    const int code = busCodeBase + bus;
    if (isDown && ! strip.contains (pos))
        return false;
    if (! isDown && dragOwner != code)
        return false;

    if (isDown && pos.y < 30)
    {
        // Strip numbers passed outside use -1 for the master and 0 upwards for tracks, so buses
        // start at -2: bus 0 is -2, bus 1 is -3. insertChain reverses this.
        if (onSelectStrip)
            onSelectStrip (-bus - 2);
        return true;
    }
    const auto rows = stripLayout (strip, false);
    if (isDown && rows[StripRows::muteSolo].contains (pos))
    {
        if (auto* lane = busStripAt (bus))
        {
            if (pos.x < rows[StripRows::muteSolo].getCentreX())
                lane->toggleMute();
            else
                lane->toggleSolo();
        }
        return true;
    }
    if (isDown && rows[StripRows::inserts].contains (pos))
    {
        const auto* chain = insertChain (-bus - 2);
        host.openInsert (-bus - 2,
                         insertSlotAt (rows[StripRows::inserts], chain != nullptr ? (int)chain->size() : 0, pos));
        return true;
    }
    // Presses on mute, solo or inserts have returned by now, so they never own a drag.
    if (isDown)
    {
        dragOwner = code;
        faderDragging = rows[StripRows::fader].expanded (0, 4).contains (pos);
    }
    if (faderDragging)
        setBusGainFromPanel (bus, faderValueAt (rows[StripRows::fader], (float)pos.y) * 30.0 - 24.0);
    return true;
}

const std::vector<SongFx>* MixerPanel::insertChain (int strip) const
{
    // The result points into the song itself, so it must not be kept across a change to the song's
    // tracks or buses. Null means there is no such strip, and callers count that as an empty
    // chain.
    if (song == nullptr)
        return nullptr;
    if (strip == -1)
        return &song->master;
    if (strip >= 0)
        return strip < (int)song->tracks.size() ? &song->tracks[(size_t)strip].fx : nullptr;
    const int bus = -strip - 2;
    return bus < (int)song->buses.size() ? &song->buses[(size_t)bus].fx : nullptr;
}

//==============================================================================
void MixerPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (song == nullptr)
        return;
    // JUCE delivers the presses of a double click to mouseDown first, so a fader may already have
    // jumped to the mouse; the reset to 0 dB or centre here then replaces that value.
    const auto g = geometry();
    const auto pos = e.getPosition();
    if (e.x < g.busAreaX() - 4)
    {
        for (int i = 0; i < g.trackStrips; ++i)
        {
            const auto strip = g.trackStrip (i, scrollX);
            if (! strip.contains (pos))
                continue;
            const auto rows = stripLayout (strip, false);
            if (rows[StripRows::pan].contains (pos))
                setTrackPanFromPanel (i, 0.0);
            else if (rows[StripRows::fader].contains (pos))
                setTrackGainFromPanel (i, 0.0);
            else
                host.openFace (i);
            repaint();
            return;
        }
    }
    for (int b = 0; b < g.buses; ++b)
    {
        const auto strip = g.busStrip (b);
        if (strip.contains (pos))
        {
            if (stripLayout (strip, false)[StripRows::fader].contains (pos))
                setBusGainFromPanel (b, 0.0);
            repaint();
            return;
        }
    }
    const auto master = g.masterStrip();
    // The master has no reset outside its fader row, and its gain goes through onMasterGain alone;
    // this panel does not write it to the song.
    if (master.contains (pos) && stripLayout (master, true)[StripRows::fader].contains (pos) && onMasterGain)
    {
        onMasterGain (0.0);
        repaint();
    }
}

} // namespace vexadaw
