#include "arrange/TrackLane.h"

#include "look/Palette.h"
#include "look/TrackColour.h"
#include "song/SongTime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace vexadaw
{

namespace
{
std::atomic<int> capturingState{ -1 }; // -1: not read yet

void resetOnDoubleOrAltClick (juce::Slider& slider)
{
    slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}
} // namespace

bool isCapturing()
{
    auto state = capturingState.load();
    if (state < 0)
    {
        // Presence is enough: an empty value still asks for a still picture.
        state = std::getenv ("VEXADAW_SNAPSHOT") != nullptr || std::getenv ("VEXADAW_SNAP_GHOST") != nullptr ||
                        std::getenv ("VEXADAW_SNAP_AUDSTREAM") != nullptr
                    ? 1
                    : 0;
        capturingState = state;
    }
    return state == 1;
}

void setCapturing (bool on)
{
    capturingState = on ? 1 : 0;
}

TrackLane::TrackLane()
{
    muteButton.setClickingTogglesState (true);
    muteButton.setComponentID ("mute");
    soloButton.setClickingTogglesState (true);
    soloButton.setComponentID ("solo");

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (-24.0, 6.0, 0.1);
    volumeSlider.setValue (0.0, juce::dontSendNotification);
    resetOnDoubleOrAltClick (volumeSlider);

    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setValue (0.0, juce::dontSendNotification);
    resetOnDoubleOrAltClick (panSlider);

    nameLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, Palette::text);
    nameLabel.setEditable (false, true, false);
    nameLabel.setTooltip ("double-click to rename");

    for (auto* c : { (juce::Component*)&muteButton, (juce::Component*)&soloButton, (juce::Component*)&volumeSlider,
                     (juce::Component*)&panSlider, (juce::Component*)&nameLabel })
    {
        // Every frame of the lanes paints 64 of each: they keep a picture of
        // themselves until they repaint (a value, state, text or hover change).
        c->setBufferedToImage (true);
        addAndMakeVisible (c);
    }

    muteButton.onClick = [this]
    {
        if (onMute)
            onMute (muteButton.getToggleState());
    };
    soloButton.onClick = [this]
    {
        if (onSolo)
            onSolo (soloButton.getToggleState());
    };
    volumeSlider.onValueChange = [this]
    {
        if (onVolume)
            onVolume (volumeSlider.getValue());
    };
    panSlider.onValueChange = [this]
    {
        if (onPan)
            onPan (panSlider.getValue());
    };
    nameLabel.onTextChange = [this]
    {
        const auto name = nameLabel.getText().trim();
        if (name.isNotEmpty() && onRename)
            onRename (name);
    };
}

TrackLane::~TrackLane()
{
    detachMeter();
}

void TrackLane::clearCallbacks()
{
    retire (trackSource);
    retire (diffSource);
    retire (settleSource);
    retire (beatOfBar);
    retire (barOfBeat);
    retire (onSelect);
    retire (onOpenRoll);
    retire (onOpenFx);
    retire (onOpenFace);
    retire (soundMenu);
    retire (selectionMenu);
    retire (onRename);
    retire (onDuplicateTrack);
    retire (onDeleteTrack);
    retire (onShowHistory);
    retire (onSelectAllNotes);
    retire (onDuplicateRegion);
    retire (onClearRegion);
    retire (onMoveTrack);
    retire (onSetColour);
    retire (onMute);
    retire (onSolo);
    retire (onVolume);
    retire (onPan);
    retire (onDrumStep);
    retire (onToggleNote);
    retire (onBlockDrag);
    retire (onLasso);
    retire (onReorder);
    retire (onSelectClip);
    retire (onClipEdit);
    retire (onMoveClips);
    retire (onBlockPreview);
    retire (onAutoEdit);
    retire (onDrop);
    retire (onWheel);
    retire (onHeaderWheel);
    retire (onScrollWheel);
    retire (onHeightDrag);
    retire (onHeightCommit);
}

juce::uint32 TrackLane::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

//==============================================================================
void TrackLane::setTrack (const SongTrack* newTrack, double newTotalBeats)
{
    track = newTrack;
    totalBeats = newTotalBeats;
    if (track != nullptr)
    {
        panSlider.setVisible (track->source.kind != "bus");
        volumeSlider.setValue (track->gainDb, juce::dontSendNotification);
        panSlider.setValue (track->pan, juce::dontSendNotification);
        nameLabel.setText (track->name, juce::dontSendNotification);
        const auto colour = laneColour();
        nameLabel.setColour (juce::Label::textColourId, colour);
        volumeSlider.setColour (juce::Slider::trackColourId, colour.withAlpha (0.7f));
        panSlider.setColour (juce::Slider::trackColourId, colour.withAlpha (0.45f));
        volumeSlider.setTitle (track->name + " volume");
        panSlider.setTitle (track->name + " pan");
        muteButton.setTitle (track->name + " mute");
        soloButton.setTitle (track->name + " solo");
        resized();
    }
    bodyStale = true;
    repaint();
}

void TrackLane::refreshBindings()
{
    if (trackSource)
    {
        const auto* t = trackSource();
        if (t != track)
        {
            track = t;
            bodyStale = true;
        }
    }
    if (diffSource)
    {
        const auto* d = diffSource();
        if (d != diff)
        {
            diff = d;
            bodyStale = true;
        }
    }
}

juce::Colour TrackLane::laneColour() const
{
    // Only "#" and six hex digits is a colour; anything else (a name such as
    // "red") takes the table colour instead of reading as transparent black.
    if (track != nullptr)
    {
        const auto& text = track->color;
        if (text.length() == 7 && text[0] == '#' && text.substring (1).containsOnly ("0123456789abcdefABCDEF"))
            return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32)text.substring (1).getHexValue32()));
    }
    if (laneIndex < 0)
        return Palette::orange;
    return trackPaletteColour (laneIndex);
}

double TrackLane::pixelsPerBeat() const
{
    if (zoom > 0.0)
        return zoom;
    const auto h = headerPixels();
    return juce::jmax (0.01, juce::jmax (0, getWidth() - h - 8) / juce::jmax (totalBeats, 1.0));
}

double TrackLane::xToBeat (int x) const
{
    return (x - headerPixels() - 4) / pixelsPerBeat() + viewStartBeat;
}

float TrackLane::beatToX (double beat) const
{
    return (float)(headerPixels() + 4 + pixelsPerBeat() * (beat - viewStartBeat));
}

juce::Rectangle<int> TrackLane::bodyBounds() const
{
    const auto h = headerPixels();
    return { h + 4, 4, juce::jmax (0, getWidth() - h - 8), juce::jmax (0, getHeight() - 8) };
}

bool TrackLane::hitTest (int, int y)
{
    return y >= bandTop && y < bandBottom;
}

bool TrackLane::isDrumLane() const
{
    if (track == nullptr)
        return false;
    if (track->source.kind == "sample" && track->source.id.containsIgnoreCase ("drum"))
        return true;
    static const std::regex drumNames ("kick|snare|hat|clap|perc|808|drum|shaker|rim",
                                       std::regex::ECMAScript | std::regex::icase);
    return std::regex_search (track->name.toStdString(), drumNames);
}

//==============================================================================
namespace
{
// The header of a lane at least 46 pixels tall stacks the name, the chips and
// the mute and solo row. A 48-pixel lane has a 16-pixel name and 13-pixel
// chips; what a taller lane has more goes first to the name (2 px), then to
// the gap above the chips (3 px), then to the chips (2 px); a shorter one
// takes a pixel from the chips, then from the name. Rows are lane pixels:
// the name ends where the chips start, the chips end a pixel or more above
// the mute and solo row.
struct LaneHeaderRows
{
    int nameBottom, chipTop, chipHeight;
};

LaneHeaderRows laneHeaderRows (int h)
{
    const int rowTop = 1 + h - juce::jmin (h - 15, 18);
    const int extra = rowTop - 31;
    if (extra < 0)
    {
        const int nameBottom = 17 + juce::jmin (0, extra + 1);
        return { nameBottom, nameBottom, 12 };
    }
    const int nameBottom = 17 + juce::jmin (extra, 2);
    return { nameBottom, nameBottom + juce::jlimit (0, 3, extra - 2), 13 + juce::jlimit (0, 2, extra - 5) };
}
} // namespace

juce::Rectangle<int> TrackLane::chipRow() const
{
    const int h = getHeight();
    if (h < minChipHeight)
        return {};
    const auto rows = laneHeaderRows (h);
    return { 9, rows.chipTop, juce::jmax (0, headerPixels() - 18), rows.chipHeight };
}

juce::Rectangle<int> TrackLane::sliderCaption (const juce::Slider& slider) const
{
    if (getHeight() < sliderCaptionHeight || ! slider.isVisible())
        return {};
    const auto b = slider.getBounds();
    const int x0 = &slider == &volumeSlider ? soloButton.getRight() + 4 : volumeSlider.getRight() + 2;
    return { x0, b.getY(), juce::jmax (0, b.getX() - x0), b.getHeight() };
}

void TrackLane::resized()
{
    const int w = getWidth(), h = getHeight();
    const int H = juce::jmin (w, headerWidth);

    if (h >= 34)
    {
        nameLabel.setBounds (4, 1, 194,
                             h >= minChipHeight ? laneHeaderRows (h).nameBottom - 1 : juce::jmin (h - 16, 18));
        const int f = juce::jmin (juce::jmin (h - 15, 18), h);
        const int rowTop = 1 + h - f;
        const int rowH = juce::jmax (0, f - 2);
        int g = juce::jmax (0, H - 12);
        const int m = juce::jmin (g, 22);
        g -= m;
        const int a = juce::jmin (g, 2);
        g -= a;
        muteButton.setBounds (6, rowTop, m, rowH);
        const int s = juce::jmin (g, 22);
        g -= s;
        const int b = juce::jmin (g, 4);
        g -= b;
        soloButton.setBounds (6 + m + a, rowTop, s, rowH);
        const int x1 = m + a + s + b;
        const bool sliders = h >= 36;
        const int v = juce::jmin (g, 72);
        g -= v;
        // From 44 pixels each slider has its caption (VOL, PAN) on its left,
        // clear of its track and thumb.
        const int caption = h >= sliderCaptionHeight ? juce::jmin (sliderCaptionWidth, v / 3) : 0;
        volumeSlider.setBounds (x1 + 6 + caption, rowTop, v - caption, rowH);
        const int p = juce::jmax (0, g - 4);
        panSlider.setBounds (x1 + 8 + v + juce::jmin (caption, p / 3), rowTop, p - juce::jmin (caption, p / 3), rowH);
        volumeSlider.setVisible (sliders);
        panSlider.setVisible (sliders && ! (track != nullptr && track->source.kind == "bus"));
        return;
    }

    panSlider.setVisible (false);
    const int r = juce::jmin (h - 4, 18);
    const int rowTop = (h - r) / 2;
    const int f = juce::jmax (0, H - 34);
    const int k = juce::jmin (f, 34);
    const int w1 = juce::jmin (k, 16);
    const int c = juce::jmin (k - w1, 2);
    muteButton.setBounds (24 + f - k, rowTop, w1, r);
    soloButton.setBounds (24 + f - k + w1 + c, rowTop, k - w1 - c, r);
    int g = (f - k) - juce::jmin (f - k, 3);
    if (h < 24 || g <= 110)
        volumeSlider.setVisible (false);
    else
    {
        const int v = juce::jmin (juce::jmin (g / 3, 60), g);
        volumeSlider.setBounds (24 + g - v, rowTop, v, r);
        volumeSlider.setVisible (true);
        g -= v;
    }
    nameLabel.setBounds (24, rowTop, juce::jmax (0, g - 2), r);
}

//==============================================================================
void TrackLane::toggleMute()
{
    muteButton.setToggleState (! muteButton.getToggleState(), juce::dontSendNotification);
    if (onMute)
        onMute (muteButton.getToggleState());
}

void TrackLane::toggleSolo()
{
    soloButton.setToggleState (! soloButton.getToggleState(), juce::dontSendNotification);
    if (onSolo)
        onSolo (soloButton.getToggleState());
}

void TrackLane::attachMeter (engine::LevelMeasurer::Ptr source)
{
    detachMeter();
    if (source == nullptr)
        return;
    meterClient.reset();
    meterAttached = source->addClient (meterClient);
    if (meterAttached)
        meterSource = std::move (source);
}

void TrackLane::detachMeter()
{
    if (meterSource != nullptr && meterAttached)
        meterSource->removeClient (meterClient);
    meterAttached = false;
    meterSource = nullptr;
    meterLevel = -100.0f;
}

//==============================================================================
bool TrackLane::hasTakeChanges() const
{
    return diff != nullptr && (! diff->added.empty() || ! diff->removed.empty());
}

void TrackLane::updateDiffFade (juce::uint32 nowMs)
{
    const bool changes = hasTakeChanges();
    if (! fadeKnown)
    {
        fadeKnown = true;
        fadeTarget = changes;
        return;
    }
    if (changes != fadeTarget)
    {
        fadeStartAlpha = fadeAlpha (nowMs);
        fadeStartMs = nowMs;
        fadeTarget = changes;
    }
}

float TrackLane::fadeAlpha (juce::uint32 nowMs) const
{
    if (isCapturing() || ! ticking)
        return hasTakeChanges() ? 1.0f : 0.0f;
    const float t = juce::jlimit (0.0f, 1.0f, (float)(juce::uint32) (nowMs - fadeStartMs) / 180.0f);
    const float target = fadeTarget ? 1.0f : 0.0f;
    return fadeStartAlpha + (target - fadeStartAlpha) * t * t * (3.0f - 2.0f * t);
}

void TrackLane::recordArrivals (juce::uint32 nowMs)
{
    if (diff == nullptr || isCapturing())
        return;
    const juce::uint32 t0 = ticking ? nowMs : nowMs - 240;
    const auto record = [&] (const juce::String& key)
    {
        if (arrivals.emplace (key, t0).second && ticking)
        {
            const auto until = t0 + 240;
            // Later on the wrapping counter counts as larger.
            if ((juce::int32) (until - arrivalHoldUntil) > 0)
                arrivalHoldUntil = until;
        }
    };
    for (const auto& n : diff->added)
        record (noteKey (n));
    for (const auto& n : diff->removed)
        record ("R" + noteKey (n));
    for (const auto& a : diff->automation)
        record ("C" + a.target);
}

float TrackLane::arrivalWeight (const juce::String& key, juce::uint32 nowMs) const
{
    if (isCapturing() || ! ticking)
        return 1.0f;
    const auto found = arrivals.find (key);
    if (found == arrivals.end())
        return 1.0f;
    const float t = juce::jlimit (0.0f, 1.0f, (float)(juce::uint32) (nowMs - found->second) / 240.0f);
    return t * t * (3.0f - 2.0f * t);
}

void TrackLane::tick()
{
    ticking = true;
    refreshBindings();

    if (diff == nullptr && ! arrivals.empty())
    {
        arrivals.clear();
        arrivalHoldUntil = 0;
    }

    if (! isCapturing())
    {
        const auto t = now();
        updateDiffFade (t);
        bool animating = (juce::int32) (arrivalHoldUntil - t) > 0 || (juce::uint32) (t - fadeStartMs) < 180;
        if (! animating && settleSource && track != nullptr)
            if (const auto* wave = settleSource(); wave != nullptr && wave->startMs != 0)
                animating = (juce::uint32) (t - wave->startMs) < 470 && wave->notes.count (track->name) > 0;
        if (animating)
        {
            bodyStale = true;
            repaint (bodyBounds());
        }
    }

    if (meterSource != nullptr)
    {
        const float d = juce::jmax (meterClient.getAndClearAudioLevel (0).dB, meterClient.getAndClearAudioLevel (1).dB);
        if (d > meterLevel)
            meterLevel = d;
        else
            meterLevel = 0.85f * meterLevel + 0.15f * d - 0.3f;
        if (d > meterPeak)
        {
            meterPeak = d;
            peakHoldTicks = 0;
        }
        else if (++peakHoldTicks > 30)
            meterPeak -= 0.9f;
        // Both rest on the floor once silent, so a quiet lane stops moving.
        meterLevel = juce::jmax (meterLevel, meterFloorDb);
        meterPeak = juce::jmax (meterPeak, meterFloorDb);
    }

    // Only what the header shows counts: the glow follows the level above
    // -42 dB in whole decibels, the colour strip and its halo the level above
    // -42 dB, the meter column the level above -48 dB and the peak mark
    // above -47 dB. The glow spans the header; the others are narrow columns.
    // Each is compared with what the last repaint of its area was asked to
    // show: a paint of part of the header (its meter column alone, say)
    // draws the glow at the current level but leaves the rest of it as it was.
    if (glowLevel (meterLevel) != glowLevel (glowPaintedLevel))
    {
        repaint (0, 0, headerPixels(), getHeight());
        glowPaintedLevel = edgePaintedLevel = meterPaintedLevel = meterLevel;
        meterPaintedPeak = meterPeak;
    }
    else
    {
        const float edge = juce::jmax (meterLevel, -42.0f), paintedEdge = juce::jmax (edgePaintedLevel, -42.0f);
        if (std::abs (edge - paintedEdge) > 0.25f)
        {
            repaint (colourEdge());
            edgePaintedLevel = meterLevel;
        }
        const bool levelMoved = std::abs (shownMeterLevel (meterLevel) - shownMeterLevel (meterPaintedLevel)) > 0.25f;
        const bool peakMoved = std::abs (shownMeterPeak (meterPeak) - shownMeterPeak (meterPaintedPeak)) > 0.25f;
        if (levelMoved || peakMoved)
        {
            repaint (meterColumn());
            meterPaintedLevel = meterLevel;
            meterPaintedPeak = meterPeak;
        }
    }
}

int TrackLane::playheadX (double beat) const
{
    return juce::roundToInt (beatToX (beat));
}

juce::Rectangle<int> TrackLane::playheadStrip (double beat) const
{
    if (! (beat > 0.0 && beat < totalBeats))
        return {};
    const int px = playheadX (beat);
    if (px < headerPixels() + 4 || px > getWidth() - 4)
        return {};
    // The glow, the line and the lit notes behind it, in the body's rows
    // (none of it reaches into the header).
    const int left = juce::jmax (px - 76, headerPixels() + 4);
    return { left, 4, px + 6 - left, bodyImageHeight() };
}

//==============================================================================
bool TrackLane::isInterestedInDragSource (const SourceDetails& details)
{
    // Rail items: two lines or more. A track carried into the chat as context
    // ("CTX\n...") is not for a lane.
    const auto text = details.description.toString();
    return onDrop != nullptr && text.containsChar ('\n') && ! text.startsWith ("CTX\n");
}

void TrackLane::itemDragEnter (const SourceDetails&)
{
    highlight = true;
    repaint();
}

void TrackLane::itemDragExit (const SourceDetails&)
{
    highlight = false;
    repaint();
}

void TrackLane::itemDropped (const SourceDetails& details)
{
    highlight = false;
    repaint();
    // Rail items describe themselves in two lines: category, then item.
    const auto lines = juce::StringArray::fromLines (details.description.toString());
    if (onDrop && lines.size() >= 2)
        onDrop (lines[0], lines[1],
                details.localPosition.x >= headerWidth ? juce::jmax (0.0, xToBeat (details.localPosition.x)) : 0.0);
}

} // namespace vexadaw
