/*
 * Paints plugin faces to PNG files and describes them in log lines. parseFaceRequest reads which
 * tracks and slots are wanted, identifyFace gives a plugin its id and captions, and writeFaceShot
 * takes that identity to build, describe and save the face.
 */
#include "FaceShots.h"

#include "ShotWriter.h"
#include "faces/FaceSkin.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"

namespace vexadaw::selftest
{

// "Bass:2, Lead" gives Bass with slot 2 and Lead with the default slot. Text after the colon that
// is no number reads as 0, and an item without a track name is dropped.
std::vector<FaceRequestItem> parseFaceRequest (const juce::String& value)
{
    juce::StringArray items;
    items.addTokens (value, ",", {});
    std::vector<FaceRequestItem> request;
    for (const auto& item : items)
    {
        FaceRequestItem r;
        r.trackName = item.upToFirstOccurrenceOf (":", false, false).trim();
        if (item.containsChar (':'))
            r.slot = item.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        if (r.trackName.isNotEmpty())
            request.push_back (r);
    }
    return request;
}

FaceIdentity identifyFace (engine::Plugin& plugin, const juce::String& sourceId)
{
    if (auto* voice = dynamic_cast<FaustInstrumentPlugin*> (&plugin))
    {
        // A missing DSP is built on the spot, so this call can change the plugin it identifies.
        if (! voice->hasDsp())
            voice->rebuildDsp();
        return { sourceId, "faust voice", "FAUST DSP" };
    }
    if (auto* fx = dynamic_cast<FaustFxPlugin*> (&plugin))
    {
        if (! fx->hasDsp())
            fx->rebuildDsp();
        return { fx->getDspId(), "faust fx", "FAUST DSP" };
    }
    return { plugin.getName(), "engine plugin", "ENGINE PLUGIN" };
}

juce::String faceSummary (const faces::FaustFace& face)
{
    juce::String summary;
    // Sections without knobs are skipped. Spaces inside names become underscores because spaces
    // separate the entries.
    for (const auto& [section, knobs] : face.getSections())
        if (! knobs.empty())
            summary << section.replace (" ", "_").replace ("/", "-") << "=" << (int)knobs.size() << " ";
    if (auto* hero = face.getHero())
        summary << "hero=" << hero->getParameter().getParameterName().replace (" ", "_");
    return summary.trim();
}

FaceShot writeFaceShot (engine::Plugin::Ptr plugin, const FaceIdentity& identity, const juce::String& trackName,
                        const juce::File& folder)
{
    FaceShot shot;
    auto* face = new faces::FaustFace (plugin, identity.id, trackName, identity.title);
    // The face is described before it is handed to the chrome, while this function still holds it.
    shot.faceLine = "[face] " + identity.id + " | " + faceSummary (*face);

    // The chrome owns the face from here.
    faces::Chrome chrome (face, true, faces::skinFor (identity.id), identity.id, identity.kind + "  |  " + trackName);
    const auto image = paintWhole (chrome);
    shot.width = image.getWidth();
    shot.height = image.getHeight();
    // Named by id alone: two faces with the same id in one folder go to the same path.
    const auto file = folder.getChildFile ("face_" + identity.id + ".png");
    // When writing fails, wroteLine keeps its initial value while the size and face line are still
    // returned, so callers can tell from it whether a picture exists.
    if (writePngReplacing (image, file))
        shot.wroteLine = "[snapshot] wrote " + file.getFullPathName();
    return shot;
}

} // namespace vexadaw::selftest
