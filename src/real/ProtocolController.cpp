#include "trevano/backend/ProtocolController.h"

#include <algorithm>
#include <span>

#include "backend/CaptureTap.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

// Create channels through a shared_ptr, as here: the timers use weak_from_this() and the
// notifications shared_from_this().
std::shared_ptr<ProtocolController> ProtocolController::initWithDelays(double startUpDelay,
                                                                       double writeDelay) {
    return std::make_shared<ProtocolController>(startUpDelay, writeDelay);
}

ProtocolController::ProtocolController(double startUpDelay, double writeDelay)
    : startUpDelay_(startUpDelay), writeDelay_(writeDelay) {
    dataArrived_.name = AccessoryDataReceivedNotification;
}

ProtocolController::~ProtocolController() {
    if (session_) session_->close();
}

void ProtocolController::setupControllerForAccessory(
    const std::shared_ptr<host::Accessory>& accessory, const std::string& protocolString) {
    accessory_ = accessory;
    protocolString_ = protocolString;
}

SessioonStatus ProtocolController::openSession() {
    // Only an open session blocks a new one; a session object that is no longer open is replaced
    // below. Without an accessory, `error` stays None and the result is SessionFailNoProtocal.
    if (session_ && session_->isOpen()) return SessionAlreadyExisting;
    host::Session::OpenError error = host::Session::OpenError::None;
    session_ = accessory_ ? host::Session::open(accessory_, protocolString_, &error) : nullptr;
    if (!session_) {
        return error == host::Session::OpenError::AlreadyOpen ? SessionAlreadyExisting
                                                              : SessionFailNoProtocal;
    }
    std::weak_ptr<ProtocolController> weak = weak_from_this();
    session_->setEventHandler([weak](host::SessionEvent event) {
        if (auto self = weak.lock()) self->handleSessionEvent(event);
    });
    host::MainQueue::main().postAfter(startUpDelay_, [weak] {
        if (auto self = weak.lock()) self->postReady();
    });
    if (capture::Tap* tap = capture::activeTap()) tap->channelOpened(*this);
    return SessionOpenSuccessfully;
}

void ProtocolController::postReady() {
    // The session may have closed during the start-up delay, and then nothing is announced.
    if (!session_ || !session_->isOpen()) return;
    host::NotificationCenter::defaultCenter().post(SledProtocolReadyNotification,
                                                   shared_from_this());
}

void ProtocolController::handleSessionEvent(host::SessionEvent event) {
    if (event == host::SessionEvent::EndEncountered) {
        // The slot holds the handler through the call: the owner's close clears it.
        sessionEnded_();
        return;
    }
    if (event != host::SessionEvent::BytesAvailable) return;
    // One broadcast per arrival; the receiver reads what is there. Nothing to say if an earlier
    // broadcast's reader took these bytes already.
    if (readBytesAvailable() == 0) return;
    if (postingDataArrived_) {  // a handler drove the queue: a broadcast of its own
        host::NotificationCenter::defaultCenter().post(AccessoryDataReceivedNotification,
                                                       shared_from_this());
        return;
    }
    postingDataArrived_ = true;
    dataArrived_.sender = shared_from_this();
    host::NotificationCenter::defaultCenter().post(dataArrived_);
    dataArrived_.sender.reset();  // no cycle through the channel itself
    postingDataArrived_ = false;
}

// Messages added before this call have stayed in the queue unscheduled; this starts them, and
// later ones schedule themselves in addToWriteQueue.
void ProtocolController::ExcuteCommandQueue() {
    isReadyExeCommand_ = true;
    if (!writeQueue_.empty()) scheduleWrite(0.0);
}

void ProtocolController::addToWriteQueue(const Bytes& data, RequestType type,
                                         std::function<void()> sent) {
    // Empty data is not queued, and its `sent` is never called.
    if (data.empty()) return;
    writeQueue_.push_back(QueuedWrite{data, 0, static_cast<std::int32_t>(type), std::move(sent)});
    if (isReadyExeCommand_) scheduleWrite(0.0);
}

// Adds a callback to the last message still in the queue, even one already partly written. False
// means that nothing is waiting, so the callback will not run; call it right after
// addToWriteQueue, before the main queue can send the message.
bool ProtocolController::alsoWhenNewestSent(std::function<void()> sent) {
    if (writeQueue_.empty() || !sent) return false;
    std::function<void()>& current = writeQueue_.back().sent;
    if (!current) {
        current = std::move(sent);
    } else {
        // Both callbacks move into one closure and run in the order they were added; a third call
        // wraps this closure again.
        current = [first = std::move(current), then = std::move(sent)] {
            first();
            then();
        };
    }
    return true;
}

void ProtocolController::scheduleWrite(double delay) {
    // At most one write timer is pending. A call made meanwhile changes nothing, even if its delay
    // is shorter.
    if (writeScheduled_) return;
    writeScheduled_ = true;
    // Keeps the pause after the last message, whoever asks. With writeDelay_ 0.1 and a message
    // finished at 5.00, nextWriteTime_ is 5.10: a message added at 5.04 with delay 0 waits 0.06,
    // one added at 7.00 waits 0.
    const double due = std::max(delay, nextWriteTime_ - host::MainQueue::main().now());
    std::weak_ptr<ProtocolController> weak = weak_from_this();
    host::MainQueue::main().postAfter(due, [weak] {
        if (auto self = weak.lock()) {
            // Cleared before writeNext, which may schedule the next write; with the flag still
            // set, that request would be ignored and the queue would stall.
            self->writeScheduled_ = false;
            self->writeNext();
        }
    });
}

void ProtocolController::writeNext() {
    if (writeQueue_.empty() || !session_ || !session_->isOpen()) return;
    QueuedWrite& message = writeQueue_.front();
    // The stream may take a message in several pieces; it leaves whole before the next one.
    while (message.written < message.data.size()) {
        const std::size_t taken = session_->write(message.data.data() + message.written,
                                                  message.data.size() - message.written);
        // The stream takes nothing more for now. If it took 128 of 300 bytes, the message stays at
        // the front with `written` at 128, and the next attempt, writeDelay_ later, goes on from
        // there.
        if (taken == 0) break;
        if (capture::Tap* tap = capture::activeTap()) {
            tap->channelWrote(*this, std::span(message.data).subspan(message.written, taken),
                              message.type, static_cast<bool>(message.sent),
                              message.written + taken == message.data.size());
        }
        message.written += taken;
    }
    if (message.written < message.data.size()) {
        scheduleWrite(writeDelay_);
        return;
    }
    // Moved out first, since pop_front destroys the message. The callback runs last, when queue,
    // pause and timer are settled, so it may queue more messages or close the session.
    const std::function<void()> sent = std::move(message.sent);
    writeQueue_.pop_front();
    nextWriteTime_ = host::MainQueue::main().now() + writeDelay_;
    if (!writeQueue_.empty()) scheduleWrite(writeDelay_);
    if (sent) sent();
}

bool ProtocolController::isSessionOpen() const {
    return session_ && session_->isOpen();
}

// Stricter than isSessionOpen: the accessory must also still be connected.
bool ProtocolController::isLive() const {
    return isSessionOpen() && accessory_ && accessory_->isConnected();
}

std::size_t ProtocolController::readBytesAvailable() const {
    return session_ ? session_->bytesAvailable() : 0;
}

Bytes ProtocolController::readData(std::size_t count) {
    Bytes bytes = session_ ? session_->read(count) : Bytes{};
    if (capture::Tap* tap = capture::activeTap()) tap->channelRead(*this, bytes);
    return bytes;
}

std::size_t ProtocolController::readAvailableInto(Bytes& into) {
    if (!session_) {
        // Cleared so that bytes from an earlier read are not taken for new data.
        into.clear();
        return 0;
    }
    const std::size_t count = session_->read(into, session_->bytesAvailable());
    if (capture::Tap* tap = capture::activeTap()) tap->channelRead(*this, into);
    return count;
}

void ProtocolController::closeSession() {
    if (session_) {
        if (capture::Tap* tap = capture::activeTap()) tap->channelClosed(*this);
        session_->setEventHandler(nullptr);
        session_->close();
        session_.reset();
    }
    writeQueue_.clear();
    isReadyExeCommand_ = false;
    sessionEnded_.clear();
}

}  // namespace trevano
