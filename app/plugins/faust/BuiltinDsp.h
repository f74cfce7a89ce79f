#pragma once

#include <memory>
#include <string>
#include <vector>

class dsp;

namespace vexadaw
{
/** The 130 built-in Faust ids (instruments, effects and the master limiter)
    in list order, first "accordion", last "zurna". Built on first use
    (thread-safe) and never changed. */
const std::vector<std::string>& faustIds();

/** Whether the id names a built-in effect: two inputs, two outputs (the ids
    beginning with "fx_", and "master_limiter"). */
bool isBuiltinEffectId (const std::string& id);

/** A new, uninitialised instance of the id's generated class
    (fg_<id>::<UpperCamelId>), or null when the id is not one of faustIds()
    compared byte for byte, or when its class has not been generated yet.
    The caller calls init before use. Any thread; prints nothing. */
std::unique_ptr<::dsp> createBuiltinDsp (const std::string& id);
} // namespace vexadaw
