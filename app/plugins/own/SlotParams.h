#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vexadaw
{

/** An own plug-in that takes an effect slot's parameters by name. The
    effect-slot factory hands them over once, right after creating the
    plug-in; names the plug-in does not know are ignored, and so are values
    that are not finite. Message thread. */
class SlotParamsReceiver
{
public:
    virtual ~SlotParamsReceiver() = default;
    virtual void setParams (const std::map<juce::String, float>& params) = 0;
};

} // namespace vexadaw
