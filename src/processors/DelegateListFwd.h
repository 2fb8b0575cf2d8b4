#pragma once

// Placeholder for the delegate list of Part 1.3 until the event interface exists: the real
// definition (trevano/TrevanoEvents.h) replaces this header. Keep the alias spelling.

#include <memory>
#include <vector>

namespace trevano {

class WeakZeroingDelegateNode;
using DelegateList = std::vector<std::shared_ptr<WeakZeroingDelegateNode>>;

}  // namespace trevano
