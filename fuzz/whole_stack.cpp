// The virtual sled as `trevano sled` serves it, whole (scan engine, card reader, PM controller
// and its boot loader, either model), written to by a phone that sends anything: what any phone
// of `trevano sled` can do. Every length the sled reads from what it is sent must be checked;
// ASan says when one is not.
//
// Input: byte 0 picks the model (bit 0: the second) and the firmware revision (bit 1: one before
// the length framing). Then chunks, each a header byte, a length byte and that many bytes:
// the header's low two bits pick the protocol (decoder, MSR, PM; 3 puts the PM controller in
// update mode first), bit 2 closes and opens that protocol's session again before the write, and
// its high five bits the time that passes after it (in 20 ms steps).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/HostTesting.h"
#include "sim/VirtualSled.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace {

using namespace trevano;

// The phone's end of one protocol: reads are taken and dropped, as a phone that does not listen.
std::shared_ptr<host::Session> open(const std::shared_ptr<host::Accessory>& accessory,
                                    const std::string& protocol) {
    std::shared_ptr<host::Session> session = host::Session::open(accessory, protocol);
    if (!session) return nullptr;
    std::weak_ptr<host::Session> weak = session;
    session->setEventHandler([weak](host::SessionEvent event) {
        const std::shared_ptr<host::Session> s = weak.lock();
        if (s && event == host::SessionEvent::BytesAvailable) s->read(s->bytesAvailable());
    });
    return session;
}

void write(host::Session& session, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t taken = session.write(data + done, size - done);
        if (taken == 0) return;  // closed
        done += taken;
        host::MainQueue::main().runFor(0.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    // The sled needs the host layer only: the library's own globals are not touched.
    host::resetHostForTesting();
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Log::setSink([](const std::string&) {});
    {
        sim::SledConfig config;
        config.model = (data[0] & 1) ? sim::SledModel::Second : sim::SledModel::First;
        if (data[0] & 2) config.firmwareRevision = "1.1.9";
        sim::VirtualSled sled(config);
        if (!sled.plug()) __builtin_trap();
        const std::array<std::string, 3> protocols{decoderProtocolString(), msrProtocolString(),
                                                   pmProtocolString()};
        std::array<std::shared_ptr<host::Session>, 3> sessions;
        for (std::size_t p = 0; p < protocols.size(); ++p) {
            sessions[p] = open(sled.accessory(), protocols[p]);
        }
        queue.runFor(0.0);
        for (std::size_t at = 1; at + 1 < size;) {
            const std::uint8_t header = data[at];
            const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
            const std::uint8_t* bytes = data + at + 2;
            at += 2 + length;
            std::size_t p = header & 3;
            if (p == 3) {
                // The boot loader takes firmware packets only in update mode.
                static const std::uint8_t kEnterUpdate[] = {0x04, 0x10, 0x01, 0x00, 0xEB};
                p = 2;
                if (sessions[p]) write(*sessions[p], kEnterUpdate, sizeof kEnterUpdate);
            }
            if (header & 4) {
                if (sessions[p]) sessions[p]->close();
                sessions[p] = open(sled.accessory(), protocols[p]);
                queue.runFor(0.0);
            }
            if (sessions[p]) write(*sessions[p], bytes, length);
            queue.runFor((header >> 3) * 0.02);
        }
        queue.runFor(1.0);  // the controller's stale input, the boot loader's answers
        for (std::shared_ptr<host::Session>& s : sessions) {
            if (s) s->close();
        }
        sled.unplug();
        queue.runFor(0.0);
    }
    host::resetHostForTesting();
    return 0;
}
