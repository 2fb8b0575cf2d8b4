#pragma once

// A gmock backend with every operation of the list; the properties are stored as the real
// backends store them.

#include <gmock/gmock.h>

#include "public/BackendProperties.h"
#include "trevano/TrevanoOperations.h"

namespace trevano::testing {

class MockBackend : public BackendProperties {
public:
    MockBackend() = default;

#define TREVANO_MOCK_OPERATION(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                            \
    (MOCK_METHOD(result, TREVANO_OP_BACKEND_NAME(kind, name), params, (override));)
    TREVANO_OPERATIONS(TREVANO_MOCK_OPERATION)
#undef TREVANO_MOCK_OPERATION
};

}  // namespace trevano::testing
