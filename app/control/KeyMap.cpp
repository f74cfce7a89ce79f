/*
 * Holds the operations on the ordered table of keyboard commands: adding, re-binding, dispatching,
 * and overlaying bindings from JSON. Overlays go through the same re-bind step as a single change,
 * which keeps a key from being held by two commands afterwards. The user's file carries both
 * bindings and the chosen dialect; names that begin with an underscore are settings, not command
 * ids, so the overlay passes over them.
 */
#include "KeyMap.h"

#include "core/JsonText.h"
#include "core/OutsideFiles.h"

namespace vexadaw
{

KeyBinding& addKeyBinding (KeyMap& map, const juce::String& id, const juce::String& description,
                           const juce::String& section, int column, const juce::KeyPress& keyPress, int character,
                           const juce::String& keyLabel, std::function<bool()> enabled, std::function<void()> action)
{
    KeyBinding b;
    b.id = id;
    b.description = description;
    b.section = section;
    b.column = column;
    b.keyPress = keyPress;
    b.character = character;
    b.keyLabel = keyLabel;
    b.enabled = std::move (enabled);
    b.action = std::move (action);
    map.push_back (std::move (b));
    // The reference is into the vector, so it holds only until the next binding is added; set
    // hidden at once.
    return map.back();
}

bool rebindKey (KeyMap& map, const juce::String& id, const juce::String& keyText)
{
    // Ids are not checked for duplicates when added; the first one in table order is re-bound.
    auto found = std::find_if (map.begin(), map.end(), [&] (const KeyBinding& b) { return b.id == id; });
    if (found == map.end())
        return false;

    juce::KeyPress press;
    int character = 0;

    // "G" becomes the character 'g', while "5" and "F5" go through the key description below.
    if (keyText.length() == 1 && ! juce::CharacterFunctions::isDigit (keyText[0]))
    {
        character = (int)juce::CharacterFunctions::toLowerCase (keyText[0]);
    }
    else
    {
        press = juce::KeyPress::createFromDescription (keyText);
        // Leaves before any other binding has lost its key, so a bad text changes nothing.
        if (press.getKeyCode() == 0)
            return false;
    }

    for (auto& other : map)
    {
        // The command's own old key is replaced below, so re-binding it to the key it already has
        // works.
        if (&other == &*found)
            continue;
        const bool holdsIt =
            character != 0 ? other.character == character : other.keyPress.getKeyCode() != 0 && other.keyPress == press;
        if (holdsIt)
        {
            other.keyPress = {};
            other.character = 0;
        }
    }

    found->keyPress = press;
    found->character = character;
    found->keyLabel = keyText;
    return true;
}

bool dispatchKeyBinding (const KeyMap& map, const juce::KeyPress& key)
{
    // Compares the typed character, not the key code, so shift+G still matches 'g' and '?' matches
    // on whichever key types it.
    const auto c = (int)juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    const bool ctrlOrAlt = key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown();

    for (const auto& b : map)
    {
        const bool matches =
            b.character != 0 ? (! ctrlOrAlt && c == b.character) : (b.keyPress.getKeyCode() != 0 && b.keyPress == key);
        if (! matches || ! b.isEnabled())
            continue;
        if (b.action)
            b.action();
        return true;
    }
    return false;
}

int applyKeymapOverlay (KeyMap& map, const juce::var& overlay)
{
    auto* object = overlay.getDynamicObject();
    if (object == nullptr)
        return 0;

    int count = 0;
    // Later members win a shared key: if two ids both ask for "k", both count as re-bound, but
    // only the second still holds it.
    for (const auto& member : object->getProperties())
    {
        const auto name = member.name.toString();
        if (name.startsWith ("_"))
            continue;
        if (rebindKey (map, name, jsonToText (member.value, {})))
            ++count;
    }
    return count;
}

juce::var readKeymapFile (const juce::File& file, juce::String* problem)
{
    if (! file.existsAsFile())
        return {};
    juce::var root;
    if (auto read = readJsonFile (file, maxSettingsFileBytes, root); read.failed())
    {
        if (problem != nullptr)
            *problem = read.getErrorMessage();
        return {};
    }
    if (root.getDynamicObject() == nullptr)
        return {};
    return root;
}

const std::vector<KeymapDialect>& keymapDialects()
{
    static const std::vector<KeymapDialect> dialects{ { "fresh", "Fresh (canonical)" }, { "fl", "FL Studio" },
                                                      { "live", "Ableton Live" },       { "logic", "Logic Pro" },
                                                      { "protools", "Pro Tools" },      { "cubase", "Cubase" } };
    return dialects;
}

juce::File keymapDialectFile (const juce::File& root, const juce::String& dialect)
{
    return root.getChildFile ("app").getChildFile ("keymaps").getChildFile (dialect + ".json");
}

juce::File userKeymapFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config")
        .getChildFile ("vexadaw")
        .getChildFile ("keymap.json");
}

juce::String readKeymapDialect (const juce::File& userFile)
{
    auto root = readKeymapFile (userFile);
    auto* object = root.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("_dialect"))
        return {};
    return jsonToText (object->getProperty ("_dialect"), {});
}

juce::Result writeKeymapDialect (const juce::File& userFile, const juce::String& dialect)
{
    auto* fresh = new juce::DynamicObject();
    // The var takes shared ownership of the object, so the early returns below do not leak it.
    juce::var root (fresh);

    if (userFile.existsAsFile())
    {
        // Copies the members into a new object, so that they all go back into the file with the
        // dialect.
        auto existing = readKeymapFile (userFile);
        if (auto* object = existing.getDynamicObject())
        {
            for (const auto& member : object->getProperties())
                fresh->setProperty (member.name, member.value);
        }
        else
        {
            // The user's bindings are worth more than the dialect choice:
            // a file that does not parse is kept, never overwritten.
            auto bad = userFile.getSiblingFile (userFile.getFileName() + ".bad");
            // Clears an earlier .bad file out of the way; just one set-aside copy is kept.
            bad.deleteFile();
            if (! userFile.moveFileTo (bad))
                return juce::Result::fail (userFile.getFullPathName() +
                                           " does not parse and could not be kept aside; dialect not stored");
        }
    }

    // Set after the copy, so the new choice replaces a "_dialect" that came from the old file.
    fresh->setProperty ("_dialect", dialect);
    if (! userFile.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create " + userFile.getParentDirectory().getFullPathName());
    return replaceFileWithJson (userFile, root, JsonLayout::singleLine);
}

} // namespace vexadaw
