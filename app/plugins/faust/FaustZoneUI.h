#pragma once

#include <faust/gui/UI.h>

#include <map>
#include <string>

namespace vexadaw
{
/** One control of a Faust dsp as its buildUserInterface described it. The
    zone points into the dsp instance. */
struct FaustZoneSpec
{
    float* zone = nullptr;
    float init = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

/** Collects the controls of one Faust dsp, keyed by label (bytewise order).

    Buttons and check buttons are entered as {zone, 0, 0, 1} and their zone
    is set to 0; sliders and number entries as {zone, init, min, max} and
    their zone is set to init. A label entered again replaces the earlier
    entry. Layout calls, bargraphs, sound files and declare are ignored.

    Zones are valid only while the dsp that filled the maps lives: the owner
    empties both maps before each buildUserInterface and whenever it deletes
    the instance. Not thread-safe; fill it on the thread that builds the dsp. */
struct FaustZoneUI : public UI
{
    std::map<std::string, float*> zones;
    std::map<std::string, FaustZoneSpec> specs;

    void openTabBox (const char*) override {}
    void openHorizontalBox (const char*) override {}
    void openVerticalBox (const char*) override {}
    void closeBox() override {}

    void addButton (const char* label, float* zone) override;
    void addCheckButton (const char* label, float* zone) override;
    void addVerticalSlider (const char* label, float* zone, float init, float min, float max, float step) override;
    void addHorizontalSlider (const char* label, float* zone, float init, float min, float max, float step) override;
    void addNumEntry (const char* label, float* zone, float init, float min, float max, float step) override;

    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
    void declare (float*, const char*, const char*) override {}

    int sizeOfFAUSTFLOAT() override { return 4; }

    /** Whether a zone is entered under the label. */
    bool hasZone (const char* label) const;

    /** Writes value into the zone entered under the label; does nothing for
        an unknown label. */
    void setByLabel (const char* label, float value);

    /** Empties both maps. */
    void clear();

private:
    void enter (const char* label, float* zone, float init, float min, float max);
};
} // namespace vexadaw
