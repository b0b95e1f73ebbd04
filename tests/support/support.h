// Umbrella header of the test-support library.
#pragma once
