// The runs that drive a sled through the facade: the sled is plugged (the built-in virtual one),
// reached over the link, or emulated; the facade is made; the parts run; a run that did not show
// what it promised ends with one line saying why.

#include <memory>
#include <string>

#include "demo.h"
#include "emulator.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "sled.h"
#include "trevano/host/Host.h"
#include "trevano_devtools/Capture.h"

namespace trevano::tool {

namespace {

// An upper limit, as the wait ends once the sled has connected. The messages in start() spell it
// out as "5 s", so change them together with it.
constexpr double kConnectWithin = 5.0;  // seconds
constexpr double kStartUp = 1.0;        // the backend's start-up work after the connect greeting

// A component the sled has not got yet, added.
template <class T>
void ensureComponent(sim::Endpoint& endpoint) {
    // The cast gives null both when there is no component and when it is of another type; in
    // either case a new T is put in. A component that is a T, or derived from it, stays as it is.
    if (!dynamic_cast<T*>(endpoint.component())) endpoint.emplaceComponent<T>();
}

// One run from connect to teardown. start() comes first, since it fills the device that identity()
// and the parts use; finish() comes last and only on success. When a part fails, the run returns
// early and the destructor alone releases what was set up.
class Session {
public:
    // The barcodes pointer refers to the Session's own copy of the choice, not to the parameter,
    // so a Session must stay where it was built. `out` is borrowed and has to outlive it.
    Session(const SledChoice& choice, Output& out) : choice_(choice) {
        context_.out = &out;
        context_.emulator = choice.emulator;
        context_.remote = choice.connect.has_value();
        context_.barcodes = &choice_.barcodes;
    }

    // Gives nothing on success, otherwise the reason as text. The sled or link is prepared first,
    // then the facade, the printer and the capture; the virtual sled is plugged only after these,
    // so that they are in place when it connects.
    Failure start() {
        host::MainQueue& queue = host::MainQueue::main();
        host::Device::setMachineIdentifier(choice_.emulator ? "x86_64" : "phone12,1");
        host::Device::setBatteryLevel(0.8f);
        // An address to connect to takes precedence over the emulator. With neither, the virtual
        // sled is built here, and the later tests of sled_ rely on its being null in the other
        // cases.
        if (choice_.connect) {
            std::string error;
            link_ = connectSled(*choice_.connect, &error);
            if (!link_) return "cannot connect to " + *choice_.connect + ": " + error;
        } else if (!choice_.emulator) {
            sim::SledConfig config;
            config.model = choice_.secondModel ? sim::SledModel::Second : sim::SledModel::First;
            config.firmwareRevision = choice_.firmware;
            sled_ = std::make_unique<sim::VirtualSled>(config);
            // All three answer from the start: a component added later would find every
            // question asked meanwhile waiting and answer them all at once.
            ensureComponent<sim::ScanEngine>(sled_->decoder());
            ensureComponent<sim::CardReader>(sled_->msr());
            ensureComponent<sim::PMController>(sled_->pm());
            // Borrowed; sled_ remains the owner.
            context_.sled = sled_.get();
        }
        context_.device = Trevano::sharedTrevanoDevice();
        // A sled that goes away and comes back (a served one restarting, a replug) gets the
        // channels the run had open back, so the run goes on where it was.
        context_.device->setReopenChannelsAfterReplug(true);
        printer_ = makeEventPrinter(context_);
        if (!choice_.capture.empty()) {
            CaptureOptions options;
            options.includeClearCardData = choice_.clearCardData;
            CaptureResult result;
            capture_ = Capture::start(choice_.capture, options, &result);
            if (!capture_) return "cannot capture: " + result.message;
        }
        if (sled_) {
            sled_->plug();
            say(context_, "virtual sled plugged in");
        } else if (choice_.emulator) {
            prepareEmulatedSled(context_);
        }
        // Runs the main queue until the connection is heard of or the limit passes. A sled that
        // connects after 0.2 s ends the wait there, and the remaining 4.8 s are not spent.
        if (!queue.runUntil([&] { return context_.heard.connected; }, kConnectWithin)) {
            return choice_.connect ? "no sled appeared at " + *choice_.connect + " within 5 s"
                                   : std::string("no sled connected within 5 s");
        }
        // Unlike the wait above, this always takes the full second, and the queue has to run for
        // the start-up work to get done before the first part makes its requests.
        queue.runFor(kStartUp);
        return std::nullopt;
    }

    void identity() {
        Trevano& device = *context_.device;
        Output& out = *context_.out;
        const char* backend = context_.emulator
                                  ? "emulated sled"
                                  : (context_.remote ? "real sled over the link" : "real sled");
        out.event("sdk",
                  JsonObject()
                      .text("version", device.getSDKshortVersion())
                      .text("build", device.getSDKbuildNumber())
                      .text("backend", backend),
                  "SDK " + device.getSDKshortVersion() + " (build " + device.getSDKbuildNumber() +
                      "), backend: " + backend);
        out.event("identity",
                  JsonObject()
                      .text("name", device.getTrevanoName())
                      .text("model_number", device.getTrevanoModelNumber())
                      .text("serial_number", device.getTrevanoSerialNumber())
                      .text("firmware", device.getTrevanoFirmwareRevision())
                      .text("hardware", device.getTrevanoHardwareRevision())
                      .text("manufacturer", device.getTrevanoManufacturer()),
                  "sled: " + device.getTrevanoName());
        // Shown in text output only; with --json the same five values are already members of the
        // event above.
        out.detail("    model number:  " + device.getTrevanoModelNumber() +
                   "\n    serial number: " + device.getTrevanoSerialNumber() +
                   "\n    firmware:      " + device.getTrevanoFirmwareRevision() +
                   "\n    hardware:      " + device.getTrevanoHardwareRevision() +
                   "\n    manufacturer:  " + device.getTrevanoManufacturer());
    }

    // Keeps listening for the time asked for.
    void watch() {
        // Zero or a negative time skips the watch without printing a line.
        if (choice_.seconds <= 0) return;
        say(context_, "watching for events for " + jsonNumber(choice_.seconds, 3) + " s");
        host::MainQueue::main().runFor(choice_.seconds);
    }

    // The order matters: the unplug gets half a second of queue time while the printer and the
    // capture still exist, so its events can be shown and recorded. The capture is stopped last,
    // and a failed stop makes the whole run exit with 1.
    int finish() {
        host::MainQueue& queue = host::MainQueue::main();
        if (sled_) {
            sled_->unplug();
            queue.runFor(0.5);
        }
        link_.reset();
        if (capture_) {
            const CaptureResult result = capture_->stop();
            if (!result.ok()) return context_.out->fail(result.message);
            say(context_, "capture written to " + capture_->path() + ": " +
                              std::to_string(capture_->packetCount()) + " packets");
        }
        say(context_, "done");
        return 0;
    }

    DemoContext& context() { return context_; }
    const SledChoice& choice() const { return choice_; }

private:
    // Members are destroyed in reverse order, so the capture, the printer, the link and the sled
    // go before the context and the choice that they or the context may point into. Keep this
    // order when adding one.
    SledChoice choice_;
    DemoContext context_;
    std::unique_ptr<sim::VirtualSled> sled_;
    std::shared_ptr<void> link_;
    std::shared_ptr<TrevanoDelegateObject> printer_;
    std::unique_ptr<Capture> capture_;
};

// Leaves the calling function with exit status 1 when the part gives a reason, after printing it.
// It needs a local named `context`, and the do/while makes it a single statement. The early return
// skips finish().
#define TRY(part)                                                           \
    do {                                                                    \
        if (Failure failure_ = (part)) return context.out->fail(*failure_); \
    } while (false)

std::string over(const SledChoice& choice) {
    return " within " + jsonNumber(choice.seconds, 3) + " s";
}

}  // namespace

// Goes through every part in turn, stopping at the first that fails. The two settings steps give
// no result to check, and the card reader is stopped before power management begins.
int runDemo(const SledChoice& choice, Output& out) {
    Session session(choice, out);
    DemoContext& context = session.context();
    TRY(session.start());
    session.identity();

    out.section("decoder");
    TRY(startDecoder(context));
    TRY(scanBarcodes(context));
    decoderSettings(context);

    out.section("magnetic stripe reader");
    TRY(startMSR(context));
    msrSettings(context);
    TRY(swipeCards(context));
    stopMSR(context);

    out.section("power management");
    TRY(demoPM(context));

    out.section("battery");
    TRY(demoBattery(context));

    session.watch();
    return session.finish();
}

int runScan(const SledChoice& choice, Output& out) {
    Session session(choice, out);
    DemoContext& context = session.context();
    TRY(session.start());
    session.identity();
    out.section("decoder");
    TRY(startDecoder(context));
    TRY(scanBarcodes(context));
    session.watch();
    // Checked after the watch, so a barcode counts whether it came during scanBarcodes() or while
    // watching.
    if (context.heard.barcodes == 0) return out.fail("no barcode arrived" + over(choice));
    return session.finish();
}

int runSwipe(const SledChoice& choice, Output& out) {
    Session session(choice, out);
    DemoContext& context = session.context();
    TRY(session.start());
    session.identity();
    out.section("magnetic stripe reader");
    TRY(startMSR(context));
    TRY(swipeCards(context));
    session.watch();
    if (context.heard.swipes == 0) return out.fail("no card was swiped" + over(choice));
    stopMSR(context);
    return session.finish();
}

int runBattery(const SledChoice& choice, Output& out) {
    Session session(choice, out);
    DemoContext& context = session.context();
    TRY(session.start());
    session.identity();
    out.section("battery");
    TRY(demoBattery(context));
    session.watch();
    // Either kind of report is enough: no battery reports and one PM reading add up to 1 and pass;
    // only zero of both fails the run.
    if (context.heard.batteryReports + context.heard.pmReadings == 0) {
        return out.fail("the sled reported nothing of its battery" + over(choice));
    }
    return session.finish();
}

}  // namespace trevano::tool
