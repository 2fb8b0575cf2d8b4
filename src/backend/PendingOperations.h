#pragma once

// The operations a backend has not built yet. PendingOperations gives every backend operation of
// the list (TrevanoOperations.h) a default that does nothing, logs "not implemented yet: NAME" the
// first time this backend is asked for it, and gives the entry's neutral result, which is never a
// success. A backend derives from it and overrides what it has built.
//
// A backend states what it has built as a predicate on the backend name, BUILDS(name) giving 1 or
// 0 (usually a set, see TREVANO_PP_IN), and declares its overrides from the list with an X macro
// MY_OVERRIDE(kind, result, name, params, args, neutral) that gives
// TREVANO_BUILT_OVERRIDE(MY_BUILDS, kind, result, name, params); see TrevanoReal.h.

#include <mutex>
#include <set>
#include <string_view>

#include "backend/BackendProperties.h"
#include "trevano/TrevanoOperations.h"

// The override declaration of one entry, when it is a backend operation that `builds` names.
#define TREVANO_BUILT_OVERRIDE(builds, kind, result, name, params)                                \
    TREVANO_PP_IF(                                                                                \
        TREVANO_PP_AND(TREVANO_OP_ON_BACKEND(kind), builds(TREVANO_OP_BACKEND_NAME(kind, name)))) \
    (result TREVANO_OP_BACKEND_NAME(kind, name) params override;)

namespace trevano {

class PendingOperations : public BackendProperties {
public:
#define TREVANO_PENDING_DECLARATION(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                                 \
    (result TREVANO_OP_BACKEND_NAME(kind, name) params override;)
    TREVANO_OPERATIONS(TREVANO_PENDING_DECLARATION)
#undef TREVANO_PENDING_DECLARATION

protected:
    PendingOperations() = default;

private:
    // Logs once per operation name; overloads share their name. The arguments are not used.
    template <class... Args>
    void notImplemented(std::string_view name, const Args&...) {
        logOnce(name);
    }
    void logOnce(std::string_view name);

    std::mutex loggedMutex_;
    std::set<std::string_view> logged_;  // names are string literals
};

}  // namespace trevano
