#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace vexadaw::console
{
/** What one line of the serve protocol asks for. */
struct ServeLine
{
    enum class Kind
    {
        ignore,  ///< an empty line
        quit,    ///< exactly "quit": stop reading
        job,     ///< a render job; `request` holds the parsed object or array
        cancel,  ///< a cancel of the job whose id is `cancelId`
        badJson, ///< anything else: answered {"ok":0,"err":"bad json"}
    };

    Kind kind = Kind::ignore;
    juce::var request;
    juce::int64 cancelId = 0;
};

/** Classifies one input line (without its LF; a CR at its end is dropped).
    A line that is not UTF-8, holds a NUL byte, is nested deeper than the
    JSON reader allows or is longer than maxServeLineBytes is bad JSON. Any
    thread. */
ServeLine classifyServeLine (const std::string& line);

/** Longest request line that is parsed; longer lines are bad JSON and are
    dropped as they arrive, never held whole. A request holds an id and two
    paths; the limit leaves room for paths of a megabyte while a parsed line
    stays a few tens of megabytes at most. */
constexpr size_t maxServeLineBytes = 2u * 1024u * 1024u;

/** Most bytes of paths the queue of waiting jobs holds; a job beyond it is
    refused with {"ok":0,"err":"busy"} (and gets no id). */
constexpr size_t maxQueuedServeBytes = 16u * 1024u * 1024u;

/** A request value read as a signed 64-bit integer: integers exactly,
    other numbers and numeric text truncated toward zero and clamped to the
    64-bit range (an infinity to the nearer end, NaN to 0), booleans as 0 or
    1, anything else as 0. */
juce::int64 requestInteger (const juce::var&);

/** The reply to a job: {"ok":O,"id":I,"cancelled":C,"sha":"S"}; O is 1 for
    code 0, C is 1 for the cancelled code, S is empty unless the code is 0. */
std::string serveJobReply (int code, juce::int64 id, const juce::String& sha256Hex);

/** True for a request value that requestInteger() reads as a number: a
    number, a boolean, or text that begins with one (after white space and a
    sign). An id that is none of these is refused, never taken for 0. */
bool isNumericRequestValue (const juce::var&);

/** The refusal of a job whose id is not a number (the job does not run):
    {"ok":0,"id":<the id as given, JSON>,"cancelled":0,"err":"id is not an
    integer"}. */
std::string serveBadIdReply (const juce::var& id);

/** The reply to a cancel of an id that is not running. */
std::string serveNotActiveReply (juce::int64 id);

/** k4 serve: a render server on standard input and output (one standard
    engine for its whole life). Job lines {"song","out","id"} are rendered
    one at a time in arrival order and answered with one reply line each;
    {"cancel":id} stops the running job with that id; "quit" or the end of
    input stops reading, after which every queued job still runs. Replies
    are the only output lines that begin with "{"; every line is written
    whole. Returns 0. Main thread; adds one reader thread. */
int serveLoop();
} // namespace vexadaw::console
