#include "Edit.h"
#include "../plugins/PluginManager.h"
#include "../plugins/VolumeAndPanPlugin.h"

#include "../util/ValueTreeHelpers.h"

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier edit ("EDIT"), tempoSequence ("TEMPOSEQUENCE"), tracks ("TRACKS");
static const juce::Identifier masterPlugins ("MASTERPLUGINS"), masterVolume ("MASTERVOLUME");
} // namespace ids

std::unique_ptr<Edit> Edit::createEmptyEdit (Engine& engine, EditRole role)
{
    return std::unique_ptr<Edit> (new Edit (engine, juce::ValueTree (ids::edit), role));
}

std::unique_ptr<Edit> Edit::createEditFromState (Engine& engine, const juce::ValueTree& source, EditRole role)
{
    if (! source.hasType (ids::edit))
        return {};

    return std::unique_ptr<Edit> (new Edit (engine, source.createCopy(), role));
}

Edit::Edit (Engine& e, const juce::ValueTree& v, EditRole r)
    : engine (e)
    , role (r)
    , state (v)
{
    const auto limits = engine.getEngineBehaviour().getEditLimits();

    tempoSequence = std::make_unique<TempoSequence> (getOrCreateChild (state, ids::tempoSequence));
    masterPlugins = std::make_unique<PluginList> (*this, getOrCreateChild (state, ids::masterPlugins), nullptr,
                                                  limits.maxNumMasterPlugins);

    masterVolumeList = std::make_unique<PluginList> (*this, getOrCreateChild (state, ids::masterVolume), nullptr, 1);

    if (getMasterVolumePlugin() == nullptr)
    {
        // A loaded state whose master volume node holds something else gets a fresh one.
        masterVolumeList->state.removeAllChildren (nullptr);
        masterVolumeList = std::make_unique<PluginList> (*this, masterVolumeList->state, nullptr, 1);
        masterVolumeList->insertPlugin (createNewPlugin (VolumeAndPanPlugin::xmlTypeName), 0);
    }

    tracksState = getOrCreateChild (state, ids::tracks);

    for (auto child : tracksState)
        if (child.hasType (AudioTrack::trackType) && tracks.size() < limits.maxNumTracks)
            tracks.add (new AudioTrack (*this, child, false));

    undoManager.clearUndoHistory();
}

Edit::~Edit()
{
    for (auto* p : getAllPlugins())
        p->baseClassDeinitialise();

    for (auto* t : tracks)
        t->detachFromEdit();
}

juce::Array<AudioTrack*> Edit::getAudioTracks() const
{
    juce::Array<AudioTrack*> result;

    for (auto* t : tracks)
        result.add (t);

    return result;
}

AudioTrack::Ptr Edit::createTrackAt (int index)
{
    if (tracks.size() >= engine.getEngineBehaviour().getEditLimits().maxNumTracks)
        return {};

    juce::ValueTree v (AudioTrack::trackType);
    tracksState.addChild (v, index, nullptr);
    AudioTrack::Ptr t = new AudioTrack (*this, v, true);
    tracks.insert (index, t);
    return t;
}

bool Edit::ensureNumberOfAudioTracks (int n)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (n > engine.getEngineBehaviour().getEditLimits().maxNumTracks)
        return false;

    while (tracks.size() < n)
        if (createTrackAt (tracks.size()) == nullptr)
            return false;

    return true;
}

AudioTrack::Ptr Edit::insertNewAudioTrack (AudioTrack* precedingTrack)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    int index = 0;

    if (precedingTrack != nullptr)
    {
        index = tracks.indexOf (precedingTrack);

        if (index < 0)
            return {};

        ++index;
    }

    return createTrackAt (index);
}

bool Edit::deleteTrack (AudioTrack* track)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    const int index = tracks.indexOf (track);

    if (index < 0)
        return false;

    AudioTrack::Ptr keepAlive (track);
    tracksState.removeChild (track->state, nullptr);
    tracks.remove (index);
    track->detachFromEdit();
    return true;
}

juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> Edit::getMasterVolumePlugin() const
{
    if (masterVolumeList == nullptr || masterVolumeList->size() == 0)
        return {};

    return dynamic_cast<VolumeAndPanPlugin*> ((*masterVolumeList)[0].get());
}

Plugin::Ptr Edit::createNewPlugin (const juce::String& type)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    return engine.getPluginManager().createNewPlugin (*this, type);
}

Plugin::Ptr Edit::createNewPlugin (const juce::String& type, const juce::PluginDescription& description)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    return engine.getPluginManager().createNewPlugin (*this, type, description);
}

double Edit::getLength() const
{
    double end = 0.0;

    for (auto* t : tracks)
        for (auto* c : t->getClips())
            end = juce::jmax (end, c->getEditTimeRange().getEnd());

    return end;
}

juce::Array<Plugin*> Edit::getAllPlugins() const
{
    juce::Array<Plugin*> result;

    for (auto* t : tracks)
        for (auto* p : t->getPluginList().getPlugins())
            result.add (p);

    for (auto* p : masterPlugins->getPlugins())
        result.add (p);

    if (masterVolumeList != nullptr)
        for (auto* p : masterVolumeList->getPlugins())
            result.add (p);

    return result;
}

} // namespace vexadaw::engine
