// The last error of each thread and the map from POSIX errors to platform codes.
#include <cerrno>

#include "errors.h"
#include "winapi/kernel.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace winapi::kernel {

DWORD ErrorFromErrno(int error) noexcept {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EIO: return ERROR_READ_FAULT;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        // A write beyond the process's file-size limit: the disk has room, the
        // file may not grow.
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        default: return ERROR_GEN_FAILURE;
    }
}

BOOL FailFromErrno() noexcept {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

BOOL Fail(DWORD error) noexcept {
    SetLastError(error);
    return FALSE;
}

}  // namespace winapi::kernel
