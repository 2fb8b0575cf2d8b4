#pragma once

// One handler that an object calls back, installed by an owner that may go before the object does.
// Installing it gives a token shaped like Observation and Timer: move-only; destroying it,
// assigning another to it or calling reset() removes exactly the handler it installed, and
// nothing once another handler has replaced it or the slot itself is gone. An owner that keeps the
// token as a member is never called after it is destroyed, with no liveness flag of its own.
//
// A call holds the handler it started with, so a handler may replace or remove itself, or destroy
// its owner, while it runs.
//
// Threading: one thread at a time, the slot's owner's (the main thread for the SDK's slots).

#include <functional>
#include <memory>
#include <utility>

namespace trevano::host {

template <class Signature>
class HandlerSlot;

template <class... Args>
class HandlerSlot<void(Args...)> {
    using Function = std::function<void(Args...)>;
    struct State {
        std::shared_ptr<const Function> current;
    };

public:
    class Token {
    public:
        Token() noexcept = default;
        Token(Token&& other) noexcept
            : state_(std::move(other.state_)), mine_(std::exchange(other.mine_, nullptr)) {}
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                mine_ = std::exchange(other.mine_, nullptr);
            }
            return *this;
        }
        ~Token() { reset(); }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        // Removes the handler this token installed, if it is still the slot's.
        void reset() {
            if (const std::shared_ptr<State> state = state_.lock()) {
                if (mine_ != nullptr && state->current.get() == mine_) state->current.reset();
            }
            state_.reset();
            mine_ = nullptr;
        }
        // Whether the handler it installed is still the slot's.
        bool isActive() const {
            const std::shared_ptr<State> state = state_.lock();
            return state && mine_ != nullptr && state->current.get() == mine_;
        }

    private:
        friend class HandlerSlot;
        Token(std::weak_ptr<State> state, const Function* mine) noexcept
            : state_(std::move(state)), mine_(mine) {}
        std::weak_ptr<State> state_;
        const Function* mine_ = nullptr;
    };

    HandlerSlot() : state_(std::make_shared<State>()) {}
    HandlerSlot(const HandlerSlot&) = delete;
    HandlerSlot& operator=(const HandlerSlot&) = delete;

    // Installs `handler` in place of any other; an empty one leaves the slot empty.
    [[nodiscard]] Token set(Function handler) {
        if (!handler) {
            clear();
            return Token();
        }
        auto installed = std::make_shared<const Function>(std::move(handler));
        const Function* mine = installed.get();
        state_->current = std::move(installed);
        return Token(state_, mine);
    }
    // Removes whatever handler is installed.
    void clear() { state_->current.reset(); }
    explicit operator bool() const { return static_cast<bool>(state_->current); }

    // Calls the installed handler, if any.
    void operator()(Args... args) const {
        const std::shared_ptr<const Function> handler = state_->current;
        if (handler) (*handler)(std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<State> state_;  // shared with tokens, weakly
};

}  // namespace trevano::host
