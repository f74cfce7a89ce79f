// The rig and ghost scenes of the snapshot run: chains of delayed steps on
// the message thread that drive the program through WindowUnderTest.
#include "selftest/RigScenes.h"

#include "arrange/JamPlayer.h"
#include "selftest/WindowRigs.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vexadaw
{
namespace
{
using selftest::Hook;
using selftest::WindowUnderTest;

bool present (const char* name)
{
    return std::getenv (name) != nullptr;
}

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

/** Runs `step` on the current component after `ms`; quits when the component is gone. */
void after (const RigSceneHost& host, int ms, std::function<void (WindowUnderTest&)> step)
{
    // The lambda holds copies of host and step, because the caller's references may be gone when
    // the timer fires.
    juce::Timer::callAfterDelay (ms,
                                 [host, step]
                                 {
                                     // The component is asked for when the delay is over, not when
                                     // the step is scheduled, so a step never works on a pointer
                                     // from before the wait.
                                     if (auto* w = host.component())
                                         step (*w);
                                     else
                                         host.quit();
                                 });
}

void quitAfter (const RigSceneHost& host, int ms)
{
    juce::Timer::callAfterDelay (ms, [host] { host.quit(); });
}

//==============================================================================
struct JamLiveRun
{
    int step = 0, phase = 0;
    bool stopped = false;
};

// Each run of the lambda does one step and schedules the next from inside itself, so steps never
// overlap; the shared run carries the counters from one to the next.
void jamLiveStep (const RigSceneHost& host, std::shared_ptr<JamLiveRun> run)
{
    after (host, 400,
           [host, run] (WindowUnderTest& w)
           {
               auto* player = w.jamPlayer();
               ++run->step;
               if (player != nullptr && player->started.load())
               {
                   // Audio is pulled here by hand, once the player reports that it has started:
                   // ten blocks of 4410 frames make 44100 frames per 400 ms step.
                   juce::AudioBuffer<float> block (2, 4410);
                   for (int i = 0; i < 10; ++i)
                   {
                       block.clear();
                       juce::AudioSourceChannelInfo info (&block, 0, 4410);
                       player->getNextAudioBlock (info);
                   }
               }
               if (run->step == 2)
                   say ("[jamlive] warming " + selftest::rigJamState (w));
               const int phrases = w.jamRun().phrases;
               // The else-if chain allows one transition per step: with phrases already at 4 in
               // phase 0, this step flips the vibe and a later one stops the jam.
               if (run->phase == 0 && phrases >= 2)
               {
                   run->phase = 1;
                   auto& vibe = w.jamControls().vibe;
                   // The synchronous notification runs the box's change handlers before the state
                   // line and the shot below. Without a breakdown item the choice stays as it is
                   // and the phase still moves on.
                   for (int i = 0; i < vibe.getNumItems(); ++i)
                       if (vibe.getItemText (i) == "breakdown")
                           vibe.setSelectedItemIndex (i, juce::sendNotificationSync);
                   say ("[jamlive] flip " + selftest::rigJamState (w));
                   host.capture ("live", "jamlive_live.png");
               }
               else if (run->phase == 1 && ! run->stopped && phrases >= 4)
               {
                   run->stopped = true;
                   w.toggleJam();
                   say ("[jamlive] stop " + selftest::rigJamState (w));
               }
               else if (run->stopped && ! w.jamRun().running)
               {
                   say ("[jamlive] done " + selftest::rigJamState (w));
                   host.capture ("live", "jamlive_done.png");
                   quitAfter (host, 200);
                   return;
               }
               // Step 301 is the first to fail this test, so a jam that never finishes is given up
               // after about 301 times 400 ms, or 120 s.
               if (run->step <= 300)
                   jamLiveStep (host, run);
               else
               {
                   say ("[jamlive] TIMEOUT " + selftest::rigJamState (w));
                   host.quit();
               }
           });
}

struct VoiceRun
{
    int polls = 0;
    selftest::RigState rigs;
};

void voicePoll (const RigSceneHost& host, std::shared_ptr<VoiceRun> run)
{
    after (host, 50,
           [host, run] (WindowUnderTest& w)
           {
               // A result of 2 means done and skips the count. Unfinished polls 1 to 1400 go on
               // and the 1401st falls through, so after about 70 s the shot and the dump are made
               // anyway.
               if (selftest::rigVoiceFeed (w, run->rigs) != 2 && ++run->polls <= 1400)
               {
                   voicePoll (host, run);
                   return;
               }
               host.capture ("arrange", "voice.png");
               say ("[voice] " + selftest::rigVoiceDump (w, run->rigs));
               quitAfter (host, 200);
           });
}

// Unlike the steps above, the first stage runs at once, inside the caller. The quit comes one
// interval after the last stage, when index reaches the size: six stages at 200 ms quit about 1200
// ms after the first.
void ghostStep (const RigSceneHost& host, std::shared_ptr<std::vector<int>> stages, size_t index, int interval)
{
    if (index >= stages->size())
    {
        host.quit();
        return;
    }
    auto* w = host.component();
    if (w == nullptr)
    {
        host.quit();
        return;
    }
    const int stage = (*stages)[index];
    selftest::ghostE2eStage (*w, stage);
    host.capture (stage == 4 ? "roll" : "arrange", "ghost_stage" + juce::String (stage) + ".png");
    juce::Timer::callAfterDelay (interval,
                                 [host, stages, index, interval] { ghostStep (host, stages, index + 1, interval); });
}
} // namespace

bool runRigScene (const RigSceneHost& host, const selftest::HookChoice& choice)
{
    // This pointer serves only the part that runs before this function returns; the delayed steps
    // look up their own. Without a component nothing is scheduled, not even the quit.
    auto* w = host.component();
    if (w == nullptr)
        return false;

    switch (choice.hook)
    {
        case Hook::jamStrip:
            w->showSnapView ("live");
            selftest::rigJamStrip (*w);
            host.capture ("live", "jamstrip.png");
            say ("[jamstrip] " + selftest::rigJamView (*w));
            quitAfter (host, 200);
            return true;

        case Hook::jamLive:
        {
            w->showSnapView ("live");
            w->jamControls().genre.setText ("house", juce::dontSendNotification);
            selftest::rigOfflineJamPlayer (*w);
            w->toggleJam();
            say ("[jamlive] begin " + selftest::rigJamState (*w));
            jamLiveStep (host, std::make_shared<JamLiveRun>());
            return true;
        }

        case Hook::playBench:
        {
            selftest::rigPlaybench (*w, true);
            if (present ("VEXADAW_PLAYBENCH_GHOST"))
                after (host, 900, [] (WindowUnderTest& c) { selftest::ghostE2eStage (c, 1); });
            // The number is clamped to 5..120 when the hook is chosen, so the wait is 5000 to
            // 120000 ms and the ghost stage at 900 ms is due well before it ends.
            after (host, choice.number * 1000,
                   [host] (WindowUnderTest& c)
                   {
                       if (selftest::rigTransportPlaying (c))
                           c.togglePlay();
                       quitAfter (host, 400);
                   });
            return true;
        }

        case Hook::punchPlay:
            selftest::rigPunchPlay (*w);
            quitAfter (host, 200);
            return true;

        case Hook::recAudio:
            selftest::rigStartRecording (*w);
            after (host, 1400,
                   [host] (WindowUnderTest& c)
                   {
                       selftest::rigRecAudio (c);
                       quitAfter (host, 400);
                   });
            return true;

        case Hook::link:
        {
            // Twelve steps 800 ms apart from the hook's start, quit at 10 s after it.
            const auto value = choice.value;
            // One state for all twelve steps; the lambdas share its ownership, so it lives until
            // the last of them is gone.
            auto rigs = std::make_shared<selftest::RigState>();
            // A delay of 0 for k = 0 still goes through the timer and runs after this call. The
            // last step is due at 8800 ms, 1200 ms before the quit.
            for (int k = 0; k < 12; ++k)
                after (host, 800 * k, [value, rigs] (WindowUnderTest& c) { selftest::rigLink (c, *rigs, value); });
            quitAfter (host, 10000);
            return true;
        }

        case Hook::clock:
        {
            // Copied, because choice is only a reference and the step that needs the name runs
            // 1500 ms later.
            const auto name = choice.value;
            selftest::rigClockRescan (*w);
            after (host, 1500,
                   [host, name] (WindowUnderTest& c)
                   {
                       selftest::rigClock (c, name);
                       after (host, 800,
                              [host] (WindowUnderTest& c2)
                              {
                                  if (selftest::rigStartTransport (c2))
                                      say ("[clock] transport rolling");
                                  quitAfter (host, 3500);
                              });
                   });
            return true;
        }

        case Hook::chronicle:
            selftest::rigChronicle (*w, choice.value);
            host.capture ("agent", "chronicle_replay.png");
            quitAfter (host, 250);
            return true;

        case Hook::blind:
            selftest::rigBlindVariants (*w, 1);
            after (host, 900,
                   [host] (WindowUnderTest& c)
                   {
                       // Each shot is taken before the next rigBlindVariants call, so it shows the
                       // state that the previous call and the wait after it have led to.
                       host.capture ("agent", "blind_card.png");
                       selftest::rigBlindVariants (c, 2);
                       after (host, 700,
                              [host] (WindowUnderTest& c2)
                              {
                                  host.capture ("agent", "blind_picked.png");
                                  selftest::rigBlindVariants (c2, 3);
                                  quitAfter (host, 250);
                              });
                   });
            return true;

        case Hook::voice:
            w->voiceButton().triggerClick();
            // voicePoll waits 50 ms before its own first poll, so 350 ms here puts that poll 400
            // ms after the click request. triggerClick only posts the click, which is handled
            // after this function returns.
            after (host, 400 - 50, [host] (WindowUnderTest&) { voicePoll (host, std::make_shared<VoiceRun>()); });
            return true;

        case Hook::ghost:
        {
            // Only the exact text reject picks the first list; any other value, an empty one too,
            // plays the second.
            auto stages =
                std::make_shared<std::vector<int>> (choice.value == "reject" ? std::vector<int>{ 1, 7, 8, 9, 7, 11, 10 }
                                                                             : std::vector<int>{ 1, 2, 3, 4, 6, 5 });
            const char* interval = std::getenv ("VEXADAW_SNAP_STAGE_MS");
            ghostStep (host, stages, 0,
                       selftest::stageIntervalMs (interval != nullptr
                                                      ? std::optional<juce::String> (juce::CharPointer_UTF8 (interval))
                                                      : std::nullopt));
            return true;
        }

        // With no default label, a compiler that checks enum switches can point out a new Hook
        // value without a case.
        case Hook::hotplugHold:
        case Hook::handsTest:
        case Hook::keyTest:
        case Hook::census:
        case Hook::errors:
        case Hook::dropVeil:
        case Hook::focusRing:
        case Hook::bay:
        case Hook::ghostResize:
        case Hook::perfPaint:
        case Hook::suite:
            break;
    }
    return false;
}

} // namespace vexadaw
