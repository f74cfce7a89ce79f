#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The strip above the lanes, on the lanes' time axis: bar numbers and beat
    ticks, chord symbols, section markers, tempo points and time signatures,
    the loop region, the song's energy curve and the playhead.

    It keeps its own copies of the song's lists, pushed in by the owner;
    every change it makes goes back through the callbacks. Bars count from 0
    (bar 1 on screen is position 0); beats are quarter notes. The time axis
    starts at leftInset, the lanes' header column.

    Message thread only. */
class Ruler : public juce::Component
{
public:
    Ruler();
    ~Ruler() override;

    struct Section
    {
        juce::String name;
        double bar = 0.0;
    };
    struct TempoPoint
    {
        double bar = 0.0, bpm = 120.0, curve = 1.0;
    };
    struct MeterPoint
    {
        double bar = 0.0;
        int num = 4, den = 4;
    };
    struct Chord
    {
        double beat = 0.0;
        juce::String text;
    };

    std::vector<Section> sections;
    std::vector<TempoPoint> tempoPoints;
    std::vector<MeterPoint> meterPoints;
    std::vector<Chord> chords;
    std::vector<float> energy; ///< one value a bar, 0..1
    double bpm = 120.0;
    double totalBeats = 16.0;
    double loopStart = -1.0, loopEnd = -1.0;
    double playheadBeat = -1.0;
    double viewStart = 0.0;
    double pixelsPerBeat = 0.0; ///< 0 fits the whole timeline
    int leftInset = 214;

    // Gesture state (the gestures and editors live with the ruler's mouse handling).
    double pressBeat = 0.0;
    int dragSection = -1;
    bool sectionMoved = false;
    bool energyDrag = false;
    int energySection = -1;
    float energyAmount = 0.0f;
    std::unique_ptr<juce::TextEditor> renameEditor, tempoEditor;

    std::function<void (double start, double end)> onLoopChanged;
    std::function<void (double anchorBeat, double delta, bool zoom)> onWheel;
    std::function<void (double beat)> onSeek;
    std::function<void()> onSectionsChanged, onTempoChanged, onMeterChanged;
    std::function<void (const juce::String& op, int section)> onSectionOp;
    std::function<void (const juce::String& sectionName, float amount)> onEnergyGesture;
    std::function<double (double bar)> barToBeat;
    std::function<double (double beat)> barAtBeat;
    std::function<double (double bar)> beatUnitAt;

    /** The pixels per beat in force: pixelsPerBeat, or the fit. */
    double effectivePixelsPerBeat() const;
    float beatToX (double beat) const;
    /** Nearest whole beat under x, clamped to 0..totalBeats. */
    double xToBeat (int x) const;
    double barStartBeat (double bar) const;

    /** Bar label step for a zoom: 1, 4, 16 or 64 bars. */
    static int barStep (double pixelsPerBar);

    int sectionAt (juce::Point<int>) const;
    int tempoChipAt (juce::Point<int>) const;
    int meterChipAt (juce::Point<int>) const;

    /** Where each chip is drawn; the tempo and metre chips of a bar sit
        right of its section chip, in that order, and a bar's chips end
        before the next bar with a chip: a chip without room there is empty
        (neither drawn nor hit). */
    juce::Rectangle<float> sectionChip (int index) const;
    juce::Rectangle<float> tempoChip (int index) const;
    juce::Rectangle<float> meterChip (int index) const;

    /** Label of a tempo chip ("~120"). */
    static juce::String tempoLabel (double bpm);

    // The gestures, menus and inline editors (RulerGestures.cpp).

    /** Replaces the metre at that bar (within 1e-6) or adds a point there. */
    void setMeterAt (double bar, int num, int den);
    void beginRename (int section);
    void beginTempoEdit (int tempoPoint);
    void commitRename (bool apply);
    void commitTempoEdit (bool apply);

    /** The menus a right-click opens (asynchronously), built for the press at
        x or for one point or section; each item acts when chosen. */
    juce::PopupMenu rulerMenu (int x);
    juce::PopupMenu tempoMenu (int tempoPoint);
    juce::PopupMenu meterMenu (int meterPoint);
    juce::PopupMenu sectionMenu (int section);

    /** The metre choices the menus offer, in order. */
    static const std::vector<std::pair<int, int>>& metreChoices();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void paint (juce::Graphics&) override;

private:
    int renameSection = -1, editedTempo = -1;
    bool loopPress = false; ///< a plain press: its drag sets the loop or turns into an energy gesture
    void addSectionAt (double beat);
    void addTempoPointAt (double beat);
    void showMenu (juce::PopupMenu);

    double barAt (double beat) const;
    /** Every chip's place and which of them have room to show. */
    struct ChipRow
    {
        std::vector<juce::Rectangle<float>> sections, tempos, meters;
        std::vector<size_t> sectionShown, tempoShown, meterShown;
    };
    ChipRow chipRow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ruler)
};

} // namespace vexadaw
