// Placeholder: filled in with the com declarations of the platform.
#pragma once

#include "winapi/base.h"
