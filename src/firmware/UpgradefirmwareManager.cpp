#include "firmware/UpgradefirmwareManager.h"

#include <limits>
#include <sstream>
#include <string_view>

#include "device/TrevanoUtility.h"
#include "firmware/FirmwareImage.h"
#include "trevano/FirmwareUpgradeSettings.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/Files.h"
#include "trevano/host/FirmwareSignature.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

// The image file, unless it is larger than an image of its kind can be: that one is not read
// (*tooLarge), and the log says why.
std::optional<Bytes> readImageFile(const std::string& path, std::size_t largest, const char* kind,
                                   bool* tooLarge) {
    std::optional<Bytes> file = host::Files::contentsAtPath(path, largest, tooLarge);
    if (*tooLarge) {
        host::Log::write("firmware image: the file holds more than the " + std::to_string(largest) +
                         " bytes that " + kind + " image can take");
    }
    return file;
}

// Firmware-group messages of the sled: byte 1 is 0x10, byte 2 the event.
constexpr std::uint8_t kFirmwareGroup = 0x10;
enum : std::uint8_t {
    kPacketAccepted = 2,
    kPacketFailed = 3,
    kUpdateFinished = 5,
    kReadyForFirstPacket = 6,
    kBatteryTooLow = 9,
};

// How the completion log line cuts the version out of a file name such as
// "Trevano_1.7.0_Firmware.txt".
constexpr std::size_t kNamePrefix = 8;   // "Trevano_"
constexpr std::size_t kNameSuffix = 13;  // "_Firmware.txt"
// How an absent text shows in a log line.
constexpr const char* kAbsent = "(null)";

// Waiting for the update-mode switch to leave before the PM channel closes.
constexpr double kWritePollInterval = 0.05;
// At 0.05 s a poll this waits about 2 s at most, after which the channel is closed regardless.
constexpr int kWritePolls = 40;

// The view borrows the bytes, so they must outlive it.
std::string_view asText(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The characters of a text from `first`, `count` of them, counted in code points.
std::string characters(std::string_view text, std::size_t first, std::size_t count) {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t index = 0;
    // Runs one step past the last byte so that the end of the text counts as a boundary too;
    // otherwise a range reaching the end would never be closed. The caller must ask for a range
    // that lies inside the text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool boundary =
            i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (!boundary) continue;
        if (index == first) begin = i;
        if (index == first + count) {
            end = i;
            break;
        }
        ++index;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

// Only the address is kept, so the backend must outlive this object.
UpgradefirmwareManager::UpgradefirmwareManager(TrevanoProtocol& backend) : backend_(&backend) {}

UpgradefirmwareManager::~UpgradefirmwareManager() = default;

// ---- Starting

void UpgradefirmwareManager::startUpdateFirmware(const std::string& filePath) {
    if (filePath.empty()) {
        report(FilePathError);
        return;
    }
    // The sled attached now decides the kind of image; the flag set when it last connected may
    // belong to another sled.
    const SledType type = TrevanoUtility::getDeviceType();
    const bool binary = type != UNKNOW ? type == SOLVANI : isSolvani_;
    bool tooLarge = false;
    const std::optional<Bytes> file =
        readImageFile(filePath, binary ? firmware::kLargestBinaryFile : firmware::kLargestTextFile,
                      binary ? "a binary" : "a text", &tooLarge);
    if (tooLarge) {
        report(FWPacketError);
        return;
    }
    if (!file || file->empty()) {
        report(FileReadError);
        return;
    }
    if (type != UNKNOW) isSolvani_ = type == SOLVANI;

    firmware::PreparedImage image;
    if (isSolvani_) {
        // The kind first: a text image would only fail the signature, which would not say why.
        if (firmware::isTextImage(*file)) {
            host::Log::write(
                "firmware image: a text image, the first sled model's kind; this sled takes a "
                "signed binary image");
            report(FWPacketError);
            return;
        }
        if (file->size() > std::numeric_limits<std::uint32_t>::max() ||
            host::SB_VERIFY_ecdsa(file->data(), static_cast<std::uint32_t>(file->size())) != 0) {
            report(SecurityError);
            return;
        }
        image = firmware::cutBinaryImage(*file);
    } else {
        image = firmware::cutTextImage(asText(*file));
    }
    if (!image.ok()) {
        host::Log::write(image.detail);
        report(firmware::resultFor(image.problem));
        return;
    }

    // Whatever an unfinished start left belongs to another image.
    ++transfer_;
    firmwarepacketArray_ = std::move(image.packets);
    sendblockdataIndex_ = 0;
    Upgradepercent_ = 0.0;
    refusals_ = 0;
    const long pieces =
        isSolvani_ ? static_cast<long>(firmwarepacketArray_.size()) : image.packetCount;
    progressUppiece_ = static_cast<double>(1.0f / static_cast<float>(pieces));
    isEnable_ = true;
    restartPMHardware();
    report(StartSuccessfully);
    await(Wait::Ready);
}

void UpgradefirmwareManager::restartPMHardware() {
    // Registered before the restart so that the ready event finds its listener. finish and abandon
    // remove it again. An object not owned by a shared_ptr has nothing to register.
    if (std::shared_ptr<UpgradefirmwareManager> self = weak_from_this().lock()) {
        backend_->addTrevanoDelegate_(self);
    }
    backend_->stopPMHardware_();
    backend_->startPMHardware_();
}

SledFirmwareHeader UpgradefirmwareManager::getFirmwareheader(const std::string& filePath) {
    isEnable_ = true;
    SledFirmwareHeader header;
    if (filePath.empty()) {
        host::Log::write("file path error");
        return header;
    }
    // Asked of either kind of image; a text image has no header to read.
    bool tooLarge = false;
    const std::optional<Bytes> file =
        readImageFile(filePath, firmware::kLargestTextFile, "an", &tooLarge);
    if (!file || file->empty()) {
        if (!tooLarge) host::Log::write("It can NOT open the file or read it's content");
        backend_->disableUpdateFirmware_();
        return header;
    }
    header = firmware::readHeader(*file);
    if (!firmware::isAcceptedHeader(header)) backend_->disableUpdateFirmware_();
    return header;
}

// ---- Events

void UpgradefirmwareManager::pmReady() {
    if (!isEnable_) return;
    backend_->enableUpdateFirmware_();
    // The sled erases its flash before it says it is ready.
    await(Wait::Ready);
}

void UpgradefirmwareManager::upFirmware(const Bytes& data) {
    if (data.size() < 3 || data[1] != kFirmwareGroup) return;
    const auto size = static_cast<std::int64_t>(firmwarepacketArray_.size());
    switch (data[2]) {
        case kPacketAccepted:
            ++sendblockdataIndex_;
            Upgradepercent_ += progressUppiece_;
            refusals_ = 0;
            if (sendblockdataIndex_ >= 0 && sendblockdataIndex_ < size) {
                send(static_cast<std::size_t>(sendblockdataIndex_));
                if (delegateList_) {
                    deliver<&TrevanoEventsProtocol::upgradePercent>(*delegateList_,
                                                                    Upgradepercent_);
                }
            } else if (size > 0 && sendblockdataIndex_ == size) {
                // The sled has every packet: the progress says so exactly, whatever the sum of
                // the single-precision steps came to.
                Upgradepercent_ = 1.0;
                if (delegateList_) {
                    deliver<&TrevanoEventsProtocol::upgradePercent>(*delegateList_, 1.0);
                }
            }
            break;
        case kPacketFailed:
            if (sendblockdataIndex_ < 0 || sendblockdataIndex_ >= size) return;
            if (++refusals_ > firmwareUpgradeSettings().maxResends) {
                abandon(FWUpgradeAborted, "firmware upgrade: the sled refused packet " +
                                              std::to_string(sendblockdataIndex_ + 1) +
                                              " again after " + std::to_string(refusals_ - 1) +
                                              " resends");
                return;
            }
            send(static_cast<std::size_t>(sendblockdataIndex_));
            report(FWUpgradeError);
            break;
        case kUpdateFinished:
            finish();
            return;
        case kReadyForFirstPacket:
            sendblockdataIndex_ = 0;
            // The transfer starts over, and so does its progress.
            Upgradepercent_ = 0.0;
            refusals_ = 0;
            if (size > 0) {
                send(0);
                report(SledReadyUpgrade);
            }
            break;
        case kBatteryTooLow:
            report(SLEDBatteryTooLowToUpgrade);
            break;
        default:
            return;
    }
    if (isEnable_) await(Wait::Answer);
}

void UpgradefirmwareManager::trevanoConnected() {
    std::weak_ptr<UpgradefirmwareManager> weak = weak_from_this();
    host::MainQueue::main().post([weak] {
        if (auto self = weak.lock()) self->isSolvani_ = TrevanoUtility::getDeviceType() == SOLVANI;
    });
    // The PM channel comes back with the sled; its ready event restarts the transfer.
    if (isEnable_) await(Wait::Ready);
}

void UpgradefirmwareManager::trevanoDisconnected() {
    isSolvani_ = false;
    // An unplugged sled cannot answer: the transfer waits for it to come back, but not for ever,
    // or an application would never hear that its upgrade is over.
    if (isEnable_) {
        await(Wait::Return);
    } else {
        stopWaiting();
    }
}

// ---- Image helpers

long UpgradefirmwareManager::calculatorPacketCounter(const std::vector<std::string>& pieceArray) {
    // The views borrow the caller's strings, which is enough for the length of this call.
    const std::vector<std::string_view> pieces(pieceArray.begin(), pieceArray.end());
    return firmware::countTextPackets(pieces);
}

std::optional<std::vector<std::string>> UpgradefirmwareManager::fwblockdata(
    const std::optional<std::string>& content) {
    if (!content) {
        host::Log::write("file format error");
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    // Each piece is copied, since the views point into content and the result may outlive it.
    for (std::string_view piece : firmware::splitPieces(*content)) pieces.emplace_back(piece);
    return pieces;
}

std::uint32_t UpgradefirmwareManager::ToDec(const std::string& tmpid) {
    return firmware::toDec(tmpid);
}

Bytes UpgradefirmwareManager::ToHexData(const std::string& Decdata) {
    return firmware::toHexData(Decdata);
}

std::optional<std::string> UpgradefirmwareManager::loadFWdata(const std::string& pathToFile) {
    if (pathToFile.empty()) {
        host::Log::write("file path error");
        return std::nullopt;
    }
    bool tooLarge = false;
    const std::optional<Bytes> file =
        readImageFile(pathToFile, firmware::kLargestTextFile, "a text", &tooLarge);
    if (!file || !firmware::isUtf8(asText(*file))) return std::nullopt;
    return std::string(asText(*file));
}

void UpgradefirmwareManager::sendFwblockdata(const std::string& header,
                                             const std::string& blockdata) {
    // Only writes to the log; packets leave through send. The length is in characters, not bytes.
    host::Log::write("header:" + header + "  blockdata:" + blockdata +
                     "  len:" + std::to_string(firmware::characterCount(blockdata)));
}

// ---- Transfer

void UpgradefirmwareManager::report(UpgradeFirmwareResult result) {
    if (delegateList_) {
        deliver<&TrevanoEventsProtocol::upgradingFirmwareResult>(*delegateList_, result);
    }
}

void UpgradefirmwareManager::send(std::size_t index) {
    // The index is not checked here; upFirmware compares it with the packet count before each
    // call.
    backend_->updatefirmware_(firmwarepacketArray_[index]);
}

void UpgradefirmwareManager::await(Wait wait) {
    answerTimer_.reset();
    const FirmwareUpgradeSettings settings = firmwareUpgradeSettings();
    const double seconds = wait == Wait::Ready    ? settings.readyTimeout
                           : wait == Wait::Answer ? settings.answerTimeout
                                                  : settings.returnTimeout;
    std::ostringstream reason;
    reason << "firmware upgrade: the sled "
           << (wait == Wait::Ready    ? "was not ready for the first packet"
               : wait == Wait::Answer ? "did not answer"
                                      : "went away and did not come back")
           << " within " << seconds << " s";
    // The task locks the manager: abandoning the transfer may drop its last owner.
    std::weak_ptr<UpgradefirmwareManager> weak = weak_from_this();
    answerTimer_ = host::MainQueue::main().after(seconds, [weak, reason = reason.str()] {
        auto self = weak.lock();
        if (!self) return;
        self->answerTimer_.reset();
        self->abandon(FWUpgradeTimeout, reason);
    });
}

void UpgradefirmwareManager::stopWaiting() {
    answerTimer_.reset();
}

void UpgradefirmwareManager::abandon(UpgradeFirmwareResult result, const std::string& reason) {
    stopWaiting();
    host::Log::write(reason);
    backend_->disableUpdateFirmware_();
    if (std::shared_ptr<UpgradefirmwareManager> self = weak_from_this().lock()) {
        backend_->removeTrevanoDelegate_(self);
    }
    // Cleared before the result goes out, so delegates hear of it when the manager is idle again.
    reset();
    report(result);
}

void UpgradefirmwareManager::finish() {
    stopWaiting();
    if (std::shared_ptr<UpgradefirmwareManager> self = weak_from_this().lock()) {
        backend_->removeTrevanoDelegate_(self);
    }
    // Comes before stopPMWhenWritten, which waits for this very write to leave the channel.
    backend_->disableUpdateFirmware_();
    stopPMWhenWritten(kWritePolls);
    if (delegateList_) deliver<&TrevanoEventsProtocol::upgradeFirmwareCompleted>(*delegateList_);
    isUpgradeCompleted_ = true;
    reset();
    std::string version = kAbsent;
    // "Trevano_1.7.0_Firmware.txt" has 26 characters; less 8 and 13 that leaves 5, "1.7.0". A
    // shorter name would make the subtraction wrap, so it logs the absent text instead.
    if (fwfilepath_ && firmware::characterCount(*fwfilepath_) >= kNamePrefix + kNameSuffix) {
        version = characters(*fwfilepath_, kNamePrefix,
                             firmware::characterCount(*fwfilepath_) - kNamePrefix - kNameSuffix);
    }
    host::Log::write((fwfilepath_ ? *fwfilepath_ : std::string(kAbsent)) + "-" + version);
}

void UpgradefirmwareManager::reset() {
    // transfer_ is deliberately not part of this: a poll in stopPMWhenWritten may still be pending
    // and compares against it.
    firmwarepacketArray_.clear();
    sendblockdataIndex_ = 0;
    oldsendIndex_ = -1;
    Upgradepercent_ = 0.0;
    isEnable_ = false;
    refusals_ = 0;
}

void UpgradefirmwareManager::stopPMWhenWritten(int attemptsLeft) {
    std::shared_ptr<ProtocolController> channel = backend_->getPMController_();
    std::weak_ptr<UpgradefirmwareManager> weak = weak_from_this();
    // Closes at once when there is nothing to wait for or the polls are used up. An expired weak
    // pointer means that a delayed call could not reach this object, so waiting would leave the
    // channel open.
    if (!channel || channel->pendingWriteCount() == 0 || attemptsLeft <= 0 || weak.expired()) {
        backend_->stopPMHardware_();
        return;
    }
    // Remembers which transfer asked for the closing. startUpdateFirmware raises the number, which
    // makes an older poll give up.
    const std::uint64_t transfer = transfer_;
    host::MainQueue::main().postAfter(kWritePollInterval, [weak, transfer, attemptsLeft] {
        auto self = weak.lock();
        // A new start has taken the channel over meanwhile.
        if (!self || self->transfer_ != transfer) return;
        self->stopPMWhenWritten(attemptsLeft - 1);
    });
}

}  // namespace trevano
