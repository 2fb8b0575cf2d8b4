#pragma once

// Hands the fields of a clear swipe to the delegates that implement msrCardFieldsReceived.
//
// Threading: main queue's thread, like every delivery.

#include <string_view>

#include "trevano/TrevanoEvents.h"

namespace trevano {

// Called once per swipe, after msrStringDataReceived and msrRawDataReceived. An encrypted swipe
// (STX first) gives nothing; nothing is parsed when no delegate listens.
void deliverCardFields(std::string_view swipe, const DelegateList& delegates);
void deliverCardFields(std::string_view swipe, const DelegateSnapshot& delegates);

}  // namespace trevano
