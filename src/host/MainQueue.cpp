#include "trevano/host/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Implementation notes.
//
// Every item is ordered by (due time, posting sequence), so tasks due at the same moment run in
// the order they were posted and an immediate post (due "now") runs after everything already due.
// Times are seconds on the current clock (steady_clock seconds, or the virtual time).
//
// Zero-delay one-shot tasks, the bulk of the traffic (every session event), go to `posted`, a
// FIFO ring reused from post to post: their due times never decrease in posting order, so the
// ring is already sorted, and with the task's callable kept inline a post allocates nothing once
// the ring has grown to the traffic. Ids rise in the ring too, so a cancel finds its slot by a
// binary search and leaves it dead (skipped when it reaches the front). Timers (a delay or an
// interval) are Entries keyed by their id, with `order` sorting them; a driver takes whichever
// of the ring's front and the timers' first comes first.
//
// Tasks run without the lock held, so a task may post, cancel, stop or even drive the queue again
// (a nested runFor / runUntil simply runs the following tasks inside the outer task; the outer
// driver then carries on with what is left). A repeating timer stays in `entries` while its task
// runs (so cancel from inside the task works, and pendingCount counts it) and is queued again
// afterwards unless it was cancelled meanwhile. A repeating timer that falls behind (a long task,
// a sleepFor) fires once and then keeps to its original grid, skipping the missed moments.
//
// A clock switch adds the same shift to every time on the old clock: the due times of all entries
// (also of a repeating timer whose task is running, whose `due` is the base of its next run) and,
// through `rebase`, the window ends that running drivers hold. Virtual time never goes backwards:
// `virtualReached` remembers where it stood when the queue left the virtual clock.
// resetForTesting() bumps `generation`, which makes every running driver return.
//
// On the virtual clock the drivers never wait: they jump the time to the next due task, and when
// nothing is due within the window they set the time to the end of the window and return. run()
// on the virtual clock therefore returns as soon as nothing at all is scheduled (or stop() is
// called). On the real clock the drivers wait on a condition variable, which post, cancel, stop
// and the clock switches notify.

namespace trevano::host {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A repeating timer fires at most this often, so that a zero interval cannot spin a driver.
constexpr double kMinimumInterval = 1e-3;
// Longest single wait or sleep on the real clock. The platform's timed waits count seconds in a
// time_t, 32 bits wide on 32-bit systems, and one past its range comes back at once (a driver
// would spin until its next task); whole nanoseconds overflow a few centuries out on any system.
// A longer wait is made of several, and the driver re-checks its queue after each.
constexpr double kLongestWait = 24 * 3600.0;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point steadyTimePoint(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::ceil<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

}  // namespace

struct main_queue_detail::Impl {
    using Task = MainQueue::Task;
    using TimerId = MainQueue::TimerId;

    struct Entry {
        double due = 0.0;  // while a repeating timer's task runs: the due time of that run
        std::uint64_t seq = 0;
        double interval = 0.0;  // 0 for a one-shot task
        std::shared_ptr<Task> task;
        bool queued = false;  // false while a repeating timer's task is running
    };
    using Key = std::pair<double, std::uint64_t>;

    // One zero-delay task in the ring.
    struct Posted {
        TimerId id = 0;
        double due = 0.0;
        std::uint64_t seq = 0;
        bool live = false;  // false once cancelled (or taken)
        Task task;
    };
    // A FIFO of Posted in a power-of-two array that doubles when full and is never shrunk.
    class PostRing {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Posted& at(std::size_t i) { return slots_[(head_ + i) & (slots_.size() - 1)]; }
        const Posted& at(std::size_t i) const { return slots_[(head_ + i) & (slots_.size() - 1)]; }
        Posted& front() { return at(0); }
        const Posted& front() const { return at(0); }
        void push(TimerId id, double due, std::uint64_t seq, Task task) {
            if (count_ == slots_.size()) grow();
            Posted& slot = at(count_);
            slot.id = id;
            slot.due = due;
            slot.seq = seq;
            slot.live = true;
            slot.task = std::move(task);
            ++count_;
        }
        void popFront() {
            Posted& slot = front();
            slot.live = false;
            slot.task.reset();
            head_ = (head_ + 1) & (slots_.size() - 1);
            --count_;
        }
        // The slot of a task with this id, if the ring has one (live or not).
        Posted* find(TimerId id) { return const_cast<Posted*>(std::as_const(*this).find(id)); }
        const Posted* find(TimerId id) const {
            std::size_t low = 0;
            std::size_t high = count_;
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                if (at(mid).id < id) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            return low < count_ && at(low).id == id ? &at(low) : nullptr;
        }
        // Moves every slot out (their tasks destroyed by the caller, after the lock).
        void swap(PostRing& other) noexcept {
            slots_.swap(other.slots_);
            std::swap(head_, other.head_);
            std::swap(count_, other.count_);
        }

    private:
        void grow() {
            std::vector<Posted> bigger(std::max<std::size_t>(16, slots_.size() * 2));
            for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(at(i));
            slots_.swap(bigger);
            head_ = 0;
        }
        std::vector<Posted> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool virtualClock = false;
    double virtualNow = 0.0;
    double virtualReached = -kInfinity;  // virtual time when the clock last became real
    double rebase = 0.0;                 // sum of every clock switch's shift
    std::uint64_t generation = 0;        // bumped by resetForTesting
    bool stopRequested = false;
    TimerId nextId = 1;
    std::uint64_t nextSeq = 0;
    std::unordered_map<TimerId, Entry> entries;  // the timers
    std::map<Key, TimerId> order;                // the queued timers
    PostRing posted;                             // the zero-delay tasks
    std::size_t postedLive = 0;                  // live slots in `posted`
    std::atomic<std::thread::id> queueThread{std::this_thread::get_id()};

    double nowLocked() const { return virtualClock ? virtualNow : steadySeconds(); }

    void enqueueLocked(TimerId id, Entry& entry, double due) {
        entry.due = due;
        entry.seq = nextSeq++;
        entry.queued = true;
        order.emplace(Key{entry.due, entry.seq}, id);
    }

    TimerId add(double delay, double interval, Task task) {
        TimerId id;
        {
            std::lock_guard<std::mutex> lock(mutex);
            id = nextId++;
            if (interval <= 0.0 && !(delay > 0.0)) {
                posted.push(id, nowLocked(), nextSeq++, std::move(task));
                ++postedLive;
            } else {
                Entry& entry = entries[id];
                entry.interval = interval;
                entry.task = std::make_shared<Task>(std::move(task));
                enqueueLocked(id, entry, nowLocked() + std::max(0.0, delay));
            }
        }
        wake.notify_all();
        return id;
    }

    // Drops the dead slots at the ring's front, so that its front is live (or it is empty).
    void prunePostedLocked() {
        while (!posted.empty() && !posted.front().live) posted.popFront();
    }

    void cancel(TimerId id) {
        std::shared_ptr<Task> dropped;  // destroyed after the lock is released
        Task droppedPost;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = entries.find(id);
            if (it != entries.end()) {
                if (it->second.queued) order.erase(Key{it->second.due, it->second.seq});
                dropped = std::move(it->second.task);
                entries.erase(it);
            } else {
                Posted* slot = posted.find(id);
                if (slot == nullptr || !slot->live) return;
                slot->live = false;
                droppedPost = std::move(slot->task);
                --postedLive;
                prunePostedLocked();
            }
        }
        wake.notify_all();
    }

    bool scheduled(TimerId id) const {
        std::lock_guard<std::mutex> lock(mutex);
        if (entries.count(id) != 0) return true;
        const Posted* slot = posted.find(id);
        return slot != nullptr && slot->live;
    }

    // The due time of the first task, or infinity when none is queued.
    double nextDueLocked() const {
        double due = order.empty() ? kInfinity : order.begin()->first.first;
        if (!posted.empty()) due = std::min(due, posted.front().due);
        return due;
    }

    // Rebases every time on the old clock when the clock changes, keeping each task's remaining
    // delay. Staying on the virtual clock changes nothing.
    void switchClockLocked(bool toVirtual, double start) {
        if (toVirtual == virtualClock) return;
        const double before = nowLocked();
        if (toVirtual) {
            virtualNow = std::max(start, virtualReached);
        } else {
            virtualReached = virtualNow;
        }
        virtualClock = toVirtual;
        const double shift = nowLocked() - before;
        rebase += shift;
        std::map<Key, TimerId> rebased;
        for (auto& [id, entry] : entries) {
            entry.due += shift;
            if (entry.queued) rebased.emplace(Key{entry.due, entry.seq}, id);
        }
        order.swap(rebased);
        for (std::size_t i = 0; i < posted.size(); ++i) posted.at(i).due += shift;
    }

    // With the lock held: takes the first queued task if it is due by `limit` (and, when
    // `seqLimit` is given, was posted before it). Advances the virtual clock to its due time.
    struct Taken {
        TimerId id = 0;
        double due = 0.0;
        double interval = 0.0;
        std::shared_ptr<Task> shared;  // a timer's: a repeating one stays in its entry
        Task task;                     // a zero-delay task's, moved out of the ring
        void run() {
            if (shared) {
                if (*shared) (*shared)();
            } else {
                task();
            }
        }
        void release() {
            shared.reset();
            task.reset();
        }
    };
    bool takeLocked(double limit, std::uint64_t seqLimit, Taken& taken) {
        prunePostedLocked();
        const bool anyPosted = !posted.empty();
        if (order.empty() && !anyPosted) return false;
        const bool fromRing =
            anyPosted &&
            (order.empty() || Key{posted.front().due, posted.front().seq} < order.begin()->first);
        if (fromRing) {
            Posted& slot = posted.front();
            if (slot.due > limit || slot.seq >= seqLimit) return false;
            taken.id = slot.id;
            taken.due = slot.due;
            taken.interval = 0.0;
            taken.task = std::move(slot.task);
            posted.popFront();
            --postedLive;
            prunePostedLocked();
        } else {
            auto first = order.begin();
            if (first->first.first > limit || first->first.second >= seqLimit) return false;
            const TimerId id = first->second;
            order.erase(first);
            auto it = entries.find(id);
            Entry& entry = it->second;
            taken.id = id;
            taken.due = entry.due;
            taken.interval = entry.interval;
            if (entry.interval > 0.0) {
                taken.shared = entry.task;
                entry.queued = false;
            } else {
                taken.shared = std::move(entry.task);
                entries.erase(it);
            }
        }
        if (virtualClock && taken.due > virtualNow) virtualNow = taken.due;
        return true;
    }

    // Runs a taken task without the lock, then queues a repeating timer again.
    void runTaken(Taken& taken) {
        struct Requeue {
            Impl& impl;
            Taken& taken;
            ~Requeue() {
                if (taken.interval <= 0.0) return;
                std::lock_guard<std::mutex> lock(impl.mutex);
                auto it = impl.entries.find(taken.id);
                if (it == impl.entries.end() || it->second.queued) return;  // cancelled
                const double now = impl.nowLocked();
                // The entry's due time, not the taken one: a clock switch during the task has
                // rebased it.
                double next = it->second.due + taken.interval;
                if (next <= now) {
                    next += taken.interval * (std::floor((now - next) / taken.interval) + 1.0);
                }
                impl.enqueueLocked(taken.id, it->second, next);
            }
        } requeue{*this, taken};
        taken.run();
    }

    // The common driver of runFor, runUntil and run: runs tasks in order until the queue time
    // reaches `end`, `done` (if given) gives true, or (untilStop) stop() is requested. On the
    // virtual clock it never waits; with untilStop it returns once nothing is scheduled.
    // Gives whether `done` held (or, for untilStop, whether stop was requested). The window
    // (`seconds` from now, or unbounded) keeps its remaining length across clock switches.
    bool drive(double seconds, const std::function<bool()>* done, bool untilStop) {
        queueThread = std::this_thread::get_id();
        if (done && (*done)()) return true;
        std::unique_lock<std::mutex> lock(mutex);
        const std::uint64_t startGeneration = generation;
        double end = nowLocked() + seconds;
        double seenRebase = rebase;
        for (;;) {
            if (generation != startGeneration) {
                lock.unlock();
                return done ? (*done)() : false;
            }
            end += rebase - seenRebase;
            seenRebase = rebase;
            if (untilStop && stopRequested) {
                stopRequested = false;
                return true;
            }
            const double now = nowLocked();
            Taken taken;
            if (takeLocked(virtualClock ? end : std::min(end, now),
                           std::numeric_limits<std::uint64_t>::max(), taken)) {
                lock.unlock();
                runTaken(taken);
                taken.release();  // release captures before the next task
                if (done && (*done)()) return true;
                lock.lock();
                continue;
            }
            if (virtualClock) {
                if (!untilStop && virtualNow < end) virtualNow = end;
                lock.unlock();
                return done ? (*done)() : false;
            }
            if (now >= end) {
                lock.unlock();
                return done ? (*done)() : false;
            }
            const double deadline = std::min(end, nextDueLocked());
            if (deadline == kInfinity) {
                wake.wait(lock);
            } else {
                wake.wait_until(lock, steadyTimePoint(std::min(deadline, now + kLongestWait)));
            }
        }
    }
};

MainQueue& MainQueue::main() {
    // Never destroyed, so that tasks still queued at exit do not outlive what they capture.
    static MainQueue* const queue = new MainQueue();
    return *queue;
}

MainQueue::MainQueue() : impl_(std::make_shared<Impl>()) {}
MainQueue::~MainQueue() = default;

void MainQueue::useVirtualClock(double start) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->switchClockLocked(true, start);
    }
    impl_->wake.notify_all();
}

void MainQueue::useRealClock() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->switchClockLocked(false, 0.0);
    }
    impl_->wake.notify_all();
}

bool MainQueue::isVirtualClock() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->virtualClock;
}

double MainQueue::now() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->nowLocked();
}

MainQueue::TimerId MainQueue::post(Task task) {
    return impl_->add(0.0, 0.0, std::move(task));
}

MainQueue::TimerId MainQueue::postAfter(double seconds, Task task) {
    return impl_->add(seconds, 0.0, std::move(task));
}

MainQueue::TimerId MainQueue::scheduleRepeating(double interval, Task task) {
    interval = std::max(interval, kMinimumInterval);
    return impl_->add(interval, interval, std::move(task));
}

void MainQueue::cancel(TimerId id) {
    impl_->cancel(id);
}

Timer MainQueue::after(double seconds, Task task) {
    return Timer(impl_, postAfter(seconds, std::move(task)));
}

Timer MainQueue::every(double interval, Task task) {
    return Timer(impl_, scheduleRepeating(interval, std::move(task)));
}

Timer::Timer() noexcept = default;

Timer::Timer(std::weak_ptr<main_queue_detail::Impl> queue, std::uint64_t id) noexcept
    : queue_(std::move(queue)), id_(id) {}

Timer::Timer(Timer&& other) noexcept
    : queue_(std::move(other.queue_)), id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        reset();
        queue_ = std::move(other.queue_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Timer::~Timer() {
    reset();
}

void Timer::reset() {
    // Ids are never reused (not even across a reset of the queue), so a stale one cancels nothing.
    const std::uint64_t id = std::exchange(id_, 0);
    std::shared_ptr<main_queue_detail::Impl> queue = std::exchange(queue_, {}).lock();
    if (queue && id != 0) queue->cancel(id);
}

bool Timer::isActive() const {
    const std::shared_ptr<main_queue_detail::Impl> queue = queue_.lock();
    return queue && id_ != 0 && queue->scheduled(id_);
}

void MainQueue::sleepFor(double seconds) {
    if (!(seconds > 0.0)) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->virtualClock) {
            impl_->virtualNow += seconds;
            return;
        }
    }
    for (double left = seconds; left > 0.0; left -= kLongestWait) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kLongestWait)));
    }
}

std::size_t MainQueue::runOnce() {
    impl_->queueThread = std::this_thread::get_id();
    double limit;
    double seenRebase;
    std::uint64_t seqLimit;
    std::uint64_t startGeneration;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        limit = impl_->nowLocked();
        seenRebase = impl_->rebase;
        seqLimit = impl_->nextSeq;
        startGeneration = impl_->generation;
    }
    std::size_t count = 0;
    for (;;) {
        Impl::Taken taken;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->generation != startGeneration) break;
            limit += impl_->rebase - seenRebase;
            seenRebase = impl_->rebase;
            if (!impl_->takeLocked(limit, seqLimit, taken)) break;
        }
        impl_->runTaken(taken);
        ++count;
    }
    return count;
}

void MainQueue::runFor(double seconds) {
    impl_->drive(std::max(0.0, seconds), nullptr, false);
}

bool MainQueue::runUntil(const std::function<bool()>& done, double timeout) {
    return impl_->drive(std::max(0.0, timeout), &done, false);
}

void MainQueue::run() {
    impl_->drive(kInfinity, nullptr, true);
}

void MainQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
}

std::size_t MainQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->entries.size() + impl_->postedLive;
}

bool MainQueue::isQueueThread() const {
    return impl_->queueThread.load() == std::this_thread::get_id();
}

void MainQueue::clear() {
    std::unordered_map<TimerId, Impl::Entry> dropped;  // destroyed after the lock is released
    Impl::PostRing droppedPosts;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        dropped.swap(impl_->entries);
        impl_->order.clear();
        droppedPosts.swap(impl_->posted);
        impl_->postedLive = 0;
        impl_->stopRequested = false;
    }
    impl_->wake.notify_all();
}

void MainQueue::resetForTesting() {
    impl_->queueThread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->virtualClock = false;
        impl_->virtualNow = 0.0;
        impl_->virtualReached = -kInfinity;
        impl_->stopRequested = false;
        ++impl_->generation;
    }
    // Destroying a task may post another (a captured object's destructor): drop those too, within
    // reason, so that nothing from before the reset runs after it.
    for (int round = 0; round < 16; ++round) {
        std::unordered_map<TimerId, Impl::Entry> dropped;  // destroyed after the lock is released
        Impl::PostRing droppedPosts;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->entries.empty() && impl_->posted.empty()) break;
            dropped.swap(impl_->entries);
            impl_->order.clear();
            droppedPosts.swap(impl_->posted);
            impl_->postedLive = 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = false;  // a stop() from a dropped task's destructor
    }
    impl_->wake.notify_all();
}

void Deadline::armAt(double due, MainQueue::Task task) {
    if (timer_.isActive() && due_ <= due) return;
    due_ = due;
    // Assigning cancels the timer it replaces.
    timer_ = MainQueue::main().after(due - MainQueue::main().now(), std::move(task));
}

}  // namespace trevano::host
