#include "backend/PendingOperations.h"

#include <string>

#include "trevano/host/Log.h"

namespace trevano {

void PendingOperations::logOnce(std::string_view name) {
    {
        std::lock_guard<std::mutex> lock(loggedMutex_);
        if (!logged_.insert(name).second) return;
    }
    host::Log::write("not implemented yet: " + std::string(name));
}

#define TREVANO_PENDING_DEFINITION(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                                \
    (result PendingOperations::TREVANO_OP_BACKEND_NAME(kind, name) params {   \
        notImplemented(TREVANO_PP_STR(TREVANO_OP_BACKEND_NAME(kind, name))    \
                           TREVANO_PP_COMMA_ARGS args);                       \
        return neutral;                                                       \
    })
TREVANO_OPERATIONS(TREVANO_PENDING_DEFINITION)
#undef TREVANO_PENDING_DEFINITION

}  // namespace trevano
