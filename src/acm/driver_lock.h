// One lock for the whole process around what the codec engine asks of the
// codec manager's driver list: the driver walks, the opening and closing of
// drivers and streams, and the largest-format query. Some codec managers keep
// that list unguarded (Wine's closes a driver from one thread while another
// walks the list), so these calls are made one at a time; the conversion calls
// on an open stream (prepare, convert, unprepare) take no lock and run in
// parallel. Recursive, as a walk's callback closes the driver it opened.
// Every walk of the list takes DriverWalkLock, the first of which adds the
// library's own codec driver where the platform needs it (acm/own_driver.h).
#pragma once

#include <mutex>

namespace mp3wave {

using DriverListLock = std::lock_guard<std::recursive_mutex>;

std::recursive_mutex& DriverListMutex();

// The driver-list lock for a walk of the list (or a question about all its
// drivers): the library's own driver is listed before the walk begins.
class DriverWalkLock {
public:
    DriverWalkLock();

private:
    DriverListLock lock_;
};

}  // namespace mp3wave
