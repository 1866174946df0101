// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>

#include "storage/engine/engine_error.h"

namespace enginetest {

// The code of the engine error that Body raises, 0 when it raises none.
template <class F>
std::uint16_t CodeOf(F&& Body) {
    try {
        Body();
    } catch (const vovida::EVOVIDAEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace enginetest
