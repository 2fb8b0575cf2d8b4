#pragma once

// A capture of the sled's traffic for field debugging: every read and write on the decoder, MSR
// and PM channels, with the time it happened on the main queue's clock, plus the sled's plugs and
// unplugs and the opening and closing of each channel, written as it happens to a pcapng file
// (docs/capture.md). `trevano replay FILE` feeds such a file back through the SDK's processors;
// tools/trevano.lua lets Wireshark and tshark decode it.
//
// Card data on the MSR channel is masked before it reaches the file (the framing is kept, so the
// file still replays and decodes) unless CaptureOptions::includeClearCardData is set.
//
// One capture runs at a time. It ends when its Capture object is destroyed, when stop() is
// called, when writing the file fails, or at the testing reset.
//
// Threading: main queue's thread only (start, stop, the destructor and every getter). start
// refuses any other thread with CaptureStatusNotOnMainQueue.

#include <cstdint>
#include <memory>
#include <string>

namespace trevano {

struct CaptureOptions {
    // Writes the card data of swipes as the reader sent it. Off by default: track texts and
    // encrypted blocks are masked (docs/capture.md says exactly how).
    bool includeClearCardData = false;
};

enum CaptureStatus : std::int32_t {
    CaptureStatusOK = 0,
    CaptureStatusAlreadyRunning = 1,  // another capture runs; stop it first
    CaptureStatusCannotOpenFile = 2,
    CaptureStatusWriteFailed = 3,  // the file could not be written (disk full, ...)
    CaptureStatusNotOnMainQueue = 4,
};

struct CaptureResult {
    CaptureStatus status = CaptureStatusOK;
    // One line saying what went wrong (with the path and the system's reason); empty when OK.
    std::string message;

    bool ok() const { return status == CaptureStatusOK; }
};

class Capture {
public:
    // Starts capturing to `path`. The file is made (or emptied) and readable and writable by its
    // owner only; its headers and the sled already attached, with its open channels, are written
    // at once. Gives none, and sets *result, when the capture cannot start.
    static std::unique_ptr<Capture> start(const std::string& path,
                                          const CaptureOptions& options = {},
                                          CaptureResult* result = nullptr);

    // Stops the capture, as stop() does.
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Writes the closing record and closes the file. Gives CaptureStatusOK when everything was
    // written, else the first failure. Calling it again gives the same result.
    CaptureResult stop();

    // Whether the capture is still writing (false after stop, a write failure or the testing
    // reset).
    bool isRunning() const;
    // CaptureStatusOK so far, or the failure that ended the capture.
    CaptureResult result() const;
    const std::string& path() const;
    // Packets written so far (reads, writes, plugs, unplugs, channel events).
    std::uint64_t packetCount() const;

    struct Impl;

private:
    explicit Capture(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace trevano
