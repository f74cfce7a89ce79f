#pragma once

#include "agent/tools/AudioCopies.h"
#include "agent/tools/ConnectorBay.h"
#include "agent/tools/DecodeQueue.h"
#include "agent/tools/MidiImports.h"
#include "agent/tools/ToolProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vexadaw
{

class MainComponent;

/** What the main component keeps for its outside tools and dropped files:
    the bay, the connector job, the two song analyses, the decode queue,
    the MIDI reads, the audio looks and copies and their clock, and the open
    file chooser. Message thread only; going away kills every tool and
    decode that still runs and stops the MIDI reads and the copies. */
class ToolDesk
{
public:
    explicit ToolDesk (MainComponent& o)
        : dropClock (o)
    {
    }

    ConnectorBay bay;
    tools::ConnectorJob connector;
    /** Stops the running connector job; shown beside its badge while it runs. */
    juce::TextButton cancelConnector{ "CANCEL" };

    tools::ToolProcess chordVote;
    tools::ToolProcess energy;
    int chordGeneration = 0, energyGeneration = 0;
    /** The song's background analyses asked for and not started yet: they
        run one at a time while their panels are shown (stepSongAnalyses),
        the chord vote and the energy curve for the song named (empty: the
        current one). */
    bool chordsWanted = false, hearWanted = false, energyWanted = false;
    juce::String chordsSong, energySong;
    /** The running energy curve's own link to the hearing strip's render
        (empty when it renders the song itself); removed when it ends. */
    juce::File energyRender;
    /** The chords the vote found and the song file they belong to: the
        ruler is refilled from the song on every lane rebuild. */
    std::vector<std::pair<double, juce::String>> votedChords;
    juce::File votedFor;

    tools::DecodeQueue decodes;
    tools::MidiImportQueue midiImports;
    tools::AudioCopyQueue audioCopies;

    /** Runs the poll of the decode queue, the MIDI reads and the audio
        copies every 150 ms while one of them has work pending. */
    struct DropClock : juce::Timer
    {
        explicit DropClock (MainComponent& o)
            : owner (o)
        {
        }
        void timerCallback() override;
        MainComponent& owner;
    };
    DropClock dropClock;

    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace vexadaw
