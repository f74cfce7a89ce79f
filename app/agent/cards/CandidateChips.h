#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexadaw
{

/** The agent's "which one?" question in the chat: one chip per track it
    found, with its score. The user answers once; after the first pick every
    chip greys out and further clicks do nothing. Message thread only. */
class CandidateChips : public juce::Component
{
public:
    struct Option
    {
        juce::String track, why;
        double score = 0.0;
        juce::Rectangle<float> hit;
    };

    juce::String query;
    std::vector<Option> options;
    bool picked = false;
    std::function<void (const juce::String& track)> onPick;

    /** The prompt a pick sends. */
    static juce::String pickPrompt (const juce::String& track);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void layoutChips();
    int hovered = -1;
};

/** Reads agent/ipc/candidates.json once per change of its modification
    time. A file of the current song with options becomes a chip row (and is
    deleted); a file of another song, or without options, stays on disk. */
class CandidatePoller
{
public:
    /** The row to add to the chat, or null. */
    std::unique_ptr<CandidateChips> poll (const juce::File& file, const juce::String& currentSong);

private:
    juce::int64 lastHandledMs = 0;
};

} // namespace vexadaw
