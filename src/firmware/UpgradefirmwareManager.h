#pragma once

// Sends a firmware image to the sled over the PM channel. A start reads the file, checks it and
// cuts it into packets (FirmwareImage.h), restarts the PM channel and arms the update; the next
// PM-ready event switches the sled to update mode, and from then on the sled paces the transfer
// with its firmware events: 6 ready for the first packet, 2 packet accepted, 3 packet refused,
// 5 update finished, 9 battery too low.
//
// The manager is a delegate like the application's: it registers itself with its backend when a
// transfer starts and leaves when the sled reports the end. While a transfer is armed it waits
// for each event of the sled no longer than the settings say (FirmwareUpgradeSettings.h: the
// ready event, which follows the sled's erase, gets far longer than the answer to a packet), and
// resends a refused packet a limited number of times; then it gives up (FWUpgradeTimeout,
// FWUpgradeAborted), takes the sled out of update mode and is ready for a new start. A sled
// that is unplugged has the return deadline to come back (FWUpgradeTimeout after it); back, its
// next PM-ready event starts the transfer again from the first packet.
//
// Threading: main thread only; the answer timer runs on host::MainQueue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trevano/Bytes.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

class UpgradefirmwareManager : public TrevanoDelegate<UpgradefirmwareManager>,
                               public std::enable_shared_from_this<UpgradefirmwareManager> {
public:
    // `backend` owns the manager and outlives it.
    explicit UpgradefirmwareManager(TrevanoProtocol& backend);
    ~UpgradefirmwareManager() override;
    UpgradefirmwareManager(const UpgradefirmwareManager&) = delete;
    UpgradefirmwareManager& operator=(const UpgradefirmwareManager&) = delete;
    TrevanoProtocol& backend() const { return *backend_; }

    // ---- Starting

    // Reads, checks and cuts the image, restarts the PM channel and arms the update. Every
    // refusal is reported to the delegates and leaves the manager as it was.
    void startUpdateFirmware(const std::string& filePath);
    // Registers the manager with the backend, then stops and starts the PM channel.
    void restartPMHardware();
    // The binary image's header. Arms the update (see isEnable), and takes the sled out of update
    // mode when the file has no header of an accepted image.
    SledFirmwareHeader getFirmwareheader(const std::string& filePath);

    // ---- Events

    void pmReady() override;
    void upFirmware(const Bytes& data) override;
    void trevanoConnected() override;
    void trevanoDisconnected() override;

    // ---- Image helpers

    // The packet count of a text image from its "@" pieces.
    static long calculatorPacketCounter(const std::vector<std::string>& pieceArray);
    // The content split at every "@"; none for no content (logs "file format error").
    static std::optional<std::vector<std::string>> fwblockdata(
        const std::optional<std::string>& content);
    static std::uint32_t ToDec(const std::string& tmpid);
    static Bytes ToHexData(const std::string& Decdata);
    // The file as UTF-8 text; none for an empty path (logs "file path error"), an unreadable
    // file or a text that is not UTF-8.
    static std::optional<std::string> loadFWdata(const std::string& pathToFile);
    // Logs a block of an image.
    static void sendFwblockdata(const std::string& header, const std::string& blockdata);

    // ---- State

    const std::vector<Bytes>& firmwarepacketArray() const { return firmwarepacketArray_; }
    std::int32_t sendblockdataIndex() const { return sendblockdataIndex_; }
    std::int32_t oldsendIndex() const { return oldsendIndex_; }
    double progressUppiece() const { return progressUppiece_; }
    const std::optional<std::string>& fwfilepath() const { return fwfilepath_; }
    void setFwfilepath(std::optional<std::string> path) { fwfilepath_ = std::move(path); }
    bool isUpgradeCompleted() const { return isUpgradeCompleted_; }
    // Armed: the next PM-ready event switches the sled to update mode.
    bool isEnable() const { return isEnable_; }
    void setIsEnable(bool enable) { isEnable_ = enable; }
    double Upgradepercent() const { return Upgradepercent_; }
    std::shared_ptr<DelegateList> delegateList() const { return delegateList_; }
    void setDelegateList(std::shared_ptr<DelegateList> list) { delegateList_ = std::move(list); }
    bool isSolvani() const { return isSolvani_; }
    void setIsSolvani(bool solvani) { isSolvani_ = solvani; }
    // Whether the manager is waiting for an answer of the sled.
    bool isWaitingForSled() const { return answerTimer_.isActive(); }

private:
    void report(UpgradeFirmwareResult result);
    void send(std::size_t index);
    // What the sled is waited for: its ready event (it may be erasing), an answer, or its return
    // after an unplug.
    enum class Wait { Ready, Answer, Return };
    // (Re)starts the wait for the sled's next event.
    void await(Wait wait);
    void stopWaiting();
    // Takes the sled out of update mode, forgets the transfer and reports `result`.
    void abandon(UpgradeFirmwareResult result, const std::string& reason);
    void finish();
    void reset();
    // Closes the PM channel once what is queued on it (the update-mode switch) has gone out.
    void stopPMWhenWritten(int attemptsLeft);

    TrevanoProtocol* backend_;
    std::vector<Bytes> firmwarepacketArray_;
    std::int32_t sendblockdataIndex_ = 0;
    std::int32_t oldsendIndex_ = -1;
    double progressUppiece_ = 0.0;
    std::optional<std::string> fwfilepath_;
    bool isUpgradeCompleted_ = false;
    bool isEnable_ = false;
    double Upgradepercent_ = 0.0;
    std::shared_ptr<DelegateList> delegateList_;
    bool isSolvani_ = false;

    int refusals_ = 0;  // of the packet being sent
    host::Timer answerTimer_;
    // Counts the starts, so that a delayed step of one transfer leaves the next alone.
    std::uint64_t transfer_ = 0;
};

}  // namespace trevano
