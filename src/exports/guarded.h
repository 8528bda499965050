// The wrapper of every exported body: no exception crosses the boundary; one
// that escapes is answered with the function's failure value.
#pragma once

namespace mp3wave {

template <typename Result, typename Call>
Result Guarded(Result failure, Call&& call) noexcept {
    try {
        return static_cast<Result>(call());
    } catch (...) {
        return failure;
    }
}

}  // namespace mp3wave
