// The dialog helpers now live in support/gui_test_util.h; this name stays
// until its last includer moves over.
#pragma once

#include "gui_test_util.h"
