/*
 * Stores preferences as properties of one JSON object on disk. The getters go through readPref(),
 * which yields nothing when there is no usable value, and then convert what was found. The setters
 * go through writePref(), which loads the object, changes one property and replaces the file. No
 * copy is held in memory, so a getter sees what the last successful write left.
 */
#include "UiPrefs.h"
#include "JsonText.h"
#include "OutsideFiles.h"

#include <iostream>

namespace vexadaw
{

namespace
{
// The stored value under the key, or nothing when there is no usable file
// or no such key.
std::optional<juce::var> readPref (const juce::String& key)
{
    auto file = uiPrefsFile();
    if (key.isEmpty() || ! file.existsAsFile())
        return std::nullopt;

    juce::var root;
    // A missing file was already passed over in silence; only one that exists and fails to load is
    // reported.
    if (auto read = readJsonFile (file, maxSettingsFileBytes, root); read.failed())
    {
        reportOnce ("[ui] " + read.getErrorMessage() + " (preferences ignored)");
        return std::nullopt;
    }

    auto* object = root.getDynamicObject();
    if (object == nullptr || ! object->hasProperty (key))
        return std::nullopt;
    return object->getProperty (key);
}

void writePref (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return;

    auto file = uiPrefsFile();
    juce::var root;

    if (file.existsAsFile())
    {
        auto parsed = readJsonFile (file, maxSettingsFileBytes, root);

        // A void root after a successful read is a blank file and counts as usable. Valid JSON of
        // another kind, such as [1, 2], is treated like a parse failure, because a named property
        // cannot be added to it.
        if (parsed.failed() || ! (root.isVoid() || root.getDynamicObject() != nullptr))
        {
            // Keep what the user had: a hand-edited file with a typo is
            // worth more than the one key about to be written.
            auto bad = file.getSiblingFile (file.getFileName() + ".bad");
            // The move has to succeed before anything is written, or the replacement below would
            // destroy the old text.
            if (! file.moveFileTo (bad))
            {
                std::cerr << "[ui] " << file.getFullPathName() << " is unreadable and could not be moved aside; "
                          << "preference '" << key << "' not saved" << std::endl;
                return;
            }
            std::cerr << "[ui] " << file.getFullPathName() << " is unreadable ("
                      << (parsed.failed() ? parsed.getErrorMessage() : juce::String ("not an object")) << "); kept as "
                      << bad.getFullPathName() << std::endl;
            root = juce::var();
        }
    }

    if (root.getDynamicObject() == nullptr)
        root = juce::var (new juce::DynamicObject());

    // The other properties stay: {"a":1} with b set to 2 becomes {"a":1,"b":2}.
    root.getDynamicObject()->setProperty (key, value);
    file.getParentDirectory().createDirectory();
    replaceFileWithJson (file, root, JsonLayout::singleLine);
}
} // namespace

juce::File uiPrefsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config")
        .getChildFile ("vexadaw")
        .getChildFile ("ui.json");
}

bool uiPrefBool (const juce::String& key, bool defaultValue)
{
    auto value = readPref (key);
    // The default serves twice: for a missing value, and for a stored one that does not convert,
    // such as an array.
    return value ? jsonToBool (*value, defaultValue) : defaultValue;
}

double uiPrefNumber (const juce::String& key, double defaultValue)
{
    auto value = readPref (key);
    return value ? jsonToNumber (*value, defaultValue) : defaultValue;
}

juce::String uiPrefString (const juce::String& key, const juce::String& defaultValue)
{
    auto value = readPref (key);
    return value ? jsonToText (*value, defaultValue) : defaultValue;
}

void setUiPrefBool (const juce::String& key, bool value)
{
    writePref (key, value);
}

void setUiPrefNumber (const juce::String& key, double value)
{
    writePref (key, value);
}

void setUiPrefString (const juce::String& key, const juce::String& value)
{
    writePref (key, value);
}

} // namespace vexadaw
