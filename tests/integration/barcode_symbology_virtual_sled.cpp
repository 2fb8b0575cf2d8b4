// decoderBarcodeReceived end to end: the virtual scan engine puts each read's symbology code in
// the message header; the library reports the barcode with its Symbology and arrival time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using Code = sim::ScanEngine::Code;
using Events = std::vector<std::string>;

Bytes menu(const std::string& command) {
    const std::string text = "\x16M\r" + command;
    return Bytes(text.begin(), text.end());
}

class BarcodeRecorder : public TrevanoDelegate<BarcodeRecorder> {
public:
    void decoderReady() override { events.emplace_back("ready"); }
    void decoderDataReceived(const std::string& text) override { events.push_back("data:" + text); }
    void decoderRawDataReceived(const Bytes& data) override {
        events.push_back("raw:" + std::string(data.begin(), data.end()));
    }
    void decoderBarcodeReceived(const Barcode& barcode) override {
        events.push_back("barcode:" + barcode.text);
        barcodes.push_back(barcode);
        clockAtCallback.push_back(host::MainQueue::main().now());
    }
    Events take() { return std::exchange(events, {}); }

    Events events;
    std::vector<Barcode> barcodes;
    std::vector<double> clockAtCallback;
};

// Takes the new callback and nothing else.
class BarcodeOnly : public TrevanoDelegate<BarcodeOnly> {
public:
    void decoderBarcodeReceived(const Barcode& barcode) override { barcodes.push_back(barcode); }
    std::vector<Barcode> barcodes;
};

class BarcodeSymbology : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        sled = std::make_unique<sim::VirtualSled>();
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(1.5);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.0);
        ASSERT_EQ(app->take(), Events{"ready"});
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<BarcodeRecorder> app = std::make_shared<BarcodeRecorder>();
};

TEST_F(BarcodeSymbology, EachReadCarriesItsSymbologyAndArrivalTime) {
    auto only = std::make_shared<BarcodeOnly>();
    device->addTrevanoDelegate(only);
    struct Row {
        std::string data;
        std::uint8_t code;
        Symbology symbology;
    };
    const std::string utf8 =
        "Stra\xC3\x9F"
        "e";  // a QR code may carry UTF-8
    const std::vector<Row> rows = {
        {"4006381333931", Code::kEAN13, SymbologyEAN13},
        {utf8, Code::kQRCode, SymbologyQRCodeAndMicroQRCode},
        {"036000291452", Code::kUPCA, SymbologyUPCA},
        {"DM-0042", Code::kDataMatrix, SymbologyDataMatrix},
        {"CODE39", Code::kCode39, SymbologyCode39},
        {"96385074", Code::kEAN8, SymbologyEAN8},
        {"UPC-E1", '2', SymbologyUPCE1},
        // Unknown to the library: never a guess.
        {"HASH", '#', SymbologyUndefined},
        {"HIGH", 0xE7, SymbologyUndefined},
        {"NUL", 0x00, SymbologyUndefined},
        // The codes for "all symbologies" and "undefined" name no symbology of a read.
        {"ALL", '0', SymbologyUndefined},
        {"UNDEFINED", '9', SymbologyUndefined},
    };
    for (const Row& row : rows) {
        const double before = queue().now();
        ASSERT_TRUE(engine->scan(row.data, row.code)) << row.data;
        queue().runFor(0.1);
        ASSERT_EQ(app->take(),
                  (Events{"data:" + row.data, "raw:" + row.data, "barcode:" + row.data}))
            << row.data;
        const Barcode& b = app->barcodes.back();
        EXPECT_EQ(b.data, Bytes(row.data.begin(), row.data.end())) << row.data;
        EXPECT_EQ(b.symbology, row.symbology) << row.data;
        EXPECT_EQ(b.symbologyCode, row.code) << row.data;
        EXPECT_EQ(b.arrivalTime, app->clockAtCallback.back()) << row.data;
        EXPECT_GE(b.arrivalTime, before) << row.data;
        ASSERT_FALSE(only->barcodes.empty());
        EXPECT_EQ(only->barcodes.back().symbology, row.symbology) << row.data;
        EXPECT_EQ(only->barcodes.back().arrivalTime, b.arrivalTime) << row.data;
        queue().runFor(2.0);  // the next read arrives later on the clock
    }
    EXPECT_EQ(only->barcodes.size(), rows.size());
    for (std::size_t i = 1; i < app->barcodes.size(); ++i) {
        EXPECT_GE(app->barcodes[i].arrivalTime - app->barcodes[i - 1].arrivalTime, 2.0);
    }
}

TEST_F(BarcodeSymbology, TriggeredAndLongReadsAndTheDefaultCode) {
    // The barcode in view, read by the trigger command.
    engine->setBarcodeInView("IN-VIEW", Code::kPDF417);
    device->startDecoderScanning();
    device->stopDecoderScanning();
    queue().runFor(1.0);
    ASSERT_EQ(app->barcodes.size(), 1U);
    EXPECT_EQ(app->barcodes[0].text, "IN-VIEW");
    EXPECT_EQ(app->barcodes[0].symbology, SymbologyPDF417);

    // Several packets long, with the engine's default code.
    const std::string big(3000, 'Z');
    ASSERT_TRUE(engine->scan(big));
    queue().runFor(1.0);
    ASSERT_EQ(app->barcodes.size(), 2U);
    EXPECT_EQ(app->barcodes[1].data.size(), big.size());
    EXPECT_EQ(app->barcodes[1].symbology, SymbologyCode128);
    EXPECT_EQ(app->barcodes[1].arrivalTime, app->clockAtCallback[1]);
}

// Without the header the engine sends bare data, which carries no symbology: the library does
// not recognise it as a barcode at all, so neither callback comes. Back on, reads carry it again.
TEST_F(BarcodeSymbology, WithoutTheHeaderNothingIsReported) {
    device->decoderPassThrough(menu("DECHDR0!"), false);
    queue().runFor(1.0);
    ASSERT_FALSE(engine->isHeaderOn());
    ASSERT_TRUE(engine->scan("BARE", Code::kEAN13));
    queue().runFor(1.0);
    EXPECT_EQ(app->take(), Events{});
    EXPECT_TRUE(app->barcodes.empty());

    device->decoderPassThrough(menu("DECHDR1!"), false);
    queue().runFor(1.0);
    ASSERT_TRUE(engine->isHeaderOn());
    ASSERT_TRUE(engine->scan("FRAMED", Code::kEAN13));
    queue().runFor(1.0);
    ASSERT_EQ(app->barcodes.size(), 1U);
    EXPECT_EQ(app->barcodes[0].symbology, SymbologyEAN13);
}

}  // namespace
}  // namespace trevano
