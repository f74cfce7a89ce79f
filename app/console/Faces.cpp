/*
 * Loads a song into an edit and paints the face of each Faust plug-in on its audio tracks to a PNG
 * file in a folder. The loop takes the track name from the song and the plug-ins from the edit,
 * and faceFileName joins name and id into the file name. A face that cannot be written is passed
 * over, so one failure does not end the run.
 */
#include "console/Faces.h"

#include "console/SongLoading.h"
#include "faces/FaceImage.h"
#include "faces/FaustFace.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"

#include <iostream>

namespace vexadaw::console
{

juce::String faceFileName (const juce::String& trackName, const juce::String& id)
{
    juce::String name;
    for (auto c : trackName + "_" + id)
        name += (c == '/' || c == '\\' || c == ':' || c < 0x20) ? juce::juce_wchar ('_') : c;
    // Each pass puts "_" for "..", so "a/..b" with id "x" becomes "a_..b_x" above and "a__b_x"
    // here.
    while (name.contains (".."))
        name = name.replace ("..", "_");
    return name + ".png";
}

int renderFaces (const juce::File& songFile, const juce::File& folder)
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = createStandardEngine();
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);
    if (edit == nullptr)
        return errorCode;

    if (! folder.createDirectory())
    {
        // The count line is printed here too, so standard output ends as it does after a run that
        // wrote no face.
        std::cerr << ("[k4] ERROR: cannot create " + folder.getFullPathName() + "\n").toRawUTF8() << std::flush;
        writeStandardOutput ("[faces] wrote 0");
        return 1;
    }

    int written = 0;
    const auto tracks = edit->getAudioTracks();
    // Song and edit tracks are paired by index, so the loop stops at the end of the shorter list.
    for (int f = 0; f < tracks.size() && f < (int)song.tracks.size(); ++f)
    {
        const auto& trackName = song.tracks[(size_t)f].name;
        for (auto* plugin : tracks[f]->getPluginList().getPlugins())
        {
            juce::String id;
            if (auto* voice = dynamic_cast<FaustInstrumentPlugin*> (plugin))
            {
                // A plug-in without a DSP gets one built before its face is made from it.
                if (! voice->hasDsp())
                    voice->rebuildDsp();
                id = voice->getDspId();
            }
            else if (auto* effect = dynamic_cast<FaustFxPlugin*> (plugin))
            {
                if (! effect->hasDsp())
                    effect->rebuildDsp();
                id = effect->getDspId();
            }
            else
                continue;

            const auto file = folder.getChildFile (faceFileName (trackName, id));
            // A name that still resolves outside the folder is never written.
            if (file.getParentDirectory() != folder)
                continue;

            faces::FaustFace face (plugin, id, trackName, "FAUST DSP");
            const auto image = faces::paintToImage (face);
            if (! faces::writePng (image, file))
                continue;
            writeStandardOutput ("[faces] " + file.getFileName() + " " + juce::String (face.getWidth()) + "x" +
                                 juce::String (face.getHeight()));
            ++written;
        }
    }

    writeStandardOutput ("[faces] wrote " + juce::String (written));
    return written == 0 ? 1 : 0;
}

} // namespace vexadaw::console
