// The process-wide lock of the codec engine's driver walks and stream opens.
#include "acm/driver_lock.h"

#include "acm/own_driver.h"

namespace mp3wave {

std::recursive_mutex& DriverListMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

DriverWalkLock::DriverWalkLock() : lock_(DriverListMutex()) { AddOwnDriverOnce(); }

}  // namespace mp3wave
