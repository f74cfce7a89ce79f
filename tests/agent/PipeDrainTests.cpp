/*
 * Exercises PipeDrain, which reads a ChildProcess's output in the background while the test goes
 * on. A test starts the child, hands it to the drain, waits for the end and takes the collected
 * text once. The drain ends when the child exits, can be stopped early by taking the output, and
 * keeps only the newest bytes when it has a limit. The drain works through a pointer to the child,
 * so the child is declared first and outlives it.
 */
#include "agent/link/PipeDrain.h"

#include <gtest/gtest.h>

using vexadaw::ChildProcess;
using vexadaw::PipeDrain;

namespace
{
juce::StringArray sh (const juce::String& script)
{
    return { "/bin/sh", "-c", script };
}

/** Waits (bounded) until the drain has ended by itself. */
bool drainEnds (PipeDrain& drain, int limitMs = 10000)
{
    // Counts only the sleeps, so the real wait can be slightly longer than the limit.
    for (int waited = 0; waited < limitMs; waited += 10)
    {
        if (! drain.isDraining())
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

/** One megabyte of two-, three- and four-byte characters, written in 1000-byte
    pieces so that the pipe's chunks end inside characters. */
const char* megabyteOfGlyphs = "import sys\n"
                               "data = ('\\u00e9\\u20ac\\U0001F600' * 116508).encode() + b'\\n'\n"
                               "out = sys.stdout.buffer\n"
                               "for i in range(0, len(data), 1000):\n"
                               "    out.write(data[i:i + 1000]); out.flush()\n";
} // namespace

TEST (PipeDrain, CollectsAMegabyteWithSplitCharactersIntact)
{
    ChildProcess child;
    ASSERT_TRUE (child.start ({ "python3", "-c", megabyteOfGlyphs })) << child.getLastError();
    PipeDrain drain;
    ASSERT_TRUE (drain.start (&child));
    // The output is far larger than a pipe holds, so the child can finish only because the drain
    // empties the pipe at the same time.
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_TRUE (drainEnds (drain));
    const auto text = drain.takeOutput();

    const auto unit = juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    // Each unit is 2 + 3 + 4 = 9 bytes, so 116508 units and the line feed make 1048573 bytes. A
    // piece of 1000 bytes is 111 units plus one byte, so the cuts wander through the characters.
    EXPECT_EQ (text.getNumBytesAsUTF8(), 116508u * 9u + 1u);
    // Decoding each chunk on its own would leave replacement characters wherever one was split.
    EXPECT_FALSE (text.containsChar (0xfffd));
    EXPECT_TRUE (text.startsWith (unit + unit));
    EXPECT_TRUE (text.endsWith ("\n"));
    EXPECT_EQ (drain.getBytesDropped(), 0);
}

TEST (PipeDrain, KeepsStandardOutputAndErrorInPipeOrder)
{
    ChildProcess child;
    ASSERT_TRUE (child.start (sh ("echo one; echo two >&2; echo three; echo four >&2")));
    PipeDrain drain;
    ASSERT_TRUE (drain.start (&child));
    ASSERT_TRUE (child.waitForProcessToFinish (10000));
    ASSERT_TRUE (drainEnds (drain));
    // The order is certain only because both streams write into the same pipe.
    EXPECT_EQ (drain.takeOutput(), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ (drain.takeOutput(), "") << "a second take is empty";
}

TEST (PipeDrain, SilentChildGivesEmptyText)
{
    ChildProcess child;
    ASSERT_TRUE (child.start (sh ("exit 0")));
    PipeDrain drain;
    ASSERT_TRUE (drain.start (&child));
    ASSERT_TRUE (drainEnds (drain));
    EXPECT_EQ (drain.takeOutput(), "");
}

TEST (PipeDrain, EndsOnceTheChildExitsEvenWhileAGrandchildHoldsThePipe)
{
    ChildProcess child;
    // The background sleep inherits the pipe and keeps it open for 60 seconds, so waiting for end
    // of file would overrun the 10 second limit of drainEnds. The drain has to go by the child's
    // exit instead.
    ASSERT_TRUE (child.start (sh ("sleep 60 & echo started")));
    PipeDrain drain;
    ASSERT_TRUE (drain.start (&child));
    ASSERT_TRUE (child.waitForProcessToFinish (10000));
    EXPECT_TRUE (drainEnds (drain)) << "the drain waits for the grandchild";
    EXPECT_EQ (drain.takeOutput(), "started\n");
    child.kill(); // takes the sleeping grandchild along
}

TEST (PipeDrain, StopsWhileTheChildStillFloods)
{
    ChildProcess child;
    ASSERT_TRUE (child.start (sh ("yes flood")));
    // With a limit of 4096 bytes, an endless writer soon forces old output out.
    PipeDrain drain (4096);
    ASSERT_TRUE (drain.start (&child));
    // Waits up to 2000 * 5 ms = 10 seconds for the first loss, which proves that the limit was
    // reached.
    for (int i = 0; i < 2000 && drain.getBytesDropped() == 0; ++i)
        juce::Thread::sleep (5);
    ASSERT_GT (drain.getBytesDropped(), 0);
    // Taking the output also ends the draining, but leaves the child running.
    const auto text = drain.takeOutput();
    EXPECT_FALSE (drain.isDraining());
    EXPECT_TRUE (child.isRunning());
    EXPECT_LE (text.length(), 4096);
    // The kept text may begin in the middle of a line, so only whole lines inside it are looked
    // for.
    EXPECT_TRUE (text.contains ("flood\nflood\n"));
    EXPECT_TRUE (child.kill());
}

TEST (PipeDrain, CapKeepsTheNewestBytesFromACharacterBoundary)
{
    ChildProcess child;
    // Lines of "é" (two bytes) so a cut at any byte may split one.
    ASSERT_TRUE (child.start (
        { "python3", "-c",
          "import sys\nfor i in range(20000): print('\\u00e9' * 7, i, flush=(i % 97 == 0))\nprint('last line')" }));
    // The flushes every 97 lines vary the chunk sizes, so the cut does not keep falling on the
    // same spot in a line.
    PipeDrain drain (1001);
    ASSERT_TRUE (drain.start (&child));
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_TRUE (drainEnds (drain));
    // The lines are 17 to 21 bytes long and add up to about 409000 bytes, of which at most 1001
    // are kept.
    EXPECT_GT (drain.getBytesDropped(), 300000);
    const auto text = drain.takeOutput();
    EXPECT_LE (text.getNumBytesAsUTF8(), 1001u);
    // Trimming may remove more than the bare excess, but must leave a useful tail.
    EXPECT_GT (text.getNumBytesAsUTF8(), 700u);
    EXPECT_FALSE (text.containsChar (0xfffd));
    EXPECT_TRUE (text.endsWith (juce::String::fromUTF8 ("\xc3\xa9") + " 19999\nlast line\n"));
}

TEST (PipeDrain, RestartDiscardsThePreviousJob)
{
    ChildProcess first, second;
    // The sleep keeps the first child alive, so the drain is still attached to it when it is
    // started again.
    ASSERT_TRUE (first.start (sh ("echo old; sleep 30")));
    PipeDrain drain;
    ASSERT_TRUE (drain.start (&first));
    juce::Thread::sleep (200); // lets the old job's line be read

    ASSERT_TRUE (second.start (sh ("echo new")));
    // Starting on another child lets go of the first and drops its untaken text, so "old" must not
    // appear below.
    ASSERT_TRUE (drain.start (&second));
    ASSERT_TRUE (second.waitForProcessToFinish (10000));
    ASSERT_TRUE (drainEnds (drain));
    EXPECT_EQ (drain.takeOutput(), "new\n");
    first.kill();
}
