#include "backend/Backends.h"
#include "real/TrevanoReal.h"

namespace trevano {

std::unique_ptr<TrevanoProtocol> makeRealBackend() {
    return std::make_unique<TrevanoReal>();
}

}  // namespace trevano
