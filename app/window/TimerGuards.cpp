/*
 * Turns polled state and the output of finished jobs into decisions and report texts.
 * ShownOnlyTimers and StallGuard carry state from one call to the next, while checkSongFileSync
 * keeps its memory in the caller's stamp and warned. healAudioOutput takes its order of attempts
 * from healCandidates and opens the device itself. The export and connector functions reduce a
 * process's exit code and output to a short reason, with exportOutcome using lastOutputLine for
 * its tail.
 */
#include "TimerGuards.h"

namespace vexadaw
{

void ShownOnlyTimers::add (juce::Component& panel, juce::Timer& timer)
{
    entries.push_back ({ &panel, &timer, 0 });
}

void ShownOnlyTimers::update()
{
    const auto shown = [this] (const juce::Component& panel)
    {
        // The walk ends below the owner, so hiding the owner itself parks nothing.
        for (auto* c = &panel; c != nullptr && c != &owner; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    };
    for (auto& e : entries)
    {
        const bool visible = shown (*e.panel);
        // A hidden timer that is not running is skipped: this keeps an interval parked on an
        // earlier pass, and leaves 0 for a timer its panel stopped.
        if (! visible && e.timer->isTimerRunning())
        {
            e.parkedIntervalMs = e.timer->getTimerInterval();
            e.timer->stopTimer();
        }
        else if (visible && e.parkedIntervalMs > 0)
        {
            // If the panel restarted its timer meanwhile, its new interval stands and the parked
            // one is dropped.
            if (! e.timer->isTimerRunning())
                e.timer->startTimer (e.parkedIntervalMs);
            e.parkedIntervalMs = 0;
        }
    }
}

bool StallGuard::sample (bool playing, double positionSeconds)
{
    // lastSeconds is the position of the last sample that moved or was not playing. After one at
    // 12.0 s, eight more playing samples at 12.0 raise checks to 8 and return true; the ninth
    // returns false because reported is set.
    if (playing && std::abs (positionSeconds - lastSeconds) < 1e-9)
    {
        ++checks;
        if (checks >= 8 && ! reported)
        {
            reported = true;
            return true;
        }
        return false;
    }
    checks = 0;
    reported = false;
    lastSeconds = positionSeconds;
    return false;
}

juce::String StallGuard::chatLine (const juce::String& flight)
{
    return "[guard] transport STALLED while playing" +
           (flight.isNotEmpty() ? " - open plugin flight: " + flight : juce::String (" - no plugin flight open"));
}

juce::String StallGuard::errorLine (const juce::String& flight)
{
    return "[guard] transport stalled; flight=" + (flight.isNotEmpty() ? flight : juce::String ("(none)"));
}

SyncAction checkSongFileSync (juce::int64 fileTimeMs, bool fileExists, juce::int64& stamp, bool& warned,
                              bool editsPending, bool busy)
{
    if (! fileExists)
        return SyncAction::none;
    if (stamp == 0)
    {
        stamp = fileTimeMs;
        return SyncAction::none;
    }
    if (fileTimeMs == stamp)
        return SyncAction::none;

    // Tested before busy, so pending edits warn even in a busy window. The stamp stays old, so the
    // change is still found once the edits are gone.
    if (editsPending)
    {
        if (warned)
            return SyncAction::none;
        warned = true;
        return SyncAction::warn;
    }
    // Neither stamp nor warned is touched, so the next check meets the same difference again.
    if (busy)
        return SyncAction::wait;

    stamp = fileTimeMs;
    warned = false;
    return SyncAction::adopt;
}

juce::StringArray healCandidates (const juce::String& lastGood, const juce::StringArray& outputs)
{
    juce::StringArray order;
    if (lastGood.isNotEmpty())
        order.add (lastGood);
    for (const auto& name : outputs)
        if (name.containsIgnoreCase ("pipewire"))
            order.addIfNotAlreadyThere (name);
    for (const auto& name : outputs)
        if (name.containsIgnoreCase ("default"))
            order.addIfNotAlreadyThere (name);
    for (const auto& name : outputs)
        order.addIfNotAlreadyThere (name);

    // lastGood was added unchecked and may name an output that is gone; this pass drops such a
    // name and keeps the order.
    juce::StringArray listed;
    for (const auto& name : order)
        if (outputs.contains (name))
            listed.add (name);
    return listed;
}

juce::String healAudioOutput (juce::AudioDeviceManager& manager, const juce::String& lastGood)
{
    if (auto* device = manager.getCurrentAudioDevice();
        device != nullptr && device->isOpen() && manager.getAudioDeviceSetup().outputDeviceName.isNotEmpty())
        return {};

    auto* type = manager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return {};

    type->scanForDevices();
    const auto outputs = type->getDeviceNames (false);

    for (const auto& name : healCandidates (lastGood, outputs))
    {
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = name;
        setup.useDefaultOutputChannels = true;
        const auto error = manager.setAudioDeviceSetup (setup, true);
        if (error.isEmpty() && manager.getCurrentAudioDevice() != nullptr)
            return name;
    }
    return {};
}

juce::String lastOutputLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output.trim());
    for (int i = lines.size(); --i >= 0;)
        if (auto line = lines[i].trim(); line.isNotEmpty())
            return line.substring (0, 140);
    return {};
}

// Exit code 0 alone is not enough, since a file left by an earlier export would pass as this one's
// result. With a start at 10,700 ms the limit is 8,700, so a file stamped 10,000 counts as fresh.
ExportResult exportOutcome (int exitCode, const juce::File& output, juce::Time startedAt, const juce::String& text)
{
    // A file system keeps whole seconds on some volumes: allow for the truncation.
    const bool fresh = output.existsAsFile() && output.getSize() > 0 &&
                       output.getLastModificationTime().toMilliseconds() >= startedAt.toMilliseconds() - 2000;

    if (exitCode == 0 && fresh)
        return { true, "[ui] export done -> songs/" + output.getFileName() };

    juce::String why = exitCode != 0 ? "exit code " + juce::String (exitCode) : juce::String ("no new output file");
    auto last = lastOutputLine (text);
    return { false, "export failed (" + why + ")" + (last.isNotEmpty() ? ": " + last : juce::String()) };
}

juce::String connectorOutOfMemoryHint()
{
    return "process died mid-separation with no error text - almost always the system OOM killer (box under heavy "
           "load). Retry when the machine is quieter; the import auto-falls back to CPU on GPU pressure.";
}

juce::String connectorFailureText (const juce::String& output)
{
    static const char* const markers[] = { "error", "killed", "out of memory", "traceback", "no such file" };
    juce::StringArray found;
    // The break ends only the marker loop, so a line such as "Error: killed" is added once.
    for (const auto& line : juce::StringArray::fromLines (output))
        for (const char* marker : markers)
            if (line.containsIgnoreCase (marker))
            {
                found.add (line.trim().substring (0, 120));
                break;
            }

    if (! found.isEmpty())
        return found.joinIntoString (" | ");
    if (output.contains ("%|"))
        return connectorOutOfMemoryHint();
    return {};
}

} // namespace vexadaw
