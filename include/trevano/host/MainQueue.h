#pragma once

// The process's main queue: the one place where the library runs delayed and repeating work.
//
// Threading: tasks run on the thread that drives the queue (run / runFor / runUntil / runOnce).
// The thread that drives MainQueue::main() is what the whole library means by "the main thread"
// (see isQueueThread). post, postAfter, scheduleRepeating, after, every, cancel, stop and the clock
// switches may be called from any thread. With the virtual clock, time only moves when the queue
// is driven or when sleepFor is called, so tests never wait on the wall clock.
//
// Deferred work that touches an object is owned by that object through a Timer token (after,
// every): the work is cancelled when the token goes, so it never runs on a destroyed owner.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace trevano::host {

class Task;

// What a Task is made from: anything callable without arguments, but another Task.
template <class F>
concept TaskCallable =
    !std::is_same_v<std::remove_cvref_t<F>, Task> && std::is_invocable_r_v<void, std::decay_t<F>&>;

// A task for the main queue: any callable with no arguments, moved in. One whose captures fit in
// kInlineSize bytes (a few pointers, a weak reference and a small value) is kept inside the task
// itself, so posting it allocates nothing; a larger one is kept on the heap. Move-only, so a
// callable that cannot be copied may be posted too. An empty std::function or a null function
// pointer makes an empty task.
//
// Threading: one thread at a time.
class Task {
public:
    static constexpr std::size_t kInlineSize = 56;

    Task() noexcept = default;
    Task(std::nullptr_t) noexcept {}  // NOLINT: an empty task where a callable is expected
    template <TaskCallable F>
    Task(F&& callable) {  // NOLINT: implicit, as std::function's
        using D = std::decay_t<F>;
        if constexpr (std::is_constructible_v<bool, const D&>) {
            if (!static_cast<bool>(callable)) return;  // an empty function, a null pointer
        }
        if constexpr (fitsInline<D>()) {
            ::new (static_cast<void*>(storage_)) D(std::forward<F>(callable));
            ops_ = &kInlineOps<D>;
        } else {
            ::new (static_cast<void*>(storage_)) D*(new D(std::forward<F>(callable)));
            ops_ = &kHeapOps<D>;
        }
    }
    Task(Task&& other) noexcept { take(other); }
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    Task& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    ~Task() { reset(); }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    // Runs the callable; an empty task does nothing.
    void operator()() {
        if (ops_) ops_->call(storage_);
    }
    // Destroys the callable (and what it captured); the task is then empty.
    void reset() noexcept {
        if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
    }

private:
    struct Ops {
        void (*call)(void* storage);
        void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
        void (*destroy)(void* storage) noexcept;
    };
    template <class D>
    static constexpr bool fitsInline() {
        return sizeof(D) <= kInlineSize && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<D>;
    }
    template <class D>
    static constexpr Ops kInlineOps{
        [](void* s) { (*std::launder(static_cast<D*>(s)))(); },
        [](void* from, void* to) noexcept {
            D* f = std::launder(static_cast<D*>(from));
            ::new (to) D(std::move(*f));
            f->~D();
        },
        [](void* s) noexcept { std::launder(static_cast<D*>(s))->~D(); }};
    template <class D>
    static constexpr Ops kHeapOps{
        [](void* s) { (**std::launder(static_cast<D**>(s)))(); },
        [](void* from, void* to) noexcept { ::new (to) D*(*std::launder(static_cast<D**>(from))); },
        [](void* s) noexcept { delete *std::launder(static_cast<D**>(s)); }};

    void take(Task& other) noexcept {
        if (!other.ops_) return;
        other.ops_->move(other.storage_, storage_);
        ops_ = std::exchange(other.ops_, nullptr);
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
};

namespace main_queue_detail {
struct Impl;
}  // namespace main_queue_detail

// One task or repeating timer scheduled with MainQueue::after or MainQueue::every. Move-only;
// destroying it, assigning another to it or calling reset() cancels exactly that task. It holds
// the queue only weakly, so it may outlive the queue or a clear() or resetForTesting() of it
// (then it cancels nothing), and its owner may destroy it from inside its own task (a repeating
// timer then does not run again; the running task finishes).
//
// Threading: one thread at a time (each token); it may be destroyed on any thread.
class Timer {
public:
    Timer() noexcept;
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Cancels the task, if it has not run yet (a repeating timer: if it is still scheduled).
    void reset();
    // Whether the task is still to run: false once a one-shot task has started, and once the
    // token is reset, moved from, or its task dropped by the queue (clear, resetForTesting).
    bool isActive() const;

private:
    friend class MainQueue;
    Timer(std::weak_ptr<main_queue_detail::Impl> queue, std::uint64_t id) noexcept;
    std::weak_ptr<main_queue_detail::Impl> queue_;
    std::uint64_t id_ = 0;
};

class MainQueue {
public:
    using Task = host::Task;
    using TimerId = std::uint64_t;

    // The process-wide main queue. It starts on the real clock.
    static MainQueue& main();

    // Switches to a virtual clock (tests), or back to the real clock. Every pending task and
    // repeating timer keeps its remaining delay, also a timer whose task is running during the
    // switch (from inside the task or from another thread), and so does the window of a runFor or
    // runUntil in progress.
    //
    // Virtual time never goes backwards: switching from the real clock starts it at the later of
    // `start` and the virtual time reached before the previous switch to the real clock. A call
    // while already on the virtual clock keeps the current virtual time (`start` is ignored), so
    // set-up code may call it unconditionally. Only resetForTesting() starts the count afresh.
    void useVirtualClock(double start = 1000.0);
    void useRealClock();
    bool isVirtualClock() const;

    // Seconds on the queue's clock from a fixed epoch; only differences are meaningful.
    double now() const;

    // Runs `task` at the next turn of the queue, after tasks already due.
    TimerId post(Task task);
    // Runs `task` once `seconds` have passed (negative counts as 0).
    TimerId postAfter(double seconds, Task task);
    // Runs `task` every `interval` seconds (first run after one interval) until cancelled, also
    // from inside the task. Intervals below 1 ms count as 1 ms. A timer that falls behind runs
    // once and then keeps to its original schedule, skipping the missed runs.
    TimerId scheduleRepeating(double interval, Task task);
    // Cancels a pending task or a repeating timer; unknown ids are ignored.
    void cancel(TimerId id);

    // As postAfter and scheduleRepeating, for as long as the returned token lives. after(0, ...)
    // runs at the next turn, as post does.
    [[nodiscard]] Timer after(double seconds, Task task);
    [[nodiscard]] Timer every(double interval, Task task);

    // Blocks the calling thread for `seconds` on the queue's clock. On the virtual clock the
    // time jumps forward at once; tasks that fall due meanwhile run at the next turn.
    void sleepFor(double seconds);

    // Runs every task that is due now, once; gives the number run.
    std::size_t runOnce();
    // Runs tasks as they fall due for `seconds` of queue time (those due at the very end
    // included), then leaves the clock at the end of the window. A task may drive the queue
    // again (the nested call runs the following tasks); nothing deadlocks.
    void runFor(double seconds);
    // Runs tasks until `done` gives true (checked after every task) or `timeout` seconds of queue
    // time have passed; gives the last value of `done`.
    bool runUntil(const std::function<bool()>& done, double timeout);
    // Runs until stop() is called (from a task or another thread). On the virtual clock it also
    // returns as soon as nothing at all is scheduled, since no time could pass otherwise. A
    // stop() made while run() is not running makes the next run() return at once.
    void run();
    void stop();

    // Whether the calling thread is the queue thread: the thread that most recently entered run,
    // runFor, runUntil or runOnce (also if it has returned since); before the queue is first
    // driven, the thread that constructed it (for main(), the thread of its first call). Safe
    // from any thread.
    bool isQueueThread() const;

    // Number of tasks and timers still scheduled.
    std::size_t pendingCount() const;
    // Drops every scheduled task and timer and any pending stop() (test set-up). The clock stays.
    void clear();
    // Returns the queue to the state of a newly made one, for use between tests: drops every task
    // and timer (tasks that their destruction posts included) and any pending stop(), goes back
    // to the real clock with the virtual time counted afresh (the next useVirtualClock() starts at
    // its `start`), and makes the calling thread the queue thread. A driver still running (the
    // caller's own, when called from a task, or another thread's) returns after its current task.
    // Timer ids keep counting, so that an id from before the reset never cancels a newer task.
    void resetForTesting();

    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

private:
    using Impl = main_queue_detail::Impl;
    std::shared_ptr<Impl> impl_;  // shared with tokens, weakly
};

// A timer for the earliest of a set of deadlines that come and go: armAt(due, task) runs `task`
// at `due` on the main queue's clock, unless a timer already waits that runs no later. It is
// the owner's one timer, so it cancels like a Timer (on destruction, on reset).
//
// Threading: one thread at a time (the main queue's, where its task runs).
class Deadline {
public:
    void armAt(double due, MainQueue::Task task);
    void reset() { timer_.reset(); }
    bool isActive() const { return timer_.isActive(); }

private:
    Timer timer_;
    double due_ = 0.0;
};

}  // namespace trevano::host
