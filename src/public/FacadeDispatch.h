#pragma once

// How a facade call reaches the main queue's thread, where the library runs.
//
// On that thread the call runs at once, with the caller's own arguments (so refusals stay
// synchronous and a record the backend corrects in place is corrected for the caller). From any
// other thread the call is handed to the main queue: one without a result is posted with copies of
// its arguments and returns at once; one with a result is posted and the caller waits for it.

#include <exception>
#include <future>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "trevano/host/MainQueue.h"

namespace trevano {

// Whether the calling thread is the main queue's.
bool facadeOnQueueThread();

namespace detail {

// onMainQueue with the thread test given; tests reach the hand-off through it.
template <class F, class... Args>
auto dispatchOnMainQueue(bool onQueueThread, F&& f, Args&&... args)
    -> std::invoke_result_t<F&, Args&...> {
    using Result = std::invoke_result_t<F&, Args&...>;
    if (onQueueThread) return f(args...);
    if constexpr (std::is_void_v<Result>) {
        // The caller does not wait, so nothing of its may be referred to: copy the arguments,
        // also those it passed by reference.
        host::MainQueue::main().post([f = std::decay_t<F>(std::forward<F>(f)),
                                      copies = std::make_tuple(std::decay_t<Args>(
                                          args)...)]() mutable { std::apply(f, copies); });
    } else {
        // The caller waits, so its arguments stay valid until the result is set. Only the task
        // holds the promise: a task dropped without running (the queue cleared) breaks it, and
        // the caller gets std::future_error instead of waiting for ever.
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        host::MainQueue::main().post([promise = std::move(promise), &f, &args...] {
            try {
                promise->set_value(f(args...));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }
}

}  // namespace detail

// Runs f(args...) on the main queue's thread as described above and gives its result.
template <class F, class... Args>
auto onMainQueue(F&& f, Args&&... args) -> std::invoke_result_t<F&, Args&...> {
    return detail::dispatchOnMainQueue(facadeOnQueueThread(), std::forward<F>(f),
                                       std::forward<Args>(args)...);
}

}  // namespace trevano
