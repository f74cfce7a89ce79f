#pragma once

namespace vexadaw::engine
{

/** While one lives on a thread, the property changes that thread makes to an
    edit's tree are values the audio thread reads without a plan (a
    parameter's value, which it takes from the parameter's atomic): they do
    not mark the edit changed, so a knob move compiles no plan. Message
    thread. */
class ScopedValueWrite
{
public:
    ScopedValueWrite() noexcept;
    ~ScopedValueWrite();

    /** True while a ScopedValueWrite lives on the calling thread. */
    static bool isActive() noexcept;

    ScopedValueWrite (const ScopedValueWrite&) = delete;
    ScopedValueWrite& operator= (const ScopedValueWrite&) = delete;
};

} // namespace vexadaw::engine
