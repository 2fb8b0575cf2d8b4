// Draws docs/battery-curve.svg: the virtual sled's battery running down from full to empty, as
// the SDK hears it (every voltage reading of the first model's regular poll, against the state of
// charge the sled had then), and the discharge curve the SDK reads percentages off.
//
//   battery_curve                 the picture on standard output
//   battery_curve --out FILE      the picture into FILE
//   battery_curve --check FILE    exit 1 unless FILE holds the picture as drawn now
//   battery_curve --table         the curve's points as the discharge gives them
//
// scripts/battery-curve builds it and rewrites the picture. Runs on the virtual clock: five
// hours of the sled's life take a moment.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battery/DischargeCurve.h"
#include "sim/VirtualSled.h"
#include "sim/pm/BatteryDischarge.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace {

using namespace trevano;

struct Reading {
    double percent;  // the sled's state of charge when it answered
    double volts;    // what it answered
};

// Hears every voltage reading of the first model's battery monitor.
class Listener : public TrevanoDelegate<Listener> {
public:
    const sim::BatteryDischarge* battery = nullptr;
    std::vector<Reading> readings;
    void pmBatteryVoltage(float volts) override {
        readings.push_back({battery->stateOfCharge(), double{volts}});
    }
};

std::vector<Reading> discharge() {
    host::Log::setSink([](const std::string&) {});  // the facade's start-up lines
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");
    sim::VirtualSled sled(sim::SledConfig{.model = sim::SledModel::First});
    auto& pm = sled.pm().emplaceComponent<sim::PMController>();
    auto listener = std::make_shared<Listener>();
    {
        sim::BatteryDischarge battery(pm, 100.0);
        listener->battery = &battery;
        Trevano::sharedTrevanoDevice()->addTrevanoDelegate(listener);
        sled.plug();
        queue.runFor(10.0);  // the first seconds' quick poll: readings of the full battery
        battery.start();
        while (battery.stateOfCharge() > 0.0) queue.runFor(150.0);
        queue.runFor(150.0);  // one reading at empty
        battery.stop();
    }
    sled.unplug();
    queue.runFor(2.0);
    return listener->readings;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The state of charge at which the discharge passed `volts`, between the readings either side.
double percentAt(const std::vector<Reading>& readings, double volts) {
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const Reading& above = readings[i - 1];
        const Reading& below = readings[i];
        if (above.volts >= volts && below.volts <= volts && above.volts > below.volts) {
            return below.percent + (volts - below.volts) / (above.volts - below.volts) *
                                       (above.percent - below.percent);
        }
    }
    return volts >= readings.front().volts ? readings.front().percent : readings.back().percent;
}

std::string table(const std::vector<Reading>& readings) {
    std::ostringstream out;
    out << "volts  discharge %  curve %\n";
    for (const DischargePoint& point : kDischargeCurve) {
        char line[64];
        std::snprintf(line, sizeof line, "%5.2f  %11.2f  %7d\n", double{point.volts},
                      percentAt(readings, point.volts), point.percent);
        out << line;
    }
    return out.str();
}

std::string picture(const std::vector<Reading>& readings) {
    // Plot area: state of charge 0 to 100 % across, 2.7 to 4.3 V up.
    constexpr double left = 70, top = 40, width = 600, height = 360;
    constexpr double vLow = 2.7, vHigh = 4.3;
    auto px = [&](double percent) { return left + percent / 100.0 * width; };
    auto py = [&](double volts) { return top + (vHigh - volts) / (vHigh - vLow) * height; };
    auto x = [&](double percent) { return number(px(percent)); };
    auto y = [&](double volts) { return number(py(volts)); };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"470\" "
           "viewBox=\"0 0 760 470\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"760\" height=\"470\" fill=\"white\"/>\n"
        << "<text x=\"370\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">"
           "First sled model: battery voltage against state of charge</text>\n";
    // Grid and axes.
    for (int p = 0; p <= 100; p += 10) {
        svg << "<line x1=\"" << x(p) << "\" y1=\"" << number(top) << "\" x2=\"" << x(p)
            << "\" y2=\"" << number(top + height) << "\" stroke=\"#e4e4e4\"/>\n"
            << "<text x=\"" << x(p) << "\" y=\"" << number(top + height + 16)
            << "\" text-anchor=\"middle\">" << p << "</text>\n";
    }
    for (int tenth = 27; tenth <= 43; ++tenth) {
        const double v = tenth / 10.0;
        svg << "<line x1=\"" << number(left) << "\" y1=\"" << y(v) << "\" x2=\""
            << number(left + width) << "\" y2=\"" << y(v) << "\" stroke=\"#e4e4e4\"/>\n"
            << "<text x=\"" << number(left - 8) << "\" y=\"" << number(py(v) + 4)
            << "\" text-anchor=\"end\">" << number(v) << "</text>\n";
    }
    svg << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
        << number(width) << "\" height=\"" << number(height)
        << "\" fill=\"none\" stroke=\"#444\"/>\n"
        << "<text x=\"" << number(left + width / 2) << "\" y=\"" << number(top + height + 36)
        << "\" text-anchor=\"middle\">state of charge of the virtual sled's battery (%)</text>\n"
        << "<text transform=\"translate(20 " << number(top + height / 2)
        << ") rotate(-90)\" text-anchor=\"middle\">battery voltage (V)</text>\n";
    // The voltages at which the bars change, and the low-battery levels.
    struct Level {
        double volts;
        const char* label;
    };
    const Level levels[] = {{3.8, "4 bars from 3.8 V"},
                            {3.7, "3 bars from 3.7 V"},
                            {3.3, "2 bars from 3.3 V"},
                            {3.0, "1 bar from 3.0 V; warning below"},
                            {2.8, "shutdown at 2.8 V and below"}};
    for (const Level& level : levels) {
        svg << "<line x1=\"" << number(left) << "\" y1=\"" << y(level.volts) << "\" x2=\""
            << number(left + width) << "\" y2=\"" << y(level.volts)
            << "\" stroke=\"#b0b0b0\" stroke-dasharray=\"4 4\"/>\n"
            << "<text x=\"" << number(left + width - 4) << "\" y=\"" << number(py(level.volts) - 3)
            << "\" text-anchor=\"end\" fill=\"#777\">" << level.label << "</text>\n";
    }
    // What the sled answered.
    for (const Reading& r : readings) {
        svg << "<circle cx=\"" << x(r.percent) << "\" cy=\"" << y(r.volts)
            << "\" r=\"2.2\" fill=\"#4c8ed9\"/>\n";
    }
    // The curve.
    svg << "<polyline fill=\"none\" stroke=\"#d9534f\" stroke-width=\"1.6\" points=\"";
    for (std::size_t i = 0; i < kDischargeCurve.size(); ++i) {
        svg << (i ? " " : "") << x(kDischargeCurve[i].percent) << ","
            << y(kDischargeCurve[i].volts);
    }
    svg << "\"/>\n";
    for (const DischargePoint& point : kDischargeCurve) {
        svg << "<rect x=\"" << number(px(point.percent) - 3) << "\" y=\""
            << number(py(point.volts) - 3)
            << "\" width=\"6\" height=\"6\" fill=\"white\" stroke=\"#d9534f\"/>\n";
    }
    // Legend.
    const double lx = left + 16, ly = top + 18;
    svg << "<circle cx=\"" << number(lx) << "\" cy=\"" << number(ly) << "\" r=\"3\" "
        << "fill=\"#4c8ed9\"/>\n"
        << "<text x=\"" << number(lx + 12) << "\" y=\"" << number(ly + 4)
        << "\">each voltage reading of the regular poll (every 150 s, 20 % an hour)</text>\n"
        << "<line x1=\"" << number(lx - 6) << "\" y1=\"" << number(ly + 20) << "\" x2=\""
        << number(lx + 6) << "\" y2=\"" << number(ly + 20)
        << "\" stroke=\"#d9534f\" stroke-width=\"1.6\"/>\n"
        << "<rect x=\"" << number(lx - 3) << "\" y=\"" << number(ly + 17)
        << "\" width=\"6\" height=\"6\" fill=\"white\" stroke=\"#d9534f\"/>\n"
        << "<text x=\"" << number(lx + 12) << "\" y=\"" << number(ly + 24)
        << "\">the SDK's discharge curve: its points, linear between them</text>\n"
        << "</svg>\n";
    return svg.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(argc == 1 || (argc == 2 && mode == "--table") ||
          (argc == 3 && (mode == "--out" || mode == "--check")))) {
        std::cerr << "usage: battery_curve [--table | --out FILE | --check FILE]\n";
        return 2;
    }
    const std::vector<Reading> readings = discharge();
    if (mode == "--table") {
        std::cout << table(readings);
        return 0;
    }
    const std::string drawn = picture(readings);
    if (mode == "--check") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream kept;
        if (in) kept << in.rdbuf();
        if (kept.str() == drawn) return 0;
        std::cerr << argv[2] << " is not the picture of the current discharge curve; "
                  << "run scripts/battery-curve\n";
        return 1;
    }
    if (mode == "--out") {
        std::ofstream out(argv[2], std::ios::binary);
        out << drawn;
        return out ? 0 : 1;
    }
    std::cout << drawn;
    return 0;
}
