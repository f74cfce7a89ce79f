#pragma once

#include "VoiceActivity.h"
#include "agent/link/ChildProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vexadaw
{

/** How long a voice worker waits: for the ear's answer to a final and to a
    partial slice, and for the fallback tool's output and exit. */
struct VoiceWaits
{
    int finalMs = 30000, partialMs = 6000, toolMs = 20000;
};

/** The mic button of voice mode: the user clicks and talks, a recorder
    process writes the microphone into a raw take (VoiceActivity has the
    format), the 24 Hz timer finds speech in it and cuts slices, and a local
    dictation server (the "ear", tools/voice_dictate.py --serve) turns each
    slice into text. The words land in the prompt box through the main
    component's word ledger; sending stays the user's.

    The ear and the button meet through files in the IPC folder: a slice
    voice_utt_<generation>.raw, the request voice_req.json (only ever replaced
    by renaming a complete voice_req.json.tmp) and the answer voice_res.json
    {"gen", "text" | "error"}. One worker thread per slice waits for its
    answer (30 s for a final slice, 6 s for a partial one); a final slice
    that gets none runs the tool once by itself ("--raw", at most 20 s, then
    killed). Results come back to the message thread and are dropped when a
    cancel (or a recorder failure) advanced the epoch since they were asked.

    Every outside program starts from an argument list: the recorder writes
    into the take, the ear appends to voice_ear.log. VEXADAW_VOICE_FAKEREC
    (any value) starts no recorder: a test writes the take itself.

    The destructor advances the epoch, tells every worker to stop, waits for
    them, and kills the recorder and the ear: nothing outlives the button.

    Message thread only, except where a member says otherwise. */
class VoiceMicButton : public juce::Button, public juce::Timer, private VoiceActivity::Actions
{
public:
    VoiceMicButton();
    ~VoiceMicButton() override;

    /** A partial transcript that is newer than anything shown. */
    std::function<void (const juce::String& text)> onPartial;
    /** A final slice with this generation is about to be cut. */
    std::function<void (int generation)> onFinalSent;
    /** The final transcript of that generation; empty text when none came. */
    std::function<void (int generation, const juce::String& text)> onFinal;
    /** Every message of voice mode; each begins "[voice] ". */
    std::function<void (const juce::String& line)> onLog;
    /** The state, the in-flight count or the activity changed. */
    std::function<void()> onStateChange;

    /** The project root; the IPC folder becomes VEXADAW_IPC when it is set,
        else agent/ipc under the root. */
    void setRoot (const juce::File& root);
    /** Starts the ear early at start-up when voice mode was used before
        (VEXADAW_STT_PREWARM "1" always, "0" never; never with
        VEXADAW_SANDBOX). */
    void prewarmEar();

    void setVoiceMode (bool on);
    /** Cancels: every transcript on its way is dropped, voice mode ends. */
    void stopCapture (bool announce);
    /** Starts the ear; true only when it started it just now. */
    bool startEar();
    bool startRecorder();
    void stopRecorder();
    void sendSlice (juce::int64 from, juce::int64 to, bool isFinal);
    /** Copies [from, to) of the take into voice_utt_<generation>.raw; the
        slice's full path, or empty when a file did not open. */
    juce::String sliceTake (juce::int64 from, juce::int64 to, int generation);
    /** No request waiting, or the last one is more than 2.5 s old. */
    bool readyForSlice() override;

    void timerCallback() override;

    bool isActive() const noexcept { return active; }
    /** 0 off, 1 listening, 2 speaking. */
    int getSpeechState() const noexcept { return voice.state; }
    int getInFlight() const noexcept { return inFlight; }
    /** What the button shows: the speech state while on; off: 3 while
        transcripts are in flight, else 0. */
    int displayState() const noexcept { return active ? voice.state : (inFlight > 0 ? 3 : 0); }
    float getLevel() const noexcept { return voice.displayLevel; }
    const juce::String& getRecorderName() const noexcept { return recorderLabel; }
    juce::File getIpcFolder() const { return ipcFolder; }
    juce::File getTakeFile() const { return takeFile; }
    int getGeneration() const noexcept { return generation.load(); }
    int getEpoch() const noexcept { return epoch.load(); }
    bool isEarRunning() { return ear.isRunning(); }
    int recorderPid() const noexcept { return recorder.getPid(); }

    /** A recorder of our own choosing (an argument list whose standard output
        becomes the take) instead of parec, arecord or ffmpeg; for tests. */
    void setRecorderCommand (const juce::StringArray& args) { recorderOverride = args; }

    /** The PulseAudio capture source to record from, or empty. */
    static juce::String pulseDefaultSource();
    /** The interpreter of the voice tools: .venv/bin/python under the root,
        else the program's interpreter rule. */
    static juce::String voicePython (const juce::File& root);

    /** What a worker hands back to the message thread. */
    struct SliceResult
    {
        int generation = 0, epoch = 0;
        bool isFinal = false, found = false;
        juce::String text, error;
    };
    using Waits = VoiceWaits;
    /** The worker's body: waits for the answer of one slice (any thread);
        returns early, without running the tool, once `quit` is set. */
    static SliceResult awaitTranscript (int generation, int epoch, bool isFinal, const juce::File& slice,
                                        const juce::File& root, const juce::File& ipc, const std::atomic<bool>& quit,
                                        Waits waits = {});
    void onSliceResult (const SliceResult& result);

    /** Waits up to timeoutMs for every worker to end (tests). */
    bool waitForWorkers (int timeoutMs);

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    // VoiceActivity::Actions
    bool recycleRecorder() override;
    bool restartRecorder() override;
    void endVoiceMode (const juce::String& line) override;
    void log (const juce::String& line) override;
    void stateChanged() override;
    juce::String recorderName() override { return recorderLabel; }

    void joinFinishedWorkers();
    static bool fakeRecorder();

    bool active = false;
    VoiceActivity voice;
    int inFlight = 0;
    ChildProcess recorder, ear;
    juce::File rootFolder, ipcFolder, takeFile;
    juce::uint32 lastSendTime = 0;
    int newestFinalGeneration = 0;
    int lastSentGeneration = -1;
    juce::String recorderLabel;
    juce::StringArray recorderOverride;
    std::atomic<int> generation{ 0 }, epoch{ 0 };

    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;
    std::shared_ptr<std::atomic<bool>> quitWorkers = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceMicButton)
};

} // namespace vexadaw
