#pragma once

// The two hand-offs of a link: frames to write (any thread to the link's thread) and what the
// peer sent (the link's thread to the main queue).
//
// Threading: as each class says.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "trevano/host/Bytes.h"
#include "trevano/host/MainQueue.h"

namespace trevano::host::link {

// Bytes waiting to be written on the current connection. Every connection has an id; bytes
// queued for an earlier one are dropped, never sent on a later one. Bounded: past kLimit the
// queue is marked overflowed and the link thread drops the connection (a peer that stops reading
// must not grow the phone's memory). Safe from any thread.
class Outbox {
public:
    static constexpr std::size_t kLimit = std::size_t{1} << 20;

    // A new connection (or none, with 0): what was queued is dropped.
    void begin(std::uint64_t connection) {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection;
        bytes_.clear();
        overflowed_ = false;
    }
    // Gives false (nothing queued) when `connection` is not the current one.
    bool push(std::uint64_t connection, const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection == 0 || connection != connection_ || overflowed_) return false;
        if (bytes_.size() + bytes.size() > kLimit) {
            overflowed_ = true;
            return false;
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    // The link thread: copies up to `size` queued bytes into `out`; pop() removes what was
    // written.
    std::size_t peek(std::uint8_t* out, std::size_t size) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t n = std::min(size, bytes_.size());
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n), out);
        return n;
    }
    void pop(std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.erase(bytes_.begin(),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes_.size())));
    }
    bool empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.empty();
    }
    bool overflowed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return overflowed_;
    }
    std::uint64_t connection() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connection_;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t connection_ = 0;
    std::deque<std::uint8_t> bytes_;
    bool overflowed_ = false;
};

// Hands items to the main queue in order, one per turn: the task that takes an item posts the
// next turn after whatever that item posted, so that the phone's bytes-available event for one
// data frame runs before the next frame is delivered (each frame is its own read, as the peer
// cut it). push may be called from any thread; the handler runs on the main queue.
//
// Bounded, as what the peer sends must not grow this end's memory faster than the main queue
// takes it: offer() refuses an item once kMaxItems wait, or once their bytes (as the caller
// weighs them) would pass kMaxBytes, and the link thread then drops the connection. push() always
// queues: it is for the link's own few items (a connection up or lost), which must never be lost.
template <class Item>
class MainPump : public std::enable_shared_from_this<MainPump<Item>> {
public:
    static constexpr std::size_t kMaxItems = 16384;
    static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

    explicit MainPump(std::function<void(Item&)> handler) : handler_(std::move(handler)) {}

    // False, and nothing queued, past the bound.
    bool offer(Item item, std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.size() >= kMaxItems || bytes_ + bytes > kMaxBytes) return false;
            bytes_ += bytes;
            items_.push_back({std::move(item), bytes});
            if (posted_) return true;
            posted_ = true;
        }
        post();
        return true;
    }
    void push(Item item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back({std::move(item), 0});
            if (posted_) return;
            posted_ = true;
        }
        post();
    }
    // Drops the items waiting that `unwanted` picks (a connection given up for flooding: what it
    // sent is not handed on, and its memory goes at once).
    template <class Pred>
    void discard(Pred unwanted) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(items_, [&](const Queued& q) {
            if (!unwanted(q.item)) return false;
            bytes_ -= q.bytes;
            return true;
        });
    }
    // Whether nothing waits for the main queue.
    bool empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.empty();
    }
    // Drops what waits; the handler is not called again.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        items_.clear();
        bytes_ = 0;
    }

private:
    // Clears `posted_` if the queue drops the task unrun (a reset of the main queue), so that the
    // next push posts again.
    struct Ticket {
        std::weak_ptr<MainPump> pump;
        bool ran = false;
        ~Ticket() {
            if (ran) return;
            if (auto p = pump.lock()) {
                std::lock_guard<std::mutex> lock(p->mutex_);
                p->posted_ = false;
            }
        }
    };

    void post() {
        auto ticket = std::make_shared<Ticket>();
        ticket->pump = this->weak_from_this();
        MainQueue::main().post([ticket] {
            ticket->ran = true;
            if (auto p = ticket->pump.lock()) p->turn();
        });
    }

    void turn() {
        Item item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_ || items_.empty()) {
                posted_ = false;
                return;
            }
            item = std::move(items_.front().item);
            bytes_ -= items_.front().bytes;
            items_.pop_front();
        }
        handler_(item);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_ || items_.empty()) {
                posted_ = false;
                return;
            }
        }
        post();
    }

    struct Queued {
        Item item;
        std::size_t bytes;
    };

    std::function<void(Item&)> handler_;
    mutable std::mutex mutex_;
    std::deque<Queued> items_;
    std::size_t bytes_ = 0;
    bool posted_ = false;
    bool closed_ = false;
};

}  // namespace trevano::host::link
