/*
 * Gives the sled tests a phone-side session that collects its reads, byte helpers to build the
 * expected ones, and a fixture that resets the shared host state before each test. The sled's
 * packets reach Phone when the main queue runs, so a test sends, drains, and then compares the
 * reads whole. Draining moves the virtual clock by nothing and runs what is due now.
 */
#pragma once

// The phone's side for the virtual sled's tests: a session that records every bytes-available
// event as one read, as the library's channel does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/VirtualSled.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/MainQueue.h"

namespace trevano::sim::testing {

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Concatenates byte pieces: cat({{0x11, 0x00}, bytesOf("AB")}).
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// `count` bytes counting up from `first`, so that a misplaced cut shows.
inline Bytes pattern(std::size_t count, std::uint8_t first = 0) {
    Bytes out(count);
    // The value wraps after 255, so with first at 0 byte 256 is 0 again.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

class Phone {
public:
    Phone(const std::shared_ptr<host::Accessory>& accessory, const std::string& protocol) {
        session = host::Session::open(accessory, protocol);
        if (!session) return;
        // The handler keeps this, so a Phone must stay where it was built while its session lives.
        session->setEventHandler([this](host::SessionEvent event) {
            if (event == host::SessionEvent::EndEncountered) ended = true;
            if (event != host::SessionEvent::BytesAvailable) return;
            if (const std::size_t n = session->bytesAvailable()) reads.push_back(session->read(n));
        });
    }

    void write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The session may take fewer bytes than offered: with a window of 3, ten bytes go as
            // 3, 3, 3 and 1. The assert below leaves on 0, which would otherwise loop forever.
            const std::size_t taken = session->write(bytes.data() + done, bytes.size() - done);
            ASSERT_GT(taken, 0U);
            done += taken;
        }
    }

    std::shared_ptr<host::Session> session;
    std::vector<Bytes> reads;
    bool ended = false;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::MainQueue::main().clear();
        host::MainQueue::main().useVirtualClock();
        host::AccessoryManager::shared().reset();
        host::Session::setOutputWindow(4096);
    }

    static void drain() { host::MainQueue::main().runFor(0.0); }
};

}  // namespace trevano::sim::testing
