// The kernel's thread-local last error and the translation of POSIX errors into
// the platform's error codes, shared by the kernel's own sources.
#pragma once

#include "winapi/base.h"

namespace winapi::kernel {

// The platform error code for a POSIX errno value.
DWORD ErrorFromErrno(int error) noexcept;

// Sets the last error from errno and returns FALSE, for the common failure tail.
BOOL FailFromErrno() noexcept;
BOOL Fail(DWORD error) noexcept;

}  // namespace winapi::kernel
