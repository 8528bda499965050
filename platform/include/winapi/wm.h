// Placeholder: filled in with the wm declarations of the platform.
#pragma once

#include "winapi/base.h"
