#include "public/FacadeDispatch.h"

#include <cassert>
#include <exception>
#include <future>
#include <memory>

#include "trevano/TrevanoEvents.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

bool facadeOnQueueThread() {
    return host::MainQueue::main().isQueueThread();
}

namespace detail {

void postToMainQueue(void* call, void (*run)(void* call), void (*destroy)(void* call)) {
    // A queue task must be copyable; the call runs once, so sharing it is enough.
    std::shared_ptr<void> owned(call, destroy);
    host::MainQueue::main().post([owned = std::move(owned), run] { run(owned.get()); });
}

void runOnMainQueueAndWait(void (*invoke)(void* context), void* context) {
    // Only the task holds the promise: a task dropped without running (the queue cleared) breaks
    // it, and the caller gets std::future_error instead of waiting for ever.
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    host::MainQueue::main().post([promise = std::move(promise), invoke, context] {
        try {
            invoke(context);
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    done.get();
}

void assertDeliveryThread() {
    assert(host::MainQueue::main().isQueueThread() &&
           "callbacks are delivered on the main queue's thread only");
}

}  // namespace detail

}  // namespace trevano
