#pragma once

// The registry rules shared by both backends.

#include "trevano/TrevanoEvents.h"

namespace trevano::registry {

// Appends a node for `delegate` unless the list already holds it; sweeps dead nodes before
// appending. Gives whether a node was appended. Logs a line when the delegate is of a subclass
// whose own callbacks were not taken into account (it was handed over as a base-class pointer).
bool add(DelegateList& list, const DelegatePointer& delegate);
// Clears every node that holds `delegate`: from now on it receives nothing.
void clear(DelegateList& list, const TrevanoDelegateObject* delegate);
// Drops the nodes whose delegate has gone; the others keep their order.
void sweep(DelegateList& list);
// The nodes of `list` that hold `delegate`, as a list of their own: an event delivered to it
// reaches that delegate alone, and nothing once it has been removed.
DelegateList nodesOf(const DelegateList& list, const TrevanoDelegateObject* delegate);

}  // namespace trevano::registry
