#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** User preferences in ui.json, read and written one key at a time.

    The file is .config/vexadaw/ui.json under the user's home folder ($HOME),
    one JSON object written on a single line. Nothing is cached: every read
    opens the file again, every write reads, changes and replaces it (a
    temporary file moved into place), keeping the other keys and their order.

    Reading gives the default when the file or the key is missing, the file
    does not parse or is not an object, or the stored value is an array or an
    object; otherwise the stored value converted to the requested type (null
    reads as false, 0 or empty text, see jsonToNumber()). The file is read by
    readJsonFile() (at most maxSettingsFileBytes): a FIFO, a device or a huge
    file is not read, and a file that cannot be read is named with the reason
    on standard error ("[ui] cannot read ..."), once.

    Writing starts from an empty object when the file is missing or blank.
    A file that exists but cannot be read, does not parse or is not an object
    is moved aside as ui.json.bad (replacing an older one) before the new file
    is written, and a line beginning "[ui]" on standard error says so; when it
    cannot be moved aside, nothing is written. Write failures are otherwise
    silent.
    An empty key is never stored.

    Message thread only (two writers race at file level, the last one wins). */
juce::File uiPrefsFile();

bool uiPrefBool (const juce::String& key, bool defaultValue);
double uiPrefNumber (const juce::String& key, double defaultValue);
juce::String uiPrefString (const juce::String& key, const juce::String& defaultValue);

void setUiPrefBool (const juce::String& key, bool value);
void setUiPrefNumber (const juce::String& key, double value);
void setUiPrefString (const juce::String& key, const juce::String& value);

} // namespace vexadaw
