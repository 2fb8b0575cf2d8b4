#include "backend/DelegateRegistry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <typeinfo>

#include "trevano/host/Log.h"

namespace trevano {

DelegateSnapshot::DelegateSnapshot(const DelegateList& list) : nodes_(list.size()) {
#ifndef NDEBUG
    detail::assertDeliveryThread();
#endif
    if (list.size() > kInline) more_.reserve(list.size() - kInline);
    for (const DelegateNodePointer& node : list) {
        DelegatePointer delegate = node->delegate();
        if (!delegate) continue;
        ++delegate->heldBySnapshots_;
        if (size_ < kInline) {
            ::new (static_cast<void*>(inline_ + size_ * sizeof(Entry)))
                Entry{node, std::move(delegate)};
        } else {
            more_.push_back(Entry{node, std::move(delegate)});
        }
        ++size_;
    }
}

DelegateSnapshot::~DelegateSnapshot() {
    // Released in order; a delegate that its owners let go during the walk ends here.
    for (std::size_t i = 0; i < size_; ++i) {
        Entry& e = entry(i);
        --e.delegate->heldBySnapshots_;
        e.delegate.reset();
        e.node.reset();
        if (i < kInline) e.~Entry();
    }
}

bool anyDelegateImplements(const DelegateList& list, EventCallback callback) {
    if (list.empty()) return false;
    return DelegateSnapshot(list).anyImplements(callback);
}

namespace {

std::string className(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : type.name();
    std::free(name);
    return text;
}

}  // namespace

namespace registry {

bool add(DelegateList& list, const DelegatePointer& delegate) {
    if (!delegate) return false;
    const bool present = std::any_of(list.begin(), list.end(), [&](const DelegateNodePointer& n) {
        return n->holds(delegate.get());
    });
    if (present) return false;
    sweep(list);
    list.push_back(std::make_shared<WeakZeroingDelegateNode>(delegate));
    // The callbacks that the object's own class adds are invisible from a base-class pointer;
    // say so where the application developer will look, without refusing the delegate.
    if (const TrevanoDelegateObject& object = *delegate; !object.knowsOwnClass()) {
        host::Log::write("addTrevanoDelegate: " + className(typeid(object)) +
                         " was registered through a pointer to a base class; the callbacks its "
                         "own class adds are not delivered. Register it through a "
                         "std::shared_ptr to its own class.");
    }
    return true;
}

void clear(DelegateList& list, const TrevanoDelegateObject* delegate) {
    for (const DelegateNodePointer& node : list) {
        if (node->holds(delegate)) node->setDelegate(nullptr);
    }
}

void sweep(DelegateList& list) {
    std::erase_if(list, [](const DelegateNodePointer& n) { return n->isDead(); });
}

DelegateList nodesOf(const DelegateList& list, const TrevanoDelegateObject* delegate) {
    DelegateList found;
    for (const DelegateNodePointer& node : list) {
        if (node->holds(delegate)) found.push_back(node);
    }
    return found;
}

}  // namespace registry
}  // namespace trevano
