/*
 * Packs a drop's file, lane and beat into one Finished record, which the background job then
 * completes with the notes, the error and the outcome.
 */
#include "MidiImports.h"

#include "MediaDrops.h"

namespace vexadaw::tools
{

void MidiImportQueue::start (const juce::File& file, const juce::String& laneName, double beat, int lane)
{
    Finished read;
    read.file = file;
    read.laneName = laneName;
    read.lane = lane;
    read.beat = beat;
    reads.start (file, std::move (read),
                 [] (Finished& r, const BackgroundJobQueue::ShouldStop& shouldStop)
                 { r.ok = readMidiNotes (r.file, r.beat, r.notes, &r.error, shouldStop); });
}

} // namespace vexadaw::tools
