// Keeps the test-support library non-empty while it grows.
#include "tests/support/support.h"
