#pragma once

// The path rules moved to core so that the plug-ins can apply them as well.
#include "core/SafePaths.h"
