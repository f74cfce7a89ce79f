/*
 * Plays scripted scenes on the main component for a snapshot run, printing tagged state lines and
 * asking the host for shots. runRigScene does the first step at once and leaves the rest to
 * one-shot timers. Fixed scenes nest or queue delayed steps, while the live jam, voice and ghost
 * scenes reschedule themselves with their progress in a shared pointer. Each delayed step asks the
 * host for the component again, because it may have gone in the meantime, and then quits if it
 * has.
 */
#include "SnapshotRigs.h"

#include "MainComponent.h"
#include "StartupOptions.h"

#include <cstdio>
#include <memory>

namespace vexadaw
{
namespace
{
using selftest::Hook;

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    // Flushed line by line, so that a reader on a pipe sees progress while the scene still runs.
    std::fflush (stdout);
}

/** Runs `step` on the current component after `ms`; quits when the component is gone. */
void after (const RigSceneHost& host, int ms, std::function<void (MainComponent&)> step)
{
    // The host is copied into the callback, because the caller's reference may be gone when the
    // timer fires.
    juce::Timer::callAfterDelay (ms,
                                 [host, step]
                                 {
                                     if (auto* mc = host.component())
                                         step (*mc);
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
    // `step` counts the 400 ms polls. `phase` is 0 until the vibe has been flipped and 1
    // afterwards; `stopped` is set once the jam has been toggled off, so neither action happens
    // twice.
    int step = 0, phase = 0;
    bool stopped = false;
};

// One poll of the live jam. It moves on by the phrase count: from two phrases it flips the vibe,
// from four it stops the jam, and once the jam no longer runs it takes the last shot and quits.
// One branch runs per poll, so flip and stop fall in different polls even if four phrases are
// there at once.
void jamLiveStep (const RigSceneHost& host, std::shared_ptr<JamLiveRun> run)
{
    after (host, 400,
           [host, run] (MainComponent& mc)
           {
               auto& live = mc.getLiveState();
               ++run->step;
               if (live.player != nullptr && live.player->started.load())
               {
                   // The scene pulls the player's audio itself: ten blocks of 4410 samples are
                   // 44100 per poll, one second of sound at 44.1 kHz.
                   juce::AudioBuffer<float> block (2, 4410);
                   for (int i = 0; i < 10; ++i)
                   {
                       block.clear();
                       juce::AudioSourceChannelInfo info (&block, 0, 4410);
                       live.player->getNextAudioBlock (info);
                   }
               }
               if (run->step == 2)
                   say ("[jamlive] warming " + mc.rigJamState());
               const int phrases = (int)live.phrases.size();
               if (run->phase == 0 && phrases >= 2)
               {
                   run->phase = 1;
                   // Found by its text, so the order of the items does not matter. The synchronous
                   // notification means the change has been handled before the state line is
                   // printed.
                   for (int i = 0; i < live.jamVibe.getNumItems(); ++i)
                       if (live.jamVibe.getItemText (i) == "breakdown")
                           live.jamVibe.setSelectedItemIndex (i, juce::sendNotificationSync);
                   say ("[jamlive] flip " + mc.rigJamState());
                   host.capture ("live", "jamlive_live.png");
               }
               else if (run->phase == 1 && ! run->stopped && phrases >= 4)
               {
                   run->stopped = true;
                   mc.toggleJam();
                   say ("[jamlive] stop " + mc.rigJamState());
               }
               else if (run->stopped && ! live.running)
               {
                   say ("[jamlive] done " + mc.rigJamState());
                   host.capture ("live", "jamlive_done.png");
                   quitAfter (host, 200);
                   return;
               }
               // The way out for a jam that never gets through its phases: poll 301 prints TIMEOUT
               // and quits, about two minutes after the start.
               if (run->step <= 300)
                   jamLiveStep (host, run);
               else
               {
                   say ("[jamlive] TIMEOUT " + mc.rigJamState());
                   host.quit();
               }
           });
}

void voicePoll (const RigSceneHost& host, std::shared_ptr<int> polls)
{
    after (host, 50,
           [host, polls] (MainComponent& mc)
           {
               // Feeds until the result is 2 or the polls run out, at most 1401 feeds or some 70
               // s. The counter moves only after an unfinished feed, so the first call gets 0. The
               // shot and the dump follow in both cases.
               if (mc.rigVoiceFeed (*polls) != 2 && ++*polls <= 1400)
               {
                   voicePoll (host, polls);
                   return;
               }
               host.capture ("arrange", "voice.png");
               say ("[voice] " + mc.rigVoiceDump());
               quitAfter (host, 200);
           });
}

// Plays the stage at `index`, shoots it at once and schedules the next. The call past the last
// stage quits, so the last stage too is followed by one full interval.
void ghostStep (const RigSceneHost& host, std::shared_ptr<std::vector<int>> stages, size_t index, int interval)
{
    if (index >= stages->size())
    {
        host.quit();
        return;
    }
    auto* mc = host.component();
    if (mc == nullptr)
    {
        host.quit();
        return;
    }
    const int stage = (*stages)[index];
    mc->ghostE2eStage (stage);
    // Stage 4 is shot in the roll view, the others in the arrangement; the stage number names the
    // file, so a stage played twice uses the same file name twice.
    host.capture (stage == 4 ? "roll" : "arrange", "ghost_stage" + juce::String (stage) + ".png");
    juce::Timer::callAfterDelay (interval,
                                 [host, stages, index, interval] { ghostStep (host, stages, index + 1, interval); });
}
} // namespace

bool runRigScene (const RigSceneHost& host, const selftest::HookChoice& choice)
{
    auto* mc = host.component();
    if (mc == nullptr)
        return false;

    switch (choice.hook)
    {
        case Hook::jamStrip:
            mc->snapScene ("live");
            mc->rigJamStrip();
            host.capture ("live", "jamstrip.png");
            say ("[jamstrip] " + mc->rigJamView());
            quitAfter (host, 200);
            return true;

        case Hook::jamLive:
        {
            // The view, the genre and the offline player are all in place before toggleJam, and
            // the first poll comes 400 ms later.
            mc->snapScene ("live");
            mc->getLiveState().jamGenre.setText ("house", juce::dontSendNotification);
            mc->rigOfflineJamPlayer();
            mc->toggleJam();
            say ("[jamlive] begin " + mc->rigJamState());
            jamLiveStep (host, std::make_shared<JamLiveRun>());
            return true;
        }

        case Hook::playBench:
        {
            mc->rigPlaybench (true);
            if (environmentValue ("VEXADAW_PLAYBENCH_GHOST"))
                after (host, 900, [] (MainComponent& c) { c.ghostE2eStage (1); });
            // `number` is in seconds here: 5 gives 5000 ms of playing. The optional ghost stage
            // comes in at 900 ms, so a shorter bench ends close to it or before it.
            after (host, choice.number * 1000,
                   [host] (MainComponent& c)
                   {
                       if (c.rigTransportPlaying())
                           c.togglePlay();
                       quitAfter (host, 400);
                   });
            return true;
        }

        case Hook::punchPlay:
            mc->rigPunchPlay();
            quitAfter (host, 200);
            return true;

        case Hook::recAudio:
            mc->rigStartRecording();
            after (host, 1400,
                   [host] (MainComponent& c)
                   {
                       c.rigRecAudio();
                       quitAfter (host, 400);
                   });
            return true;

        case Hook::link:
        {
            // Twelve steps 800 ms apart from the hook's start, quit at 10 s after it.
            const auto value = choice.value;
            // All twelve are queued up front, at 0, 800, up to 8800 ms, which leaves 1200 ms
            // between the last step and the quit.
            for (int k = 0; k < 12; ++k)
                after (host, 800 * k, [value] (MainComponent& c) { c.rigLink (value); });
            quitAfter (host, 10000);
            return true;
        }

        case Hook::clock:
        {
            const auto name = choice.value;
            mc->rigClockRescan();
            // The rescan gets 1500 ms before the clock is chosen by name, and the transport starts
            // 800 ms after that. The quit is scheduled whether or not the transport started.
            after (host, 1500,
                   [host, name] (MainComponent& c)
                   {
                       c.rigClock (name);
                       after (host, 800,
                              [host] (MainComponent& c2)
                              {
                                  if (c2.rigStartTransport())
                                      say ("[clock] transport rolling");
                                  quitAfter (host, 3500);
                              });
                   });
            return true;
        }

        case Hook::chronicle:
            mc->rigChronicle (choice.value);
            host.capture ("agent", "chronicle_replay.png");
            quitAfter (host, 250);
            return true;

        case Hook::blind:
            // Steps 1, 2 and 3 run at 0, 900 and 1600 ms. Each shot is taken before the next step
            // changes the card.
            mc->rigBlindVariants (1);
            after (host, 900,
                   [host] (MainComponent& c)
                   {
                       host.capture ("agent", "blind_card.png");
                       c.rigBlindVariants (2);
                       after (host, 700,
                              [host] (MainComponent& c2)
                              {
                                  host.capture ("agent", "blind_picked.png");
                                  c2.rigBlindVariants (3);
                                  quitAfter (host, 250);
                              });
                   });
            return true;

        case Hook::voice:
            mc->getVoiceButton().triggerClick();
            // voicePoll waits 50 ms itself before it feeds, so the first feed falls 400 ms after
            // the click.
            after (host, 400 - 50, [host] (MainComponent&) { voicePoll (host, std::make_shared<int> (0)); });
            return true;

        case Hook::ghost:
        {
            // The order of the list is the order of play. Stage 7 comes twice in the reject run,
            // and the other run ends with 6 before 5.
            auto stages =
                std::make_shared<std::vector<int>> (choice.value == "reject" ? std::vector<int>{ 1, 7, 8, 9, 7, 11, 10 }
                                                                             : std::vector<int>{ 1, 2, 3, 4, 6, 5 });
            ghostStep (host, stages, 0, selftest::stageIntervalMs (environmentValue ("VEXADAW_SNAP_STAGE_MS")));
            return true;
        }

        // Listed instead of left to a default, so that a compiler's switch warning can point here
        // when a hook is added.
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
