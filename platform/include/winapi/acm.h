// Placeholder: filled in with the acm declarations of the platform.
#pragma once

#include "winapi/base.h"
