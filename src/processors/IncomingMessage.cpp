#include "processors/IncomingMessage.h"

namespace trevano {

std::string IncomingMessage::messageString() const {
    return std::string(messageData_.begin(), messageData_.end());
}

}  // namespace trevano
