/*
 * Answers whether the caller is on the main queue's thread, and lets debug builds stop when
 * callbacks are delivered from another one.
 */
#include "public/FacadeDispatch.h"

#include <cassert>

#include "trevano/TrevanoEvents.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

bool facadeOnQueueThread() {
    return host::MainQueue::main().isQueueThread();
}

namespace detail {

void assertDeliveryThread() {
    assert(host::MainQueue::main().isQueueThread() &&
           "callbacks are delivered on the main queue's thread only");
}

}  // namespace detail

}  // namespace trevano
