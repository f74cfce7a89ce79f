/*
 * Sets up the heap before runK4 allocates from it, then returns runK4's exit code.
 */
#include "console/K4.h"
#include "console/LargePageHeap.h"

int main (int argc, char* argv[])
{
    vexadaw::console::useLargePagesForTheHeap();
    return vexadaw::console::runK4 (argc, argv);
}
