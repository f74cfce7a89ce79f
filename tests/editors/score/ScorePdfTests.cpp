#include "ScoreTestSupport.h"
#include <gtest/gtest.h>
