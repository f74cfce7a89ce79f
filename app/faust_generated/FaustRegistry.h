#pragma once

#include <vector>

class dsp;

namespace vexadaw
{
/** One generated Faust class: its id, the section folder of its source and a
    function that creates a new, uninitialised instance on the heap (the caller
    owns it and must call init before compute). */
struct GeneratedFaustClass
{
    const char* id;
    const char* section;
    ::dsp* (*create)();
};

/** Every class that scripts/gen_faust.sh generated, in id list order (file
    names compared with underscores and the dot ignored). Thread-safe; the list
    lives until the program ends. */
const std::vector<GeneratedFaustClass>& generatedFaustClasses();
} // namespace vexadaw
