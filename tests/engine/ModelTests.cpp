/*
 * Tests the edit model through its public calls: tracks, plug-in lists, clips, notes and saved
 * state. Each test makes an engine first and an edit from it, then checks return values and reads
 * the model back. Refused input shows as a null handle or false. Several tests keep a handle to an
 * object after it has left its parent and check that it still answers.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
juce::StringArray typesOf (PluginList& list)
{
    juce::StringArray types;

    for (auto* p : list.getPlugins())
        types.add (p->getPluginType());

    return types;
}
} // namespace

TEST (Edit, NewTracksStartWithVolumeThenMeterAndInsertionsLandBeforeThem)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    ASSERT_TRUE (edit->ensureNumberOfAudioTracks (2));
    ASSERT_EQ (edit->getNumAudioTracks(), 2);

    auto& list = edit->getAudioTracks()[0]->getPluginList();
    EXPECT_EQ (typesOf (list), juce::StringArray ({ "volume", "level" }));

    list.insertPlugin (edit->createNewPlugin ("toneGenerator"), 0);
    list.insertPlugin (edit->createNewPlugin ("auxsend"), 1);
    EXPECT_EQ (typesOf (list), juce::StringArray ({ "toneGenerator", "auxsend", "volume", "level" }));

    // The volume plug-in is the last volume-and-pan of the list.
    auto extraVolume = edit->createNewPlugin ("volume");
    // The list is now volume, toneGenerator, auxsend, volume, level, so index 3 is the volume
    // plug-in the track started with, and the one added at the front must not be taken for it.
    list.insertPlugin (extraVolume, 0);
    EXPECT_EQ (edit->getAudioTracks()[0]->getVolumePlugin().get(), list[3].get());
    EXPECT_NE (edit->getAudioTracks()[0]->getLevelMeterPlugin(), nullptr);
    EXPECT_NE (edit->getMasterVolumePlugin(), nullptr);
}

TEST (Edit, TrackOperationsKeepOrderAndRefuseBadInput)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    edit->getAudioTracks()[0]->setName ("a");
    edit->getAudioTracks()[1]->setName ("c");

    // The new track goes right after the given one, and a null argument puts it at the front, so
    // a, c becomes a, b, c and then first, a, b, c.
    auto b = edit->insertNewAudioTrack (edit->getAudioTracks()[0]);
    ASSERT_NE (b, nullptr);
    b->setName ("b");
    auto first = edit->insertNewAudioTrack (nullptr);
    first->setName ("first");

    juce::StringArray names;
    for (auto* t : edit->getAudioTracks())
        names.add (t->getName());
    EXPECT_EQ (names, juce::StringArray ({ "first", "a", "b", "c" }));
    EXPECT_EQ (b->getIndexInEditTrackList(), 2);

    EXPECT_TRUE (edit->deleteTrack (b.get()));
    // The handle `b` keeps the object alive after the first delete, but it is no longer in the
    // edit, so a second delete is refused and its index reads -1.
    EXPECT_FALSE (edit->deleteTrack (b.get()));
    EXPECT_EQ (b->getIndexInEditTrackList(), -1);
    EXPECT_EQ (edit->insertNewAudioTrack (b.get()), nullptr); // not in the edit any more

    // A request above the 400-track limit is refused as a whole: the count stays at 3 (four tracks
    // less the deleted one) instead of being filled up to 400.
    EXPECT_FALSE (edit->ensureNumberOfAudioTracks (401));
    EXPECT_EQ (edit->getNumAudioTracks(), 3);
    EXPECT_TRUE (edit->ensureNumberOfAudioTracks (400));
    EXPECT_EQ (edit->insertNewAudioTrack (nullptr), nullptr);
}

TEST (Edit, PluginListsEnforceLimitsAndSingleOwnership)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);

    auto& master = edit->getMasterPluginList();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (master.insertPlugin (edit->createNewPlugin ("level"), -1));
    EXPECT_FALSE (master.insertPlugin (edit->createNewPlugin ("level"), -1)) << "the base limit is 4 master plug-ins";

    auto& list = edit->getAudioTracks()[0]->getPluginList();
    // The list already holds volume and level, so this adds 14 sends. The ASSERT matters: if an
    // insertion failed, the size would stop growing and the loop would never end.
    while (list.size() < 16)
        ASSERT_TRUE (list.insertPlugin (edit->createNewPlugin ("auxsend"), 0));
    EXPECT_FALSE (list.insertPlugin (edit->createNewPlugin ("auxsend"), 0));

    auto owned = list[0];
    auto& other = edit->getAudioTracks()[1]->getPluginList();
    EXPECT_FALSE (other.insertPlugin (owned, 0)) << "a plug-in belongs to one list";
    EXPECT_FALSE (other.insertPlugin (nullptr, 0));
    EXPECT_EQ (edit->createNewPlugin ("noSuchType"), nullptr);

    // Leaving its list clears the owner, which is what makes the plug-in acceptable to another
    // list. `owned` keeps it alive in between.
    owned->deleteFromParent();
    EXPECT_EQ (owned->getOwnerList(), nullptr);
    EXPECT_TRUE (other.insertPlugin (owned, 99)) << "an index past the end appends";
    EXPECT_EQ (other.indexOf (owned.get()), other.size() - 1);
}

TEST (Edit, HandlesHeldByTheUiOutliveDeletedObjects)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    auto track = edit->getAudioTracks()[0];

    AutomatableParameter::Ptr knob;
    Plugin::Ptr plugin = edit->createNewPlugin ("toneGenerator");
    knob = plugin->getAutomatableParameterByID ("level");
    track->getPluginList().insertPlugin (plugin, 0);

    struct DeletionWatcher : Plugin::Listener
    {
        int calls = 0;
        void pluginBeingDeleted (Plugin&) override { ++calls; }
    } watcher;
    plugin->addListener (&watcher);

    plugin->deleteFromParent();
    // First the list lets go of the plug-in, then this handle does; the listener must be told once
    // over both steps.
    plugin = nullptr;
    EXPECT_EQ (watcher.calls, 1);
    ASSERT_NE (knob, nullptr);
    // The parameter's link back to its plug-in is cleared, so the setParameter below has no dead
    // object to reach and just stores the value.
    EXPECT_EQ (knob->getPlugin(), nullptr);
    knob->setParameter (0.25f, juce::sendNotification); // must not touch freed memory
    EXPECT_FLOAT_EQ (knob->getCurrentValue(), 0.25f);

    auto volume = track->getVolumePlugin();
    // Destroys the edit while `volume` is still held: its edit pointer must become null, and its
    // own value can still be set and read.
    edit.reset();
    EXPECT_EQ (volume->getEdit(), nullptr);
    volume->setVolumeDb (-3.0f);
    EXPECT_NEAR (volume->getVolumeDb(), -3.0f, 1.0e-4f);
}

TEST (Edit, StateRoundTripKeepsValuesAndUnknownPluginsUntouched)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    auto* track = edit->getAudioTracks()[1];
    track->setName ("lead");
    track->setMute (true);
    track->getVolumePlugin()->setVolumeDb (-12.0f);
    track->getVolumePlugin()->setPan (0.5f);
    addTone (*track, { { 60, 1.0, 0.5 }, { 64, 2.0, 1.0 } }, 4.0);
    edit->getTempoSequence().getTempo (0)->setBpm (97.0);
    edit->getTempoSequence().insertTimeSig (6.0)->setDenominator (8);

    // A copy, so that adding the foreign plug-in below does not change the live edit.
    auto state = edit->getState().createCopy();
    juce::ValueTree foreign ("PLUGIN");
    foreign.setProperty ("type", "someoneElsesType", nullptr).setProperty ("secret", 42, nullptr);
    foreign.addChild (juce::ValueTree ("BLOB"), -1, nullptr);
    state.getChildWithName ("TRACKS").getChild (0).getChildWithName ("PLUGINS").addChild (foreign, 0, nullptr);

    auto loaded = Edit::createEditFromState (*engine, state, Edit::EditRole::forRendering);
    ASSERT_NE (loaded, nullptr);
    ASSERT_EQ (loaded->getNumAudioTracks(), 2);

    auto* lead = loaded->getAudioTracks()[1];
    EXPECT_EQ (lead->getName(), "lead");
    EXPECT_TRUE (lead->isMuted());
    EXPECT_NEAR (lead->getVolumePlugin()->getVolumeDb(), -12.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (lead->getVolumePlugin()->getPan(), 0.5f);
    EXPECT_EQ (typesOf (lead->getPluginList()), juce::StringArray ({ "toneGenerator", "volume", "level" }));
    ASSERT_EQ (lead->getClips().size(), 1);
    EXPECT_EQ (dynamic_cast<MidiClip*> (lead->getClips()[0].get())->getSequence().getNumNotes(), 2);
    EXPECT_DOUBLE_EQ (loaded->getTempoSequence().getTempo (0)->getBpm(), 97.0);
    EXPECT_EQ (loaded->getTempoSequence().getTimeSig (1)->getDenominator(), 8);

    auto unknown = loaded->getAudioTracks()[0]->getPluginList()[0];
    EXPECT_EQ (unknown->getPluginType(), "someoneElsesType");
    // The whole tree is compared, property and child included, so a plug-in of an unknown type
    // must come through loading without loss.
    EXPECT_TRUE (unknown->state.isEquivalentTo (foreign));

    EXPECT_EQ (Edit::createEditFromState (*engine, juce::ValueTree ("NOT_AN_EDIT"), Edit::EditRole::forEditing),
               nullptr);
}

TEST (MidiClip, RefusesBadNotesAndRanges)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    auto* track = edit->getAudioTracks()[0];

    // Refused in turn: a start before zero, an end before the start, and an end that is not
    // finite.
    EXPECT_EQ (track->insertMIDIClip ("x", -1.0, 2.0), nullptr);
    EXPECT_EQ (track->insertMIDIClip ("x", 3.0, 2.0), nullptr);
    EXPECT_EQ (track->insertMIDIClip ("x", 0.0, std::numeric_limits<double>::infinity()), nullptr);

    auto clip = track->insertMIDIClip ("x", 1.0, 2.0);
    ASSERT_NE (clip, nullptr);
    // The two numbers are start and end, not start and length: a clip from 1.0 to 2.0 gives an
    // edit length of 2.0, where start plus length would give 3.0.
    EXPECT_EQ (edit->getLength(), 2.0);

    struct Case
    {
        int pitch;
        double beat, length;
        int velocity;
        bool accepted;
        int storedVelocity;
    };
    // Pitches 128 and -1, a negative length and a NaN start are refused. Velocity is clamped
    // instead: 0 becomes 1 (in MIDI a note-on with velocity 0 counts as a note-off) and 300
    // becomes 127. A zero length is accepted.
    const Case cases[] = {
        { 60, 0.0, 1.0, 100, true, 100 }, { 128, 0.0, 1.0, 100, false, 0 },          { -1, 0.0, 1.0, 100, false, 0 },
        { 60, 0.0, -0.5, 100, false, 0 }, { 60, std::nan (""), 1.0, 100, false, 0 }, { 60, 0.5, 0.0, 0, true, 1 },
        { 60, 0.5, 1.0, 300, true, 127 },
    };

    for (auto& c : cases)
    {
        const int before = clip->getSequence().getNumNotes();
        EXPECT_EQ (clip->getSequence().addNote (c.pitch, c.beat, c.length, c.velocity), c.accepted) << c.pitch;

        if (c.accepted)
        {
            auto& notes = clip->getSequence().getNotes();
            EXPECT_EQ ((int)notes.size(), before + 1);
            // back() is the new note because the accepted cases start at 0.0, 0.5 and 0.5, none
            // earlier than the last, and an equal start goes after.
            EXPECT_EQ (notes.back().velocity, c.storedVelocity);
        }
    }

    clip->removeFromParent();
    EXPECT_EQ (track->getClips().size(), 0);
    EXPECT_EQ (edit->getLength(), 0.0);
}

TEST (NoteList, KeepsNotesByStartInTheOrderAddedThroughUndoACopyAndASavedTree)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    auto& um = edit->getUndoManager();
    auto clip = edit->getAudioTracks()[0]->insertMIDIClip ("c", 0.0, 4.0);
    auto& list = clip->getSequence();

    const auto pitches = [] (const MidiList& l)
    {
        juce::String text;
        for (auto& n : l.getNotes())
            text << n.pitch << "@" << n.startBeat << " ";
        return text.trim();
    };

    // Out of time order, two at the same start, one refused.
    um.beginNewTransaction();
    // One bad note does not sink the batch: pitch 200 is skipped and 4 of 5 are added. At beat 2,
    // 64 stays before 62, because equal starts keep the order added, not pitch order.
    EXPECT_EQ (list.addNotes ({ { 64, 2.0, 1.0, 100, 0 },
                                { 60, 0.0, 1.0, 100, 0 },
                                { 200, 1.0, 1.0, 100, 0 },
                                { 62, 2.0, 1.0, 100, 0 },
                                { 61, 1.0, 1.0, 100, 0 } },
                              &um),
               4);
    EXPECT_EQ (pitches (list), "60@0 61@1 64@2 62@2");
    // A new transaction, so that the first undo below takes back this one note and not the batch
    // with it.
    um.beginNewTransaction();
    ASSERT_TRUE (list.addNote (63, 2.0, 0.5, 90, 0, &um));
    EXPECT_EQ (pitches (list), "60@0 61@1 64@2 62@2 63@2") << "a later note goes after those at its start";

    // A copy of the clip and a tree saved as XML and loaded hold the same notes.
    auto copy = edit->getAudioTracks()[0]->addCopyOfClip (*clip);
    ASSERT_NE (dynamic_cast<MidiClip*> (copy.get()), nullptr);
    EXPECT_EQ (pitches (dynamic_cast<MidiClip*> (copy.get())->getSequence()), pitches (list));
    auto loaded = Edit::createEditFromState (*engine, juce::ValueTree::fromXml (edit->getState().toXmlString()),
                                             Edit::EditRole::forRendering);
    ASSERT_NE (loaded, nullptr);
    auto* loadedClip = dynamic_cast<MidiClip*> (loaded->getAudioTracks()[0]->getClips()[0].get());
    ASSERT_NE (loadedClip, nullptr);
    EXPECT_EQ (pitches (loadedClip->getSequence()), pitches (list));
    // Note 63 was added last among those at beat 2, so it is at index 4, and its velocity of 90
    // differs from the others' 100.
    EXPECT_EQ (loadedClip->getSequence().getNotes()[4].velocity, 90);

    // Undo takes back one change at a time, redo brings it again.
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (pitches (list), "60@0 61@1 64@2 62@2");
    ASSERT_TRUE (um.undo());
    // The batch was one transaction, so one undo removes its four notes together and one redo
    // brings them back without 63.
    EXPECT_EQ (list.getNumNotes(), 0);
    ASSERT_TRUE (um.redo());
    EXPECT_EQ (pitches (list), "60@0 61@1 64@2 62@2");
}
