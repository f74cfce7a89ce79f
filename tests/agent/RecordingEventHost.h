#pragma once

#include "agent/link/AgentEventPoller.h"

namespace vexadaw::testing
{

/** The window's side of the agent's events in tests: records what reaches
    it (a take event's kind in takeKinds and "kind:file" in takes, the text
    and chips of a message) and answers with `genre`, `colours` and
    `expectRejections`. */
struct RecordingEventHost : AgentEventPoller::Host
{
    juce::String genre;
    juce::StringPairArray colours;
    bool expectRejections = true;
    juce::StringArray messages, streams, genres, loops, takes, takeKinds, rejections;
    int errors = 0, analyses = 0;

    juce::String currentGenre() override { return genre; }
    juce::String trackColour (const juce::String& track) override { return colours[track]; }
    void addMessage (AgentMessageKind, const juce::String& text, const juce::StringArray& chips) override
    {
        messages.add (text + "|" + chips.joinIntoString (","));
    }
    void appendStream (const juce::String& text, bool thinking) override
    {
        streams.add ((thinking ? "thinking:" : "") + text);
    }
    void agentGenre (const juce::String& g) override { genres.add (g); }
    void agentError (const juce::var&) override { ++errors; }
    void analysisArrived (const juce::var&) override { ++analyses; }
    void loopsArrived (const juce::StringArray& items) override { loops.addArray (items); }
    void takeEvent (const juce::String& kind, const juce::var& event) override
    {
        takeKinds.add (kind);
        takes.add (kind + ":" + event.getProperty ("ghost", event.getProperty ("proposal", "")).toString());
    }
    bool rejectionExpected (const juce::var& event) override
    {
        rejections.add (event.getProperty ("reason", "").toString());
        return expectRejections;
    }
};

} // namespace vexadaw::testing
