#include "real/TrevanoRealPending.h"

#include "real/TrevanoReal.h"

// Not built yet: parameters are unused until then.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace trevano {

#define TREVANO_PENDING_BODY(result, name, params, neutral) \
    result TrevanoReal::name params {                       \
        return neutral;                                     \
    }
TREVANO_REAL_PENDING_OPERATIONS(TREVANO_PENDING_BODY)
#undef TREVANO_PENDING_BODY

}  // namespace trevano
