/*
 * Turns a JSON list of controller profiles into matchers, then maps notes and controller numbers
 * to action names. Loading reads its values with fallbacks, so an incomplete entry still gives a
 * defined profile. Lookup takes the first profile whose expression finds the device name and
 * searches only that one's controls, so list order decides which profile wins. The remaining
 * functions interpret action names and do the arithmetic for scene steps, fader tracks and jam
 * lines, and keep no state.
 */
#include "ControllerProfiles.h"

#include "core/JsonText.h"
#include "core/OutsideFiles.h"

namespace vexadaw
{
namespace
{
// Accepts any var: something that is not an object gives the fallback, so callers need no type
// check first.
juce::var member (const juce::var& object, const char* name, const juce::var& fallback)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (name) ? o->getProperty (name) : fallback;
}
} // namespace

ControllerProfiles loadControllerProfiles (const juce::File& file)
{
    ControllerProfiles profiles;
    juce::var root;
    if (! file.existsAsFile())
        return profiles;
    if (auto read = readJsonFile (file, maxSettingsFileBytes, root); read.failed())
    {
        reportOnce ("[ui] " + read.getErrorMessage() + " (no controller profiles)");
        return profiles;
    }

    auto* list = member (root, "profiles", {}).getArray();
    if (list == nullptr)
        return profiles;

    for (const auto& entry : *list)
    {
        ControllerProfile profile;
        profile.id = jsonToText (member (entry, "id", ""), {});
        try
        {
            // Without a "match" the default asks for the end before the start, which no non-empty
            // one-line name satisfies.
            profile.match = std::regex (jsonToText (member (entry, "match", "$^"), "$^").toStdString(),
                                        std::regex::ECMAScript | std::regex::icase);
        }
        catch (const std::regex_error&)
        {
            continue;
        }

        if (auto* controls = member (entry, "controls", {}).getArray())
        {
            for (const auto& c : *controls)
            {
                ControllerControl control;
                control.isNote = jsonToText (member (c, "type", "cc"), "cc") == "note";
                control.channel = jsonToInt (member (c, "ch", 0), 0);
                control.low = jsonToInt (member (c, "num", -1), -1);
                // A single number needs no num_hi: num 20 alone gives the range 20..20. A missing
                // num gives -1..-1, which no MIDI number falls in.
                control.high = jsonToInt (member (c, "num_hi", control.low), control.low);
                control.action = jsonToText (member (c, "action", ""), {});
                profile.controls.push_back (std::move (control));
            }
        }
        profiles.push_back (std::move (profile));
    }
    return profiles;
}

juce::String lookupControllerAction (const ControllerProfiles& profiles, const juce::String& deviceName, bool isNoteOn,
                                     int channel, int number)
{
    const auto name = deviceName.toStdString();
    for (const auto& profile : profiles)
    {
        if (! std::regex_search (name, profile.match))
            continue;
        for (const auto& c : profile.controls)
            if (c.isNote == isNoteOn && (c.channel == 0 || c.channel == channel) && c.low <= number && number <= c.high)
                return c.action;
        return "consumed";
    }
    return {};
}

bool isButtonAction (const juce::String& action)
{
    return action.startsWith ("transport.") || action.startsWith ("scene.") || action.startsWith ("select.") ||
           action.startsWith ("jam.");
}

int sceneStepTarget (bool next, int lastLaunched, int numScenes)
{
    const int c = std::max (0, lastLaunched);
    if (next)
        return std::min (c + 1, numScenes - 1);
    // Capped from above too, in case the last launched scene lies past the end: 6 with 4 scenes
    // gives min (5, 3) = 3.
    return c == 0 ? 0 : std::min (c - 1, numScenes - 1);
}

int faderTrackNumber (const juce::String& action)
{
    if (! action.startsWith ("fader.track."))
        return 0;
    // "fader.track.12" gives 12; a tail that is empty or holds anything but digits gives 0.
    const auto tail = action.fromLastOccurrenceOf (".", false, false);
    return tail.containsOnly ("0123456789") && tail.isNotEmpty() ? tail.getIntValue() : 0;
}

juce::String jamCaptureLine (double nowMs, double jamStartMs, double jamBpm, int note, double velocity)
{
    // Milliseconds to beats: 1500 ms at 120 BPM is 1.5 * 120 / 60 = 3, written as 3.000.
    const double start = (nowMs - jamStartMs) / 1000.0 * jamBpm / 60.0;
    return "{\"start\": " + juce::String (start, 3) + ", \"len\": 0.25, \"pitch\": " + juce::String (note) +
           ", \"vel\": " + juce::String (velocity, 2) + "}\n";
}

} // namespace vexadaw
