#include "processors/IncomingMessage.h"

namespace trevano {

std::string IncomingMessage::messageString() const {
    // One block copy; the iterator-pair form converts byte by byte.
    return std::string(reinterpret_cast<const char*>(messageData_.data()), messageData_.size());
}

}  // namespace trevano
