/*
 * Reads and writes one song's folded lanes and lane scale in a JSON object that holds the keys of
 * many songs side by side. load() looks up the two keys built from the song's name and keeps the
 * default for whatever is absent. save() reads the whole object again, changes just those two keys
 * and replaces the file, so the entries of other songs survive. Both must build the keys the same
 * way, or a saved state is not found again.
 */
#include "ViewState.h"

#include "core/JsonText.h"
#include "core/OutsideFiles.h"

#include <iostream>

namespace vexadaw
{

juce::File ViewState::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("vexadaw")
        .getChildFile ("view_state.json");
}

ViewState ViewState::load (const juce::File& file, const juce::String& songName)
{
    // Starts with the defaults, so every early return below gives them.
    ViewState state;
    juce::var root;
    if (! file.existsAsFile())
        return state;
    if (auto read = readJsonFile (file, maxSettingsFileBytes, root); read.failed())
    {
        reportOnce ("[ui] " + read.getErrorMessage() + " (view state ignored)");
        return state;
    }
    if (root.getDynamicObject() == nullptr)
        return state;

    auto* object = root.getDynamicObject();
    auto foldsKey = juce::Identifier (songName + "|folds");
    // Empty tokens are skipped: "drums,,bass" gives the two names drums and bass.
    if (object->hasProperty (foldsKey))
        for (const auto& name :
             juce::StringArray::fromTokens (jsonToText (object->getProperty (foldsKey), {}), ",", ""))
            if (name.isNotEmpty())
                state.folds.insert (name);

    auto scaleKey = juce::Identifier (songName + "|scale");
    // The range is enforced here and not in save(): a stored 5.0 loads as 3.2 and 0.1 as 0.55.
    if (object->hasProperty (scaleKey))
        state.laneScale = (float)juce::jlimit (0.55, 3.2, jsonToNumber (object->getProperty (scaleKey), 1.0));
    return state;
}

void ViewState::save (const juce::File& file, const juce::String& songName, const ViewState& state)
{
    // Without a name the keys would be "|folds" and "|scale", which belong to no song.
    if (songName.isEmpty())
        return;

    juce::var root;
    if (file.existsAsFile())
    {
        auto parsed = readJsonFile (file, maxSettingsFileBytes, root);
        // A void root counts as nothing stored yet and gets a new object below; an array or a
        // number counts as damage.
        if (parsed.failed() || ! (root.isVoid() || root.getDynamicObject() != nullptr))
        {
            auto bad = file.getSiblingFile (file.getFileName() + ".bad");
            // The move replaces a .bad file left by an earlier failure.
            if (! file.moveFileTo (bad))
            {
                std::cerr << "[ui] " << file.getFullPathName()
                          << " is unreadable and could not be moved aside; view state not saved" << std::endl;
                return;
            }
            std::cerr << "[ui] " << file.getFullPathName() << " is unreadable; kept as " << bad.getFullPathName()
                      << std::endl;
            root = juce::var();
        }
    }
    if (root.getDynamicObject() == nullptr)
        root = juce::var (new juce::DynamicObject());

    auto* object = root.getDynamicObject();
    auto foldsKey = juce::Identifier (songName + "|folds");
    if (state.folds.empty())
        object->removeProperty (foldsKey);
    else
    {
        juce::StringArray names;
        for (const auto& name : state.folds)
            names.add (name);
        object->setProperty (foldsKey, names.joinIntoString (","));
    }

    auto scaleKey = juce::Identifier (songName + "|scale");
    // A scale of 1.005 is dropped and loads as 1.0; 1.02 is stored.
    if (std::abs (state.laneScale - 1.0f) <= 0.01f)
        object->removeProperty (scaleKey);
    else
        object->setProperty (scaleKey, (double)state.laneScale);

    file.getParentDirectory().createDirectory();
    replaceFileWithJson (file, root, JsonLayout::singleLine);
}

} // namespace vexadaw
