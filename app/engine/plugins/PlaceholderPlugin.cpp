#include "PlaceholderPlugin.h"
