#pragma once

// How a facade call reaches the main queue's thread, where the library runs.
//
// On that thread the call runs at once, with the caller's own arguments (so refusals stay
// synchronous and a record the backend corrects in place is corrected for the caller). From any
// other thread the call is handed to the main queue: one without a result is posted with copies of
// its arguments and returns at once; one with a result is posted and the caller waits for it.
//
// The facade has one forwarder per operation, so the hand-off itself is not a template: the
// templates below only wrap the call, and the posting, waiting and error passing are built once,
// in FacadeDispatch.cpp.

#include <optional>
#include <type_traits>
#include <utility>

namespace trevano {

// Whether the calling thread is the main queue's.
bool facadeOnQueueThread();

namespace detail {

// Posts run(call) to the main queue and returns at once. destroy(call) follows, also when the
// queue drops the call without running it.
void postToMainQueue(void* call, void (*run)(void* call), void (*destroy)(void* call));

// Posts invoke(context) to the main queue and waits until it has run. Rethrows what it threw;
// std::future_error when the queue drops it without running it. The caller's stack stays valid
// meanwhile, so `context` may point into it.
void runOnMainQueueAndWait(void (*invoke)(void* context), void* context);

template <class F, class... Args>
using CallResult = decltype(std::declval<F&>()(std::declval<Args&>()...));

// onMainQueue with the thread test given; tests reach the hand-off through it.
template <class F, class... Args>
auto dispatchOnMainQueue(bool onQueueThread, F&& f, Args&&... args) -> CallResult<F, Args...> {
    using Result = CallResult<F, Args...>;
    static_assert(!std::is_reference_v<Result>, "a call handed to the main queue gives a value");
    if (onQueueThread) return f(args...);
    if constexpr (std::is_void_v<Result>) {
        // The caller does not wait, so nothing of its may be referred to: copy the arguments,
        // also those it passed by reference.
        auto call = [f = std::decay_t<F>(std::forward<F>(f)),
                     ... copies = std::decay_t<Args>(args)]() mutable { f(copies...); };
        using Call = decltype(call);
        postToMainQueue(
            new Call(std::move(call)), [](void* c) { (*static_cast<Call*>(c))(); },
            [](void* c) { delete static_cast<Call*>(c); });
    } else {
        // The caller waits, so its arguments stay valid until the result is set.
        std::optional<Result> result;
        auto call = [&] { result.emplace(f(args...)); };
        runOnMainQueueAndWait([](void* context) { (*static_cast<decltype(call)*>(context))(); },
                              &call);
        return std::move(*result);
    }
}

}  // namespace detail

// Runs f(args...) on the main queue's thread as described above and gives its result.
template <class F, class... Args>
auto onMainQueue(F&& f, Args&&... args) -> detail::CallResult<F, Args...> {
    return detail::dispatchOnMainQueue(facadeOnQueueThread(), std::forward<F>(f),
                                       std::forward<Args>(args)...);
}

}  // namespace trevano
