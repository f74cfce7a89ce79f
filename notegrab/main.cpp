// notegrab: renders one note of a SoundFont preset to a 16-bit stereo WAV file.
//
//   notegrab <font.sf2> <bank> <preset> <key> <velocity> <hold s> <max s> <out.wav>

#include "FluidNoteSynth.h"
#include "NoteGrab.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    notegrab::FluidNoteSynth synth;
    const notegrab::Outcome outcome = notegrab::runNoteGrab (args, synth);
    std::fputs (outcome.message.c_str(), stderr);
    return outcome.exitCode;
}
