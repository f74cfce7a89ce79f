#pragma once

namespace vexadaw::console
{
/** The whole k4 program: process-wide settings, the crash guard's start-up
    line, then the command named by argv[1] (see K4.cpp for the table).
    Returns the exit code. Main thread only (it becomes the message thread). */
int runK4 (int argc, char* argv[]);
} // namespace vexadaw::console
