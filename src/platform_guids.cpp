// Windows build only: the interface and media-type GUIDs that the SDK headers
// declare but that no import library of the toolchain defines. With
// <initguid.h> first, every GUID declared by the portal's headers is defined
// here once (as a mergeable constant).
#include <initguid.h>

#include "platform.h"
