#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vexadaw
{

/** A transparent overlay of the main window that draws animated patch
    cables: sagging, gently swinging cords with a plug at each end and light
    pulses travelling along them.

    It knows nothing about what is connected: its owner hands it the whole
    cable list (setLeads) on every main-timer tick while it is visible, then
    advances the animation (tick). The field never takes mouse clicks.
    Message thread only. */
class PatchField : public juce::Component
{
public:
    /** One cable as the owner describes it. Directions are unit-ish vectors
        along which the cable leaves its plug (scaled by the stub length). */
    struct LeadSpec
    {
        juce::Point<float> start, end, startDir{ 1.0f, 0.0f }, endDir{ -1.0f, 0.0f };
        std::vector<juce::Point<float>> waypoints;
        juce::Colour colour;
        float flow = 0.0f;  ///< pulse speed; none at 0.001 or below
        float slack = 1.0f; ///< multiplies the sag
        bool thin = false;  ///< a secondary cable: thinner and fainter
        bool startLit = false, endLit = false;
        juce::String key; ///< identity across list updates
    };

    struct Lead : LeadSpec
    {
        float agitation = 0.0f; ///< swing amplitude; raised on arrival or a move, decays each tick
        float phase = 0.0f;     ///< per-cable phase offset, from the key
    };

    PatchField();

    /** Replaces the cable list. A cable keeps the swing of the old cable with
        its key, raised to at least 5 when either end moved more than 14 px;
        a new key starts swinging at 8. */
    void setLeads (const std::vector<LeadSpec>&);

    /** One main-timer step: advances the clock by 0.033 (wrapped at 6283),
        lets every swing decay by 6 % and repaints the area round each cable. */
    void tick();

    const std::vector<Lead>& getLeads() const noexcept { return leads; }
    float getTime() const noexcept { return time; }
    void setTime (float t) { time = t; }

    /** The phase a key gets: (|hash| % 628) / 100. */
    static float phaseForKey (const juce::String& key);

    /** The region a tick repaints for one cable: its ends and waypoints,
        grown by 32 px and by 54 px more at the bottom for the sag. */
    static juce::Rectangle<int> repaintArea (const LeadSpec&);

    /** The cable's path at clock time t (none when its plugs are less than
        8 px apart). */
    static juce::Path cablePath (const Lead&, float t);

    /** The distances along a path of length L at which the two pulses of a
        cable sit at time t; pulses within 34 px of an end are left out. */
    static std::vector<float> pulsePositions (const Lead&, float t, float pathLength);

    static juce::Path makeCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                                     juce::Point<float> toDir, float sag, float swing, float stub);
    static juce::Path makeRoutedCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                                           juce::Point<float> toDir, const std::vector<juce::Point<float>>& waypoints,
                                           float stub, float swing);
    static void strokeCable (juce::Graphics&, const juce::Path&, juce::Colour, bool thin);
    /** A patch-cable plug at the point, turned along the direction (atan2),
        dimmed to 0.62 when not lit. */
    static void paintJack (juce::Graphics&, juce::Point<float> at, juce::Point<float> direction, juce::Colour,
                           bool thin, bool lit);

    void paint (juce::Graphics&) override;

private:
    std::vector<Lead> leads;
    float time = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchField)
};

} // namespace vexadaw
