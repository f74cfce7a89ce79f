/*
 * Supplies what the ghost stages read, write and print: canned one-line JSON events and receipts,
 * file paths, a whole-file copy, and the state lines. The canned texts are built with
 * orderedObject and spelled by compactJson, so member order and spacing are fixed by the code
 * here. GhostFiles derives its paths from a root and a song name, and preparedVersionsExist tells
 * whether the numbered versions are there. GhostDump is a plain record: readRequest sets its three
 * request.json fields, and text() only spells whatever the fields hold at that moment.
 */
#include "GhostStage.h"

#include "core/OutsideFiles.h"

namespace vexadaw::selftest
{

juce::String compactJson (const juce::var& v)
{
    // Objects and arrays are walked by hand because JUCE's own one-line form still puts blanks
    // after colons and commas. The recursion carries this down to nested values, and only scalars
    // reach the JUCE call at the end.
    if (auto* object = v.getDynamicObject())
    {
        juce::String out = "{";
        bool first = true;
        for (const auto& member : object->getProperties())
        {
            if (! first)
                out << ",";
            first = false;
            // The name goes through the JSON writer as a string value, which quotes and escapes
            // it. An object with a = [1, 2] comes out as {"a":[1,2]}.
            out << juce::JSON::toString (member.name.toString()) << ":" << compactJson (member.value);
        }
        return out + "}";
    }
    if (auto* list = v.getArray())
    {
        juce::String out = "[";
        for (int i = 0; i < list->size(); ++i)
            out << (i > 0 ? "," : "") << compactJson (list->getReference (i));
        return out + "]";
    }
    return juce::JSON::toString (v, true);
}

juce::var orderedObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The object is reference counted: the returned var takes hold of it and frees it with its
    // last copy, so there is no delete.
    auto* object = new juce::DynamicObject();
    // Properties keep the order in which they were first set. A repeated name would replace the
    // earlier value and stay in the earlier place.
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

bool appendJsonLine (const juce::File& file, const juce::String& line)
{
    // JUCE opens an existing file with the write position at its end, which is what makes this an
    // append. The second argument is the buffer size in bytes.
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    out << line << "\n";
    // The line may still sit in the buffer, so a write error such as a full disk can surface only
    // here. The status is therefore read after the flush.
    out.flush();
    return out.getStatus().wasOk();
}

namespace ghostEvents
{
namespace
{
// Wraps the items as a JSON array value; an empty list still gives an array, written as [] and not
// as null.
juce::var list (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}
} // namespace

juce::String action()
{
    return compactJson (orderedObject ({ { "kind", "action" },
                                         { "tool", "surgical_edit" },
                                         { "family", "notes" },
                                         { "summary", "bass bars 1-4 - +6 notes" },
                                         { "track", "bass" } }));
}

juce::String activity()
{
    return compactJson (orderedObject ({ { "kind", "activity" }, { "text", "agent: surgical_edit" } }));
}

juce::String progress (const juce::String& take)
{
    // The ghost name is the take name plus ".ghost", the same stem that GhostFiles::ghost() puts
    // before ".json". For take "_prop_x" it is "_prop_x.ghost".
    return compactJson (
        orderedObject ({ { "kind", "proposal_progress" }, { "proposal", take }, { "ghost", take + ".ghost" } }));
}

juce::String analysis (double peak, double lufs)
{
    // The clip count is fixed at 0; only the two measured values vary between calls.
    return compactJson (orderedObject (
        { { "kind", "analysis" }, { "which", "proposal" }, { "peak", peak }, { "clipped", 0 }, { "lufs", lufs } }));
}

juce::String proposal (const juce::String& take)
{
    return compactJson (orderedObject ({ { "kind", "proposal" }, { "proposal", take } }));
}

juce::String accepted (const juce::String& song, int requestId)
{
    // The id is written as a JSON number, without quotes.
    return compactJson (orderedObject ({ { "kind", "accepted" }, { "t", 1 }, { "song", song }, { "id", requestId } }));
}

juce::StringArray stageOneReceipts (const juce::String& song, const juce::String& firstTrack)
{
    // An empty name would give the field "track::fx", so "kick" stands in and the field becomes
    // "track:kick:fx".
    const auto track = firstTrack.isNotEmpty() ? firstTrack : juce::String ("kick");
    const auto fx = "track:" + track + ":fx";
    // The first and third receipts name the same field. The third has an "origin" member and no
    // "track_wild", so a reader can tell them apart by more than the summary text.
    return { compactJson (orderedObject ({ { "ts", 1 },
                                           { "song", song },
                                           { "tool", "set_track_fx" },
                                           { "fields", list ({ fx }) },
                                           { "track_wild", list ({}) },
                                           { "summary", "rig: chain probe" } })),
             compactJson (orderedObject ({ { "ts", 1 },
                                           { "song", song },
                                           { "tool", "update_song_meta" },
                                           { "fields", list ({ "meta:master" }) },
                                           { "track_wild", list ({}) },
                                           { "summary", "rig: master probe" } })),
             compactJson (orderedObject ({ { "ts", 1 },
                                           { "song", song },
                                           { "tool", "hand_probe" },
                                           { "fields", list ({ fx }) },
                                           { "origin", "hand" },
                                           { "summary", "must be skipped" } })) };
}

juce::String blindVariants (const juce::String& song)
{
    // Builds one take with its members in a fixed order. The wav paths passed in below are
    // constants and do not depend on the song.
    auto take = [] (const char* label, const char* wav, double lufs, double peak) {
        return orderedObject ({ { "label", label }, { "wav", wav }, { "lufs", lufs }, { "peak", peak } });
    };
    return compactJson (orderedObject ({ { "kind", "variants" },
                                         { "song", song },
                                         { "blind", true },
                                         { "t", 1 },
                                         { "takes", list ({ take ("A", "songs/_snapblind_a.wav", -10.9, -1.4),
                                                            take ("B", "songs/_snapblind_b.wav", -11.6, -2.1) }) } }));
}
} // namespace ghostEvents

juce::File GhostFiles::version (int k) const
{
    // For song "x" and k = 2 the path is songs/x.s2.json under the root. The number is not checked
    // against a range.
    return root.getChildFile ("songs/" + song + ".s" + juce::String (k) + ".json");
}

juce::File GhostFiles::ghost() const
{
    return root.getChildFile ("songs/" + takeName() + ".ghost.json");
}

juce::File GhostFiles::take() const
{
    return root.getChildFile ("songs/" + takeName() + ".json");
}

juce::File GhostFiles::songFile() const
{
    return root.getChildFile ("songs/" + song + ".json");
}

bool GhostFiles::preparedVersionsExist() const
{
    // The empty name is ruled out first, since it would otherwise look for files such as
    // songs/.s1.json. Only existence is tested; the contents are not read.
    return song.isNotEmpty() && version (1).existsAsFile() && version (2).existsAsFile() && version (3).existsAsFile();
}

juce::String GhostFiles::refusalLine (int stage) const
{
    return "[ghost-e2e] refused stage=" + juce::String (stage) + ": songs/" + song + ".s1.json .. .s3.json are not " +
           "all there, so this is not a prepared test root; the take is not merged into songs/" + song + ".json";
}

bool copyReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile())
        return false;
    // The temporary file lies in the target's folder, so the last step can be a move within it. On
    // the early return its destructor deletes it, and the target has not been touched by then.
    juce::TemporaryFile temp (target);
    // Comparing the sizes catches a copy that was cut short although the call reported success.
    if (! source.copyFileTo (temp.getFile()) || temp.getFile().getSize() != source.getSize())
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

void GhostDump::readRequest (const juce::File& requestJson)
{
    // The fields are reset before anything can return, so that values from an earlier request do
    // not survive into the next dump when the file has gone.
    reqType = "-";
    reqReason = false;
    reqHeldBack = 0;
    if (! requestJson.existsAsFile())
        return;
    juce::var parsed;
    readJsonFile (requestJson, maxToolFileBytes, parsed);
    // Whatever is not a JSON object, a void value included, ends here with the defaults in place.
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return;
    if (object->hasProperty ("type"))
        reqType = object->getProperty ("type").toString();
    // Only the member's presence counts: a null or empty reason also gives 1. Likewise "type"
    // keeps its "-" when the member is absent, and "held_back" counts only when it is an array.
    reqReason = object->hasProperty ("reason");
    if (auto* held = object->getProperty ("held_back").getArray())
        reqHeldBack = held->size();
}

juce::String GhostDump::text() const
{
    // Booleans are spelled 0 or 1 and integers plainly, so a field left at -1 appears as -1. An
    // empty flowNames becomes "-", while reqId is written as it is, even when empty.
    auto b = [] (bool v) { return juce::String ((int)v); };
    auto n = [] (int v) { return juce::String (v); };
    juce::String s;
    s << "stage=" << n (stage) << " baseTracks=" << n (baseTracks) << " lanes=" << n (lanes)
      << " actionCards=" << n (actionCards) << " toolPills=" << n (toolPills) << " ghostLanes=" << n (ghostLanes)
      << " streaming=" << b (streaming) << " pending=" << b (pending) << " rulerBeats=" << n (rulerBeats)
      << " deck=" << b (deck) << " deckMode=" << n (deckMode) << " deckH=" << n (deckH) << " audVis=" << b (audVis)
      << " acceptVis=" << b (acceptVis) << " acceptInDeck=" << b (acceptInDeck) << " cherryVis=" << b (cherryVis)
      << " rollVis=" << b (rollVis) << " rollTrack=" << n (rollTrack) << " rollAdd=" << n (rollAdd)
      << " rollDel=" << n (rollDel) << " earsHas=" << b (earsHas) << " earsStale=" << b (earsStale)
      << " earsLufs=" << juce::String (earsLufs, 1) << " earsClip=" << n (earsClip) << " agentMode=" << b (agentMode)
      << " flowCards=" << n (flowCards) << " flowLive=" << n (flowLive) << " flowFrozen=" << n (flowFrozen)
      << " flowAdds=" << n (flowAdds) << " flowDrops=" << n (flowDrops)
      << " flowNames=" << (flowNames.isEmpty() ? juce::String ("-") : flowNames.joinIntoString ("|"))
      << " railFx=" << n (railFx) << " railFxLive=" << n (railFxLive) << " railMaster=" << n (railMaster)
      << " railMasterLive=" << n (railMasterLive) << " railsVis=" << b (railsVis) << " hunkDrops=" << n (hunkDrops)
      << " bassNotes=" << n (bassNotes) << " leadNotes=" << n (leadNotes) << " rollRO=" << b (rollRO)
      << " deckArmed=" << b (deckArmed) << " reqId=" << reqId << " inFlight=" << b (inFlight) << " reqType=" << reqType
      << " reqReason=" << b (reqReason) << " reqHeldBack=" << n (reqHeldBack);
    // Lanes are numbered by their place in laneItems. A lane "bass" with 6 added, 0 removed and
    // height 48 gives " lane0=bass:+6/-0:h48"; one without track or diff gives " lane1=?:-:h48".
    for (size_t i = 0; i < laneItems.size(); ++i)
    {
        const auto& lane = laneItems[i];
        s << " lane" << n ((int)i) << "=" << (lane.track.isNotEmpty() ? lane.track : juce::String ("?")) << ":";
        if (lane.hasDiff)
            s << "+" << n (lane.added) << "/-" << n (lane.removed);
        else
            s << "-";
        s << ":h" << n (lane.height);
    }
    return s;
}

juce::String cardsLine (int stage, const std::vector<CardSummary>& cards)
{
    // Cards are written in the order given, without sorting, so the caller must supply them in key
    // order. A folded card "bass" with 6 adds and 24 notes gives " card0=bass:1:6:24".
    juce::String s = "[cards] stage=" + juce::String (stage) + " n=" + juce::String ((int)cards.size());
    for (size_t i = 0; i < cards.size(); ++i)
        s << " card" << juce::String ((int)i) << "=" << cards[i].key << ":" << juce::String ((int)cards[i].folded)
          << ":" << juce::String (cards[i].adds) << ":" << juce::String (cards[i].notes);
    return s;
}

} // namespace vexadaw::selftest
