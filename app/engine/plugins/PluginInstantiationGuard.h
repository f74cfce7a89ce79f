#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::engine
{

/** Hooks the engine calls around instantiating a plug-in of another maker
    (a hosted VST3), so that a crash inside the plug-in can be remembered by
    the program and the plug-in refused from then on. The program installs one
    with Engine::setPluginInstantiationGuard; without one nothing is refused
    and nothing is recorded. All calls come on the message thread. */
class PluginInstantiationGuard
{
public:
    virtual ~PluginInstantiationGuard() = default;

    /** True when the plug-in of this name must not be instantiated. */
    virtual bool isRefused (const juce::String& pluginName) = 0;

    /** Called just before the instantiation; phase is "source-instantiate" for
        instruments and "fx-instantiate" for effects. Returns true when it
        opened a record that end() must close, false when a record opened by
        the caller already covers this instantiation. */
    virtual bool begin (const juce::String& pluginName, const juce::String& phase) = 0;

    /** Called after the instantiation returned, when begin() returned true. */
    virtual void end() = 0;
};

} // namespace vexadaw::engine
