// Placeholder until the kernel functions land.
#include "winapi/kernel.h"
