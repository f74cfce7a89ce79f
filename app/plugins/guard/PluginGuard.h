#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vexadaw::engine
{
class Engine;
}

namespace vexadaw
{

/** The plug-in crash guard.

    Just before a plug-in of another maker is instantiated, a flight record
    naming it is written; it is deleted when the instantiation returns. A
    record still present at the next start means the previous run died inside
    that plug-in: start-up moves the name into the quarantine list, and every
    place that instantiates plug-ins refuses listed names until the user
    removes them. vexadaw and k4 share both files.

    Files live in the "vexadaw" folder of the user's application-data folder
    (~/.config/vexadaw on Linux). All functions run on the message thread (k4's
    main thread). The user's quarantine list is never silently emptied: a file
    that does not hold a JSON array is moved aside to "<name>.bad" (or
    "<name>.bad2" and so on, never over an earlier one) with a line on
    standard error before a new list is written. */

/** The flight file path; creates the guard folder. */
juce::File flightFile();

/** The quarantine file path; creates the guard folder. */
juce::File quarantineFile();

/** Writes the flight file anew: {"plugin", "phase", "t"} with the local time. */
void beginPluginFlight (const juce::String& plugin, const juce::String& phase);

/** Deletes the flight file. */
void endPluginFlight();

/** "name (phase)" while a flight record with a name exists, else empty. */
juce::String currentPluginFlight();

/** The quarantine list as a JSON array; empty when the file is missing or
    holds no array. */
juce::var readQuarantine();

/** True when the name equals (case-sensitive) one of the quarantined names. */
bool isQuarantined (const juce::String& pluginName);

/** Moves the name of a left-over flight record into the quarantine list and
    deletes the record. Returns that name, or empty when there was no record
    or it named nothing. An unreadable record is kept aside as
    "plugin_flight.json.bad" and reported. */
juce::String promoteFlightToQuarantine();

/** The program whose start-up wording the guard uses. */
enum class GuardProgram
{
    vexadaw,
    k4
};

/** The start-up line for a plug-in that the previous run died in, with its
    line end:
    vexadaw: "[guard] last session died inside plugin '<name>' - quarantined
    (retry: delete <quarantine file>)"; k4 the same with an em dash in place
    of the hyphen. */
juce::String lastSessionCrashLine (GuardProgram, const juce::String& pluginName);

/** Start-up, once, before the engine exists: promoteFlightToQuarantine, and
    when that names a plug-in, writes the program's line to standard error.
    Returns the line written, or empty when there was none. */
juce::String promoteFlightAtStartup (GuardProgram);

/** Writes the list to the quarantine file (temporary file, then moved into
    place). Used by the promotion and by the effect rack's retry. */
bool writeQuarantine (const juce::Array<juce::var>& names);

/** The local time as "YYYY-MM-DDThh:mm:ss.mmm+hh:mm". */
juce::String flightTimestamp (juce::Time time);

/** Rebuilds the known-plug-in list from "app/plugins_cache.xml" under the
    project root when that file parses as XML; otherwise leaves it unchanged.
    Returns true when the list was replaced. */
bool loadPluginCache (juce::KnownPluginList& list);

/** The same for the engine's known-plug-in list. */
bool loadPluginCache (engine::Engine&);

/** Makes the engine consult the crash guard whenever it instantiates a hosted
    plug-in (also when an edit is loaded or copied): a quarantined name is
    refused, and the flight record names the plug-in while it is
    instantiated. A flight record that a caller already opened (the edit
    builder's) is left to that caller. Message thread. */
void installCrashGuard (engine::Engine&);

} // namespace vexadaw
