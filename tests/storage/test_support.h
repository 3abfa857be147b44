#pragma once

// The scratch folders and environment variables of the test-support library.

#include "support/scratch.h"
