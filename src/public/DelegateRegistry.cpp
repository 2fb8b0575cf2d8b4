/*
 * Keeps a list of delegates through weak nodes and tells whether one of them handles a callback. A
 * refused add, null or already present, leaves the list unchanged.
 */
#include "public/DelegateRegistry.h"

#include <algorithm>

namespace trevano {

bool anyDelegateImplements(const DelegateList& list, EventCallback callback) {
    return std::any_of(list.begin(), list.end(), [&](const DelegateNodePointer& node) {
        DelegatePointer d = node->delegate();
        return d && d->implements(callback);
    });
}

namespace registry {

bool add(DelegateList& list, const DelegatePointer& delegate) {
    if (!delegate) return false;
    const bool present = std::any_of(list.begin(), list.end(), [&](const DelegateNodePointer& n) {
        return n->holds(delegate.get());
    });
    if (present) return false;
    sweep(list);
    list.push_back(std::make_shared<WeakZeroingDelegateNode>(delegate));
    return true;
}

void clear(DelegateList& list, const TrevanoDelegateObject* delegate) {
    for (const DelegateNodePointer& node : list) {
        // Emptied in place, not erased, so the list keeps its length and a loop already running
        // over it stays valid.
        if (node->holds(delegate)) node->setDelegate(nullptr);
    }
}

void sweep(DelegateList& list) {
    std::erase_if(list, [](const DelegateNodePointer& n) { return n->isDead(); });
}

}  // namespace registry
}  // namespace trevano
