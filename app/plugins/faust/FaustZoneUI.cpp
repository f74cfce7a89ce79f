/*
 * Funnels the buttons, sliders and number entries a dsp reports through one helper that fills both
 * maps under the same key; later writes by label go through the stored pointers straight into the
 * dsp.
 */
#include "FaustZoneUI.h"

namespace vexadaw
{
void FaustZoneUI::enter (const char* label, float* zone, float init, float min, float max)
{
    // A null label is filed under the empty key, because a std::string must not be built from
    // null.
    const std::string key (label != nullptr ? label : "");
    zones[key] = zone;
    specs[key] = FaustZoneSpec{ zone, init, min, max };
    if (zone != nullptr)
        *zone = init;
}

void FaustZoneUI::addButton (const char* label, float* zone)
{
    enter (label, zone, 0.0f, 0.0f, 1.0f);
}

void FaustZoneUI::addCheckButton (const char* label, float* zone)
{
    enter (label, zone, 0.0f, 0.0f, 1.0f);
}

void FaustZoneUI::addVerticalSlider (const char* label, float* zone, float init, float min, float max, float)
{
    // The step is dropped, so later values are not snapped to it.
    enter (label, zone, init, min, max);
}

void FaustZoneUI::addHorizontalSlider (const char* label, float* zone, float init, float min, float max, float)
{
    enter (label, zone, init, min, max);
}

void FaustZoneUI::addNumEntry (const char* label, float* zone, float init, float min, float max, float)
{
    enter (label, zone, init, min, max);
}

bool FaustZoneUI::hasZone (const char* label) const
{
    // Also true for an entry whose zone is null, which setByLabel leaves alone.
    return label != nullptr && zones.count (label) != 0;
}

void FaustZoneUI::setByLabel (const char* label, float value)
{
    if (label == nullptr)
        return;
    auto it = zones.find (label);
    if (it != zones.end() && it->second != nullptr)
        *it->second = value;
}

void FaustZoneUI::clear()
{
    // Only the pointers go; the dsp's zones keep their last values.
    zones.clear();
    specs.clear();
}
} // namespace vexadaw
