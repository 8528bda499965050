// Where the platform's codec manager lists the decoder itself: nothing to add.
#include "acm/own_driver.h"

namespace mp3wave {

void AddOwnDriverOnce() {}

}  // namespace mp3wave
