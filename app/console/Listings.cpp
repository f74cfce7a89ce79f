/*
 * Loads a song into an edit and reports what the live edit holds: plug-in parameters, launcher
 * clips or an external plug-in's programs, or saves that plug-in's state to a file. Each command
 * creates an engine, then the edit, and passes on the loader's error code when there is no edit.
 * The launcher listing goes through plain rows: launcherRowsOf copies them out of the edit and
 * launcherLines turns them into text, which needs no engine. Results go to standard output as
 * prefixed lines, the failures found here to standard error.
 */
#include "console/Listings.h"

#include "console/SongLoading.h"
#include "core/JsonText.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace vexadaw::console
{
namespace
{
void writeError (const juce::String& line)
{
    std::cerr << line.toRawUTF8() << "\n" << std::flush;
}

/** The first external plug-in with a live instance on the first audio track
    named exactly `trackName`; null with the reason on standard error. */
engine::ExternalPlugin* findExternalPlugin (engine::Edit& edit, const juce::String& trackName)
{
    engine::AudioTrack* track = nullptr;
    for (auto* t : edit.getAudioTracks())
        if (t->getName() == trackName)
        {
            // The first match is final: when two tracks share the name, the second is not
            // searched, even if the first has no external plug-in.
            track = t;
            break;
        }
    if (track == nullptr)
    {
        writeError ("[k4] no track '" + trackName + "'");
        return nullptr;
    }
    // Plug-ins without an instance are passed over, which is why listPrograms and captureState use
    // the instance without a null check. The pointer belongs to the edit and must not outlive it.
    for (auto* plugin : track->getPluginList().getPlugins())
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
            if (external->getAudioPluginInstance() != nullptr)
                return external;
    writeError ("[k4] no external plugin on track '" + trackName + "'");
    return nullptr;
}
} // namespace

// Appends to rows without clearing it, so one array can collect several plug-in lists. Rows follow
// plug-in order, then parameter order, and trackName is only a label, which lets the master list
// pass "master".
void pluginParamsJson (juce::Array<juce::var>& rows, const juce::String& trackName, const engine::PluginList& plugins)
{
    const bool debug = std::getenv ("VEXADAW_FX_DEBUG") != nullptr;
    for (auto* plugin : plugins.getPlugins())
    {
        if (debug)
        {
            // Only the address goes through printf: names of any length keep the line whole.
            char address[32];
            std::snprintf (address, sizeof (address), "%p", (void*)plugin);
            std::cerr << ("[fxdbg] dump " + trackName + "/" + plugin->getName() + " @" + juce::String (address) + ": " +
                          juce::String (plugin->getNumAutomatableParameters()) + " params\n")
                             .toRawUTF8()
                      << std::flush;
        }
        for (auto* parameter : plugin->getAutomatableParameters())
        {
            const auto& range = parameter->getValueRange();
            auto row = std::make_unique<juce::DynamicObject>();
            row->setProperty ("track", trackName);
            row->setProperty ("plugin", plugin->getName());
            row->setProperty ("param", parameter->getParameterID());
            row->setProperty ("name", parameter->getParameterName());
            row->setProperty ("value", (double)parameter->getCurrentValue());
            row->setProperty ("min", (double)range.start);
            // The maximum is never below the minimum: a range with start 5 and end 2 would be
            // written as min 5, max 5.
            row->setProperty ("max", (double)juce::jmax (range.end, range.start));
            // The var takes a reference to the object, so release() hands over ownership and the
            // row is freed with the last var that holds it.
            rows.add (juce::var (row.release()));
        }
    }
}

int listParams (const juce::File& songFile)
{
    auto engine = createStandardEngine();
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);
    if (edit == nullptr)
        return errorCode;

    juce::Array<juce::var> rows;
    for (auto* track : edit->getAudioTracks())
        pluginParamsJson (rows, track->getName(), track->getPluginList());
    // The master plug-ins are not in any audio track's list, so they are added separately and come
    // last.
    pluginParamsJson (rows, "master", edit->getMasterPluginList());
    writeStandardOutput ("PARAMS_JSON " + toJsonText (juce::var (rows), JsonLayout::singleLine));
    return 0;
}

juce::String followActionTypeName (int type)
{
    return engine::getFollowActionTypeName (type);
}

// Two actions a and b read "a w<weight> | b w<weight>". An empty list gives "-", so the follow=
// field of a launcher line is never blank.
juce::String launcherFollowText (const std::vector<LauncherFollowAction>& actions)
{
    juce::String text;
    for (const auto& action : actions)
    {
        if (text.isNotEmpty())
            text << " | ";
        text << action.type << " w" << shortNumber (action.weight);
    }
    return text.isEmpty() ? juce::String ("-") : text;
}

// Gives one row per slot, in track order and then slot order. Empty slots keep a row with hasClip
// false, so a row's place still tells its slot. The rows hold copies of the follow actions, not
// pointers to them.
std::vector<LauncherSlotRow> launcherRowsOf (const engine::Edit& edit)
{
    std::vector<LauncherSlotRow> rows;

    for (auto* track : edit.getAudioTracks())
        for (auto* slot : track->getClipSlotList().getClipSlots())
        {
            LauncherSlotRow row;
            row.trackName = track->getName();

            if (auto clip = slot->getClip())
            {
                row.hasClip = true;
                row.clipName = clip->getName();

                for (const auto& action : engine::FollowActionList (*clip).getActions())
                    row.followActions.push_back ({ engine::getFollowActionTypeName ((int)action.type), action.weight });
            }

            rows.push_back (std::move (row));
        }

    return rows;
}

int listLauncher (const juce::File& songFile)
{
    auto engine = createStandardEngine ("k4");
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);

    if (edit == nullptr)
        return errorCode;

    for (const auto& line : launcherLines (launcherRowsOf (*edit)))
        writeStandardOutput (line);

    return 0;
}

// Counts clips, not slots: three slots with one of them empty give two clip lines and "total clips
// 2". The total is added even for an empty list, so a reader can take it as the end of the
// listing.
juce::StringArray launcherLines (const std::vector<LauncherSlotRow>& slots)
{
    juce::StringArray lines;
    int count = 0;
    for (const auto& slot : slots)
    {
        if (! slot.hasClip)
            continue;
        lines.add ("[launcher] track='" + slot.trackName + "' clip='" + slot.clipName +
                   "' follow=" + launcherFollowText (slot.followActions));
        ++count;
    }
    lines.add ("[launcher] total clips " + juce::String (count));
    return lines;
}

int listPrograms (const juce::File& songFile, const juce::String& trackName)
{
    auto engine = createStandardEngine();
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);
    if (edit == nullptr)
        return errorCode;

    // The track is looked up by its name in the edit, and a missing track or plug-in ends the
    // command with 1 before anything goes to standard output from here.
    auto* plugin = findExternalPlugin (*edit, trackName);
    if (plugin == nullptr)
        return 1;

    auto* instance = plugin->getAudioPluginInstance();
    const int count = instance->getNumPrograms();
    juce::Array<juce::var> names;
    // Every index gets an entry, blank names included, so a name's position in the JSON array is
    // its program number, counted from 0.
    for (int i = 0; i < count; ++i)
        names.add (instance->getProgramName (i).trim());
    writeStandardOutput ("[k4] '" + plugin->getName() + "' programs: " + juce::String (count));
    writeStandardOutput ("PROGRAMS_JSON " + toJsonText (juce::var (names), JsonLayout::singleLine));
    return 0;
}

int captureState (const juce::File& songFile, const juce::String& trackName, const juce::File& outputFile)
{
    auto engine = createStandardEngine();
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);
    if (edit == nullptr)
        return errorCode;

    auto* plugin = findExternalPlugin (*edit, trackName);
    if (plugin == nullptr)
        return 1;

    // The state is read in full before the file system is touched, so the output is replaced only
    // once there is something to write.
    juce::MemoryBlock state;
    plugin->getAudioPluginInstance()->getStateInformation (state);

    const auto folder = outputFile.getParentDirectory();
    // A folder in the file's place would be replaced when empty: refuse it.
    auto written = outputFile.isDirectory() ? juce::Result::fail ("it is a folder") : folder.createDirectory();
    // The one Result carries both steps: the file is written only if the folder is there, and a
    // failure of either step reaches the same message below. A folder that already exists counts
    // as success.
    if (written.wasOk())
        written = replaceFileContent (outputFile, state.getData(), state.getSize());
    if (written.failed())
    {
        writeError ("[k4] ERROR: cannot write " + outputFile.getFullPathName() + ": " + written.getErrorMessage());
        return 1;
    }
    writeStandardOutput ("[k4] captured " + juce::String ((juce::int64)state.getSize()) + " bytes of '" +
                         plugin->getName() + "' state -> " + outputFile.getFullPathName());
    return 0;
}
} // namespace vexadaw::console
