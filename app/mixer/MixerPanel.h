#pragma once

#include "mixer/MixerGeometry.h"

#include "arrange/TrackLane.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vexadaw
{

/** The mixing desk of the mix view: one channel strip per song track in a
    horizontally scrolling area, then the return-bus strips, the add-bus tab
    and the master strip at the right edge.

    The panel edits the song directly (track gain, pan and sends, bus gain)
    and hands everything else to the callbacks below, each skipped while
    empty. Levels and the mute and solo states come from the arrangement's
    lanes: the lane list holds one lane per song track first and one per
    return bus last (bus b is entry b + lane count - bus count); the panel
    never owns or creates a lane, and a strip without a lane still edits the
    song value.

    Gestures: a press in the top 22 px of a strip selects it; a press on the
    sends row sets the send from the mouse height (the release commits it
    through onSendsChanged); the pan pill drags the pan; only a press in the
    fader row moves the fader, and every drag belongs to the strip pressed.
    Shift-click on a track strip arms MIDI learn; double clicks reset the pan
    and fader to centre and unity, anywhere else on a track strip they open
    its face. A right press opens the strip menu; the add-bus tab opens the
    bus menu (MixerMenus.cpp). A press on an effect chip of a strip's
    inserts row opens the effect rack on that slot (Host::openInsert).

    Message thread only. The song and the lane list must outlive the panel
    or be reset to null first. */
class MixerPanel : public juce::Component, public juce::Timer
{
public:
    using LaneList = std::vector<std::unique_ptr<TrackLane>>;

    /** What the desk needs of the window that holds it. Message thread. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** Opens the face of a track's instrument (a double click on its
            strip, the strip menu's item). */
        virtual void openFace (int track) = 0;

        /** Opens the effect rack on a strip's chain (track index, -1 the
            master, -2 - b bus b) with `slot` selected and in view; slot -1
            opens it without a selection. */
        virtual void openInsert (int strip, int slot) = 0;
    };

    /** The host must outlive the panel. */
    explicit MixerPanel (Host&);
    ~MixerPanel() override;

    //==============================================================================
    const LaneList* lanes = nullptr; ///< not owned; null until the owner sets it
    Song* song = nullptr;            ///< not owned; null until the owner sets it

    std::function<void (double dB)> onMasterGain;
    std::function<float()> masterLevel; ///< dB; -100 while unset

    int stripWidth = 76;
    int scrollX = 0;
    bool scrollDragging = false;
    float scrollGrab = 0.0f;
    bool producerContext = false;
    std::function<void()> onProducerContext;

    std::vector<float> peakHold; ///< dB: track strips, bus strips, then the master
    int tickCount = 0;
    bool metersMoving = false; ///< whether the last tick found a level or a held peak above -90 dB
    std::vector<int> holdAge;  ///< paints since each hold was last raised
    float vuNeedleDb = -30.0f;

    std::function<void (int strip, bool pan)> onMidiLearn;
    int learnTarget = -1; ///< written by the owner when learn is armed
    bool learnPan = false;

    /** Strip header clicked: track index, -1 the master, -2 - b bus b. */
    std::function<void (int code)> onSelectStrip;
    std::function<void (int track)> onRename;
    std::function<void()> onBeforeSendEdit;
    std::function<void()> onSendsChanged;
    std::function<void (const juce::String& kind)> onAddBus;

    int sendBus = -1; ///< bus column of the send being dragged
    bool sendsDirty = false;
    int dragOwner = -1; ///< track index, 1000 + b for bus b, 999 the master; -1 none
    bool panDragging = false;
    bool faderDragging = false; ///< the gesture began with a press in the fader row

    static constexpr int masterCode = 999;
    static constexpr int busCodeBase = 1000;

    //==============================================================================
    // Geometry (MixerGeometry over the current size, song and lanes).

    MixerGeometry geometry() const;
    void updateStripWidth();
    int busCount() const;
    int busAreaX() const { return geometry().busAreaX(); }
    int busStripX (int bus) const { return geometry().busStripX (bus); }
    int maxScrollX() const { return geometry().maxScrollX(); }
    int stripHeight() const { return geometry().stripHeight(); }
    /** Number of track strips: min (lane count, song track count). */
    int trackStripCount() const;
    /** The lane of track strip i, or null. */
    TrackLane* trackLaneAt (int track) const;
    /** The lane of bus b: entry b + (lane count - B), or null. */
    TrackLane* busStripAt (int bus) const;
    void setScrollFromBar (float x);

    //==============================================================================
    // Meters.

    /** One timer step: counts the tick and repaints while any level or held
        peak is above -90 dB, and once more after they all fell below.
        Returns whether it asked for a repaint. */
    bool tickMeters();
    /** Any level or held peak above -90 dB. */
    bool levelsMoving() const;
    /** The owner's tick calls this: starts the 20 Hz meter timer when the
        desk is shown and a level moves. The timer stops itself once the desk
        is hidden, or silent and painted so. */
    void wakeMeters();

    /** The peak-hold step of one strip for one paint (see peakHold). */
    void stepPeakHold (size_t strip, float levelDb);

    //==============================================================================
    // Menus (MixerMenus.cpp). The built menus are returned so that their
    // texts, ticks and actions can be read back; the show functions open them
    // asynchronously. Items hold the panel and the strip index only and do
    // nothing when the index left the song before they run.

    /** The menu of the strip under the point (track strips only left of
        busAreaX - 4); an empty menu when no strip is there. */
    juce::PopupMenu buildStripMenu (juce::Point<int> position);
    juce::PopupMenu buildTrackMenu (int track);
    juce::PopupMenu buildBusMenu (int bus);
    juce::PopupMenu buildMasterMenu();
    juce::PopupMenu buildBusAddMenu();
    void stripMenu (const juce::MouseEvent&);
    void busAddMenu();

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    /** Press (isDown) or drag dispatch over the strips. */
    void dragStrip (const juce::MouseEvent&, bool isDown);
    bool hitTrackStrip (juce::Rectangle<int> strip, int index, bool isMaster, const juce::MouseEvent&, bool isDown);
    bool hitBusStrip (int bus, const juce::MouseEvent&, bool isDown);

private:
    Host& host;

    /** The chain whose chips a strip's inserts row shows (null when none). */
    const std::vector<SongFx>* insertChain (int strip) const;

    struct StripLook
    {
        juce::String name;
        juce::Colour colour;
        double gainDb = 0.0, pan = 0.0;
        float levelDb = -100.0f, holdDb = -100.0f;
        bool isMaster = false;
        int muteSolo = -1; ///< bit 0 muted, bit 1 soloed, -1 none
        bool showPan = false;
        bool silenced = false; ///< muted, or left out by another strip's solo: dimmed
        const SongTrack* track = nullptr;
        const std::vector<SongFx>* fx = nullptr;
    };
    void paintStrip (juce::Graphics&, juce::Rectangle<int>, const StripLook&);
    /** The strip's parts that do not move, drawn once per size, colour and
        name into a cached picture with a margin for the card's shadow. */
    const juce::Image& stripBackground (juce::Rectangle<int>, const StripLook&);
    void paintStripBackground (juce::Graphics&, juce::Rectangle<int>, const StripLook&);
    void paintFaderTrack (juce::Graphics&, juce::Rectangle<int> row, bool isMaster);
    void paintFader (juce::Graphics&, juce::Rectangle<int> row, const StripLook&);
    void paintSends (juce::Graphics&, juce::Rectangle<int> row, const SongTrack&);
    void paintInserts (juce::Graphics&, juce::Rectangle<int> row, const std::vector<SongFx>*);
    void paintVu (juce::Graphics&, juce::Rectangle<int> row);
    void paintAddBusTab (juce::Graphics&, const MixerGeometry&);
    void drawStripToggle (juce::Graphics&, juce::Rectangle<float>, const juce::String& letter, juce::Colour, bool lit);
    void drawFloorBeam (juce::Graphics&, juce::Rectangle<int> strip, int y0, juce::Colour, float alpha);
    void resizePeakHolds (size_t count);
    float laneLevel (const TrackLane*) const;
    void setTrackGainFromPanel (int track, double dB);
    void setTrackPanFromPanel (int track, double pan);
    void setBusGainFromPanel (int bus, double dB);

    static constexpr int backgroundMargin = 8;
    std::map<juce::String, juce::Image> backgrounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};

} // namespace vexadaw
