// The magnetic stripe reader: start it, read its identity and settings, change the track
// selection, and show swipes (against the virtual sled, a few test cards) with the card number
// masked, as an application must.

#include <string>

#include "demo.h"
#include "emulator.h"
#include "sim/msr/CardReader.h"
#include "trevano/Types.h"

namespace trevano::tool {

namespace {

// Gives the simulated card reader behind the virtual sled. The result is null without a virtual
// sled, and also when its MSR component is of another type, since dynamic_cast yields null then;
// callers must test it.
sim::CardReader* readerOf(const DemoContext& context) {
    return context.sled ? dynamic_cast<sim::CardReader*>(context.sled->msr().component()) : nullptr;
}

}  // namespace

// Returns nullopt on success, otherwise the reason as text. The wait below depends on
// context.heard.msrReady, which the event printer sets, so a printer has to be attached to the
// device before this is called.
Failure startMSR(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    const ProtocolConnectionStatus status = device.startMSRHardware();
    context.out->event("msr_start", JsonObject().text("status", toString(status)),
                       "starting the MSR: " + toString(status));
    // A channel that was open already counts as success, so starting twice does not fail here.
    if (status != ProtocolConnectionStatusConnected &&
        status != ProtocolConnectionStatusAlreadyConnected) {
        return "the MSR did not connect: " + toString(status) + " (the sled reports firmware " +
               device.getTrevanoFirmwareRevision() + ")";
    }
    // The channel's start-up delay comes first.
    if (!queue.runUntil([&] { return context.heard.msrReady && device.isMSRRunning(); }, 5.0)) {
        // The channel state goes into the message because a timeout alone does not tell whether
        // the channel ever opened.
        return "the MSR did not get ready within 5 s (its channel: " +
               toString(device.channelState(msrProtocolString())) + ")";
    }
    // Enabled only once the channel is ready and running; the short queue run then gives the
    // command time to be carried out before the next step.
    device.enableMSRReader();
    queue.runFor(0.25);
    return std::nullopt;
}

// The four requests return nothing here. Their answers arrive as delegate events while the queue
// runs, and nothing checks that all of them came.
void msrSettings(DemoContext& context) {
    Trevano& device = *context.device;
    say(context,
        "asking for the MSR's serial number, firmware version, track selection and "
        "security level");
    device.requestMSRSerialNumber();
    device.requestMSRFirmwareVersion();
    device.requestMSRTrackSettings();
    device.requestMSRSecurityLevel();
    host::MainQueue::main().runFor(2.0);
}

// Picks one of three ways to get swipes: the simulated reader, the emulated backend, or a person
// at a real sled.
Failure swipeCards(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    // Swipes may have been counted earlier in the run, so success is judged by growth: 3 before
    // and 3 after is a failure, 3 and 4 is not.
    const int before = context.heard.swipes;
    if (sim::CardReader* reader = readerOf(context)) {
        say(context, "swiping the test cards");
        for (const sim::TestCard& card : sim::testCards()) {
            // Each card gets half a second of queue time, so its event is printed before the next
            // card is swiped.
            reader->swipe(card);
            queue.runFor(0.5);
        }
        say(context, "track selection set to " + toString(TrackSelectionRequire2) + ", read back");
        device.setMSRTrackSelection(TrackSelectionRequire2);
        // Read back after the set, so the printed selection is the one the reader reports and not
        // the one asked for.
        device.requestMSRTrackSettings();
        queue.runFor(1.0);
        reader->swipe(sim::testCards()[0]);
        queue.runFor(0.5);

        say(context, "encryption on: " + toString(DUKPTkeymanagement) + ", " +
                         toString(EnableAESEncryption));
        device.enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption);
        device.requestMSRSecurityLevel();
        queue.runFor(1.0);
        // Swiped with encryption on, to show the other form of the swipe event: a block that
        // starts with 0x02 is reported by its size only.
        reader->swipe(sim::testCards()[1]);
        queue.runFor(0.5);
        say(context, "encryption off, any track");
        // The reader is left unencrypted and accepting any track, so the settings tried above do
        // not carry over to later swipes.
        device.enableMSRCrypto(Fixkeymanagement, EncryptionDisabled);
        device.setMSRTrackSelection(TrackSelectionAnyTrack);
        queue.runFor(1.0);
    } else if (context.emulator) {
        say(context, "two swipes on the emulated sled");
        emulatedSwipe();
        queue.runFor(1.0);
        emulatedSwipe();
        queue.runFor(1.0);
    } else {
        return std::nullopt;  // a sled over the link: swipes come when someone swipes
    }
    // One swipe is enough to pass; the check does not compare the count with the number of cards
    // swiped.
    if (context.heard.swipes == before) return "no swipe reached the application";
    return std::nullopt;
}

void stopMSR(DemoContext& context) {
    Trevano& device = *context.device;
    device.stopMSRHardware();
    say(context, std::string("MSR stopped; running: ") + (device.isMSRRunning() ? "yes" : "no"));
}

}  // namespace trevano::tool
