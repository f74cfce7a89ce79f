#include "console/K4.h"

int main (int argc, char* argv[])
{
    return vexadaw::console::runK4 (argc, argv);
}
