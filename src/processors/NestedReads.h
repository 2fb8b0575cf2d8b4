#pragma once

// How a reader treats a read that arrives from inside a callback of the read it is handling (a
// delegate that hands over more bytes, runs the main queue, or closes the channel): the nested
// read is handled at once and to its end, in working buffers of its own, and the outer read
// then goes on with its own buffers as it left them.
//
// Buffers are kept per nesting depth and reused from read to read, so the usual read, which is
// not nested, allocates nothing and finds its buffers at once. A deque keeps each deeper
// depth's buffers in place while more are added.
//
// Threading: none of its own; used by one reader on the thread its reads arrive on.

#include <cstddef>
#include <deque>

namespace trevano {

template <class Buffers>
class NestedReads {
public:
    // While it lives, one read is being handled with buffers().
    class Scope {
    public:
        explicit Scope(NestedReads& reads) : reads_(reads), buffers_(reads.enter()) {}
        ~Scope() { --reads_.depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        Buffers& buffers() { return buffers_; }

    private:
        NestedReads& reads_;
        Buffers& buffers_;
    };

    // Reads being handled now: 0 outside any, 1 in a read, more in nested ones.
    std::size_t depth() const { return depth_; }

private:
    Buffers& enter() {
        if (depth_ == 0) {
            depth_ = 1;
            return outer_;
        }
        if (nested_.size() < depth_) nested_.emplace_back();
        return nested_[depth_++ - 1];
    }

    Buffers outer_;
    std::deque<Buffers> nested_;  // from depth 2 on
    std::size_t depth_ = 0;
};

}  // namespace trevano
