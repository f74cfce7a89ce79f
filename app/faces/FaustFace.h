#pragma once

#include "FaceSkin.h"
#include "engine/VexaEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** A plug-in's generated face: one knob per automatable parameter, the most
    useful one large (the hero), the rest grouped into sections, all coloured
    by the plug-in's skin; the chrome that frames a face (or a plug-in's own
    editor) in a frameless window. Message thread. The face and its knobs hold
    counted references to the plug-in and its parameters, so a face whose
    plug-in a delta took out of the edit still reaches live objects. */
namespace faces
{

/** A rotary knob that drives one engine parameter; its tooltip is the
    parameter's name. */
class FaceKnob : public juce::Slider
{
public:
    FaceKnob (vexadaw::engine::AutomatableParameter::Ptr, const Skin&);

    vexadaw::engine::AutomatableParameter& getParameter() const { return *parameter; }
    /** Takes the parameter's current value without notification, unless the
        mouse holds the knob. */
    void followParameter();

    void paint (juce::Graphics&) override;

private:
    vexadaw::engine::AutomatableParameter::Ptr parameter;
    Skin skin;
};

/** The face of one plug-in: 394 px wide, as high as its sections need. */
class FaustFace : public juce::Component, private juce::Timer
{
public:
    static constexpr int width = 394;
    static constexpr int timerHz = 8;

    FaustFace (vexadaw::engine::Plugin::Ptr, const juce::String& id, const juce::String& trackName,
               const juce::String& kindTitle);

    const Skin& getSkin() const noexcept { return skin; }
    vexadaw::engine::Plugin* getPlugin() const noexcept { return plugin.get(); }
    const std::vector<std::unique_ptr<FaceKnob>>& getKnobs() const noexcept { return knobs; }
    FaceKnob* getHero() const noexcept { return hero; }
    const std::map<juce::String, std::vector<FaceKnob*>>& getSections() const noexcept { return sections; }

    /** Every knob the mouse does not hold takes its parameter's value (the
        8 Hz timer's work). */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    vexadaw::engine::Plugin::Ptr plugin;
    Skin skin;
    juce::String title, trackName, kindTitle;
    std::vector<std::unique_ptr<FaceKnob>> knobs;
    FaceKnob* hero = nullptr;
    std::map<juce::String, std::vector<FaceKnob*>> sections;
};

/** The frame of a face window: a 34 px title bar with the title, subtitle
    and a close box; content of 761 px or taller scrolls in a viewport and
    the chrome is then 794 px high. At least 330 px wide. */
class Chrome : public juce::Component
{
public:
    static constexpr int titleHeight = 34;
    static constexpr int tallHeight = 794;
    static constexpr int minWidth = 330;

    Chrome (juce::Component* content, bool ownsContent, const Skin&, const juce::String& title,
            const juce::String& subtitle);
    ~Chrome() override;

    std::function<void()> onClose;
    juce::Viewport* getViewport() const noexcept { return viewport.get(); }
    juce::Component* getContent() const noexcept { return content; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::Rectangle<int> closeBox() const { return { getWidth() - 30, 6, 22, 22 }; }
    bool inTitleDrag (juce::Point<int> p) const { return p.y <= 33 && ! closeBox().contains (p); }

    Skin skin;
    juce::String title, subtitle;
    juce::Component* content = nullptr;
    std::unique_ptr<juce::Viewport> viewport;
    bool ownsContent = false, overClose = false, dragging = false;
    juce::ComponentDragger dragger;
};

/** A frameless window that holds a chrome; the owner puts it on the desktop.
    Closing only hides it. */
class FaceWindow : public juce::DocumentWindow
{
public:
    FaceWindow (const juce::String& name, juce::Colour background, Chrome* chrome);
    void closeButtonPressed() override { setVisible (false); }
};

} // namespace faces
