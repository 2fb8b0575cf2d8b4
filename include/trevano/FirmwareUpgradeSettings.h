#pragma once

// How long a firmware upgrade waits for the sled, also for one that went away, and how often it
// sends a refused packet again, before it gives the upgrade up (docs/firmware.md, "Deadlines and
// resends"). An upgrade that could wait for ever would leave the sled in update mode with nobody
// told; these bound it.

namespace trevano {

struct FirmwareUpgradeSettings {
    // Seconds from the start, or from each switch to update mode, to the sled's ready event (6).
    // The sled erases its flash before it is ready, which takes far longer than any other step.
    double readyTimeout = 60.0;
    // Seconds from each packet (and from a refusal or a low-battery report) to the sled's next
    // event.
    double answerTimeout = 10.0;
    // Times one refused packet is sent again; its next refusal gives the upgrade up.
    int maxResends = 3;
    // Seconds a sled that went away during the upgrade (trevanoDisconnected) has to come back
    // (trevanoConnected); back, it is given the ready deadline again and the transfer starts
    // over from the first packet.
    double returnTimeout = 60.0;

    bool operator==(const FirmwareUpgradeSettings&) const = default;
};

// Replaces the settings, from the next wait that an upgrade begins (a wait under way keeps its
// deadline). Refused, with nothing changed, when a time-out is not a positive finite number of
// seconds or maxResends is negative. Any thread.
bool setFirmwareUpgradeSettings(const FirmwareUpgradeSettings& settings);
FirmwareUpgradeSettings firmwareUpgradeSettings();

}  // namespace trevano
