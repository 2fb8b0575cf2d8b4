#include "commands/DecoderCommands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <span>

#include "commands/DecoderTools.h"

namespace trevano {

namespace {

constexpr std::uint8_t kSyn = 0x16;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kQueryMark = '?';
// A framed command ends in one of these two marks, chosen by the saveNonVolatile argument.
constexpr std::uint8_t kSave = '.';
constexpr std::uint8_t kDoNotSave = '!';
constexpr std::uint8_t kSeparator = ';';

// Copies exactly the bytes of the view, so no terminating null ends up in the command.
void append(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

// Clamped into [low, high], then decimal, left-padded with '0' to width.
void appendNumber(Bytes& to, std::int32_t value, std::int32_t low, std::int32_t high, int width) {
    // std::clamp is undefined when low is greater than high, so a table row must keep its limits
    // in order.
    const std::int32_t clamped = std::clamp(value, low, high);
    // The longest int32 in decimal, -2147483648, takes 11 characters, and to_chars adds no
    // terminator.
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, clamped);
    (void)error;  // an int32 always fits
    const auto count = static_cast<int>(end - digits);
    // With width 5, the value 250 has count 3 and gets two zeros, giving "00250". A number longer
    // than width is sent whole, not cut, so width has to cover the digits of the row's high limit.
    for (int pad = count; pad < width; ++pad) to.push_back('0');
    to.insert(to.end(), digits, end);
}

// The order is fixed: header, payload, optional query mark, save mark. For example, the payload
// REV_WA with a query and no saving becomes the header followed by "REV_WA?!".
Bytes frame(std::string_view payload, bool addQueryFooter, bool saveNonVolatile) {
    Bytes out;
    // The extra 2 covers the query mark and the save mark, so the appends below need no
    // reallocation.
    out.reserve(DecoderCommands::kMenuHeader.size() + payload.size() + 2);
    append(out, DecoderCommands::kMenuHeader);
    append(out, payload);
    if (addQueryFooter) out.push_back(kQueryMark);
    out.push_back(saveNonVolatile ? kSave : kDoNotSave);
    return out;
}

// --- Settings with a status form
// ------------------------------------------------------------------

enum class Encoding {
    Choice,         // texts[value] for 0 <= value < textCount, nothing otherwise (a bool: 0, 1)
    Number,         // clamped into [low, high], zero-padded to width
    SymbologyCode,  // the symbology's one-byte code
};

// Describes one setting as data. Which fields count depends on encoding: Choice reads texts and
// textCount, Number reads low, high and width, and SymbologyCode needs the mnemonic alone.
struct SettingRow {
    std::string_view mnemonic{};
    Encoding encoding = Encoding::Choice;
    // Four slots fit the longest list in use, the beeper volumes. A longer list needs a larger
    // array here.
    std::array<std::string_view, 4> texts{};
    // Marks how many slots are filled, so that an unused empty slot is never taken for a valid
    // choice.
    std::size_t textCount = 0;
    std::int32_t low = 0;
    std::int32_t high = 0;
    int width = 0;
};

constexpr SettingRow switchRow(std::string_view mnemonic, std::string_view on = "1",
                               std::string_view off = "0") {
    SettingRow row{mnemonic, Encoding::Choice};
    row.texts = {off, on};
    row.textCount = 2;
    return row;
}

// The encoders that the rows of DecoderSettings.h name; the mnemonic is the row's own.
constexpr SettingRow switchOf(std::string_view on, std::string_view off) {
    return switchRow({}, on, off);
}
template <class... Texts>
constexpr SettingRow choiceOf(Texts... texts) {
    static_assert(sizeof...(Texts) <= 4, "a choice has four texts at most");
    SettingRow row{{}, Encoding::Choice};
    for (std::string_view text : {std::string_view(texts)...}) row.texts[row.textCount++] = text;
    return row;
}
constexpr SettingRow numberOf(std::int32_t low, std::int32_t high, int width) {
    SettingRow row{{}, Encoding::Number};
    row.low = low;
    row.high = high;
    row.width = width;
    return row;
}
constexpr SettingRow symbologyCode() {
    return SettingRow{{}, Encoding::SymbologyCode};
}
constexpr SettingRow named(std::string_view mnemonic, SettingRow row) {
    row.mnemonic = mnemonic;
    return row;
}

// Choice texts are indexed by the enumerator's value.
constexpr SettingRow kSettingRows[] = {
#define TREVANO_SETTING_ROW(P, id, mnemonic, kind, kindValue, set, form, type, param, status, \
                            callback, answerType, answerParam, answerName, encoder, ...)      \
    named(mnemonic, encoder),
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_ROW, _)
#undef TREVANO_SETTING_ROW
};

// The processor finds an answer by the first mnemonic it starts with, and the emulator stores a
// setting under its mnemonic: a mnemonic that repeats or begins another would take its answers.
static_assert(
    [] {
        for (const SettingRow& a : kSettingRows) {
            if (a.mnemonic.empty()) return false;
            int starts = 0;
            for (const SettingRow& b : kSettingRows) starts += b.mnemonic.starts_with(a.mnemonic);
            if (starts != 1) return false;
        }
        return true;
    }(),
    "each decoder setting needs a mnemonic of its own that begins no other");

constexpr const SettingRow& rowOf(DecoderSetting setting) {
    return kSettingRows[static_cast<std::size_t>(setting)];
}

// The header frame, outside the list: it has no status form.
constexpr SettingRow kDecoderHeader = switchRow("DECHDR");

// Shared by the set and status forms of a setting. A status request sends only the mnemonic and a
// query mark; a set request adds the encoded value. With kPowerUpBeep, true and saving on, the
// payload "BEPPWR1" is closed by '.', while the status form ends in "BEPPWR?!".
Bytes buildSetting(const SettingRow& row, std::int32_t value, bool saveNonVolatile,
                   bool requestStatus) {
    Bytes payload;
    // The longest value in the rows with texts or numbers is six digits, so 8 leaves room; this is
    // only a capacity hint.
    payload.reserve(row.mnemonic.size() + 8);
    append(payload, row.mnemonic);
    // For a status request value is ignored, which lets the status methods pass a default-made
    // one.
    if (!requestStatus) {
        switch (row.encoding) {
            case Encoding::Choice:
                // A value outside the texts adds nothing, and the frame is then built around the
                // bare mnemonic.
                if (value >= 0 && static_cast<std::size_t>(value) < row.textCount) {
                    append(payload, row.texts[static_cast<std::size_t>(value)]);
                }
                break;
            case Encoding::Number:
                // The clamped number goes only into the payload. Unlike the symbology records,
                // value is a copy, so the caller does not learn that it was adjusted.
                appendNumber(payload, value, row.low, row.high, row.width);
                break;
            case Encoding::SymbologyCode: {
                // The cast undoes the one in the public method, which turned the enumerator into
                // an int32 so that all settings could share this function.
                const Bytes code = DecoderTools::ConverBytetoNSData(
                    DecoderTools::lookUpSymbologyCode(static_cast<Symbology>(value)));
                payload.insert(payload.end(), code.begin(), code.end());
                break;
            }
        }
    }
    return DecoderCommands::addHeaderFooterToData(payload, requestStatus, saveNonVolatile);
}

// --- Symbology configuration
// ----------------------------------------------------------------------

template <class R>
struct SubCommand {
    // Selects which members below are in use: Switch reads flag, Choice reads choice and digits,
    // and Length reads length with its limits and width. The pointers of the other kinds stay null
    // and must not be followed.
    enum Kind { Switch, Choice, Length };
    Kind kind = Switch;
    std::string_view text{};  // stem of a switch or a choice, mnemonic of a length
    // A pointer to member names the field without a record, so one constant table serves every
    // instance of R.
    bool R::*flag = nullptr;
    // Each enum field has its own type, so a function that returns it as an int32 lets them all
    // fit one struct type.
    std::int32_t (*choice)(const R&) = nullptr;
    std::string_view digits{};  // the digit a choice appends to its stem, by enumerator value
    std::int32_t R::*length = nullptr;
    // These limits apply to Length only, and low must not exceed high, because both go to
    // std::clamp.
    std::int32_t low = 0;
    std::int32_t high = 0;
    int width = 0;
};

template <class R>
struct Sub {
    // The three factories set just the members their kind needs, which keeps a table entry from
    // pairing a kind with the wrong pointer.
    static constexpr SubCommand<R> sw(std::string_view stem, bool R::*flag) {
        SubCommand<R> sub{SubCommand<R>::Switch, stem};
        sub.flag = flag;
        return sub;
    }
    template <auto Field>
    static constexpr SubCommand<R> choice(std::string_view stem, std::string_view digits) {
        SubCommand<R> sub{SubCommand<R>::Choice, stem};
        // The field is a template argument, so the lambda captures nothing and can convert to the
        // plain function pointer.
        sub.choice = [](const R& record) { return static_cast<std::int32_t>(record.*Field); };
        sub.digits = digits;
        return sub;
    }
    // The member pointer is to a non-const field because appendSubCommand writes the clamped
    // length back through it.
    static constexpr SubCommand<R> len(std::string_view mnemonic, std::int32_t R::*length,
                                       std::int32_t low, std::int32_t high, int width) {
        SubCommand<R> sub{SubCommand<R>::Length, mnemonic};
        sub.length = length;
        sub.low = low;
        sub.high = high;
        sub.width = width;
        return sub;
    }
};

// Encodes one field of the record without any separator; buildSymbology places those. The record
// is taken by non-const reference for the Length case.
template <class R>
void appendSubCommand(Bytes& payload, R& record, const SubCommand<R>& sub) {
    switch (sub.kind) {
        case SubCommand<R>::Switch:
            append(payload, sub.text);
            // The stem is followed by one digit, so an enabled UPC-A record gives "UPAENA1".
            payload.push_back(record.*sub.flag ? '1' : '0');
            break;
        case SubCommand<R>::Choice: {
            const std::int32_t value = sub.choice(record);
            // An out-of-range value leaves out the stem as well as the digit, whereas buildSetting
            // still sends its mnemonic.
            if (value >= 0 && static_cast<std::size_t>(value) < sub.digits.size()) {
                append(payload, sub.text);
                payload.push_back(static_cast<std::uint8_t>(sub.digits[value]));
            }
            break;
        }
        case SubCommand<R>::Length: {
            // This has to be a reference, since a copy would lose the write-back. A Codabar
            // minimum of 1 becomes 2 in the record and is sent as "CBRMIN02".
            std::int32_t& field = record.*sub.length;
            field = std::clamp(field, sub.low, sub.high);  // the caller sees what was sent
            append(payload, sub.text);
            // Field is already within the limits, so the clamp inside appendNumber changes nothing
            // here.
            appendNumber(payload, field, sub.low, sub.high, sub.width);
            break;
        }
    }
}

// Joins the sub-commands of all parts into one payload under a single header. A Telepen record
// that is enabled, with lengths 1 and 60 and output value 0, gives
// "TELENA1;TELMIN01;TELMAX60;TELOLD0".
template <class R>
Bytes buildSymbology(R& record, bool saveNonVolatile,
                     std::initializer_list<std::span<const SubCommand<R>>> parts) {
    Bytes payload;
    payload.reserve(96);
    // Declared outside both loops, so a separator also falls between the last entry of one part
    // and the first of the next.
    bool first = true;
    for (std::span<const SubCommand<R>> part : parts) {
        for (const SubCommand<R>& sub : part) {
            if (!first) payload.push_back(kSeparator);
            first = false;
            appendSubCommand(payload, record, sub);
        }
    }
    // The query flag is fixed at false: symbology records can be set through here but not queried.
    return DecoderCommands::addHeaderFooterToData(payload, false, saveNonVolatile);
}

// Sub-commands of each record, in the order they are sent.

using SUPCA = Sub<UPCA>;
// The coupon digits equal the enumerator values, so value 2 sends "CPNENA2" and a value of 3 or
// more is left out.
constexpr SubCommand<UPCA> kUPCA[] = {
    SUPCA::sw("UPAENA", &UPCA::enabled),
    SUPCA::sw("UPACKX", &UPCA::enableCheckDigit),
    SUPCA::sw("UPANSX", &UPCA::enableNumberSystem),
    SUPCA::sw("UPAAD2", &UPCA::enable2DigitAddenda),
    SUPCA::sw("UPAAD5", &UPCA::enable5DigitAddenda),
    SUPCA::sw("UPAAPR", &UPCA::requireAddenda),
    SUPCA::sw("UPAADS", &UPCA::enableAddendaSeparator),
    SUPCA::choice<&UPCA::extendedCouponCode>("CPNENA", "012"),
};

using SUPCE0 = Sub<UPCE0>;
// One record drives two enable switches: enabled goes to UPEEN0 and enableUPCE1 to UPEEN1, so
// either can be on without the other.
constexpr SubCommand<UPCE0> kUPCE0[] = {
    SUPCE0::sw("UPEEN0", &UPCE0::enabled),
    SUPCE0::sw("UPEEXP", &UPCE0::enableExpand),
    SUPCE0::sw("UPEARQ", &UPCE0::requireAddenda),
    SUPCE0::sw("UPEADS", &UPCE0::enableAddendaSeparator),
    SUPCE0::sw("UPECKX", &UPCE0::enableCheckDigit),
    SUPCE0::sw("UPENSX", &UPCE0::enableNumberSystem),
    SUPCE0::sw("UPEAD2", &UPCE0::enable2DigitAddenda),
    SUPCE0::sw("UPEAD5", &UPCE0::enable5DigitAddenda),
    SUPCE0::sw("UPEEN1", &UPCE0::enableUPCE1),
};

using SEAN13 = Sub<EAN13>;
constexpr SubCommand<EAN13> kEAN13[] = {
    SEAN13::sw("E13ENA", &EAN13::enabled),
    SEAN13::sw("E13CKX", &EAN13::enableCheckDigit),
    SEAN13::sw("E13AD2", &EAN13::enable2DigitAddenda),
    SEAN13::sw("E13AD5", &EAN13::enable5DigitAddenda),
    SEAN13::sw("E13ARQ", &EAN13::requireAddenda),
    SEAN13::sw("E13ADS", &EAN13::enableAddendaSeparator),
    SEAN13::sw("E13ISB", &EAN13::enableISBNtranslate),
};

using SEAN8 = Sub<EAN8>;
constexpr SubCommand<EAN8> kEAN8[] = {
    SEAN8::sw("EA8ENA", &EAN8::enabled),
    SEAN8::sw("EA8CKX", &EAN8::enableCheckDigit),
    SEAN8::sw("EA8AD2", &EAN8::enable2DigitAddenda),
    SEAN8::sw("EA8AD5", &EAN8::enable5DigitAddenda),
    SEAN8::sw("EA8ARQ", &EAN8::requireAddenda),
    SEAN8::sw("EA8ADS", &EAN8::enableAddendaSeparator),
};

using SCodabar = Sub<Codabar>;
// The concatenation digits swap the first two values: enumerator value 0 sends "CBRCCT1" and value
// 1 sends "CBRCCT0".
constexpr SubCommand<Codabar> kCodabar[] = {
    SCodabar::sw("CBRENA", &Codabar::enabled),
    SCodabar::sw("CBRSSX", &Codabar::transmitStatStopChar),
    SCodabar::choice<&Codabar::checkCharStatus>("CBRCK2", "012"),
    // On, off, required.
    SCodabar::choice<&Codabar::concatenationStatus>("CBRCCT", "102"),
    SCodabar::len("CBRMIN", &Codabar::minMessageLength, 2, 60, 2),
    SCodabar::len("CBRMAX", &Codabar::maxMessageLength, 2, 60, 2),
};

using SCode39 = Sub<Code39>;
// Zero is a legal length here, unlike in the neighbouring tables; a maximum of 60 is cut to 48 and
// sent as "C39MAX48".
constexpr SubCommand<Code39> kCode39[] = {
    SCode39::sw("C39ENA", &Code39::enabled),
    SCode39::sw("C39SSX", &Code39::transmitStatStopChar),
    SCode39::choice<&Code39::checkCharStatus>("C39CK2", "012"),
    SCode39::len("C39MIN", &Code39::minMessageLength, 0, 48, 2),
    SCode39::len("C39MAX", &Code39::maxMessageLength, 0, 48, 2),
    SCode39::sw("C39APP", &Code39::enableAppendMode),
    SCode39::sw("C39B32", &Code39::enableCode32Pharmaceutical),
    SCode39::sw("C39ASC", &Code39::enableFullASCII),
};

using SI25 = Sub<Interleaved2of5>;
constexpr SubCommand<Interleaved2of5> kInterleaved2of5[] = {
    SI25::sw("I25ENA", &Interleaved2of5::enabled),
    SI25::choice<&Interleaved2of5::checkCharStatus>("I25CK2", "012"),
    SI25::len("I25MIN", &Interleaved2of5::minMessageLength, 2, 80, 2),
    SI25::len("I25MAX", &Interleaved2of5::maxMessageLength, 2, 80, 2),
};

using SN25 = Sub<NEC2of5>;
// The limits match Interleaved 2 of 5, but the record type and mnemonics are separate, so a change
// to one does not reach the other.
constexpr SubCommand<NEC2of5> kNEC2of5[] = {
    SN25::sw("N25ENA", &NEC2of5::enabled),
    SN25::choice<&NEC2of5::checkCharStatus>("N25CK2", "012"),
    SN25::len("N25MIN", &NEC2of5::minMessageLength, 2, 80, 2),
    SN25::len("N25MAX", &NEC2of5::maxMessageLength, 2, 80, 2),
};

using SCode11 = Sub<Code11>;
// The check digit has two choices, sent as 0 or 1 in enumerator order, and comes after the
// lengths.
constexpr SubCommand<Code11> kCode11[] = {
    SCode11::sw("C11ENA", &Code11::enabled),
    SCode11::len("C11MIN", &Code11::minMessageLength, 1, 80, 2),
    SCode11::len("C11MAX", &Code11::maxMessageLength, 1, 80, 2),
    SCode11::choice<&Code11::checkDigit>("C11CK2", "01"),
};

using SCode128 = Sub<Code128>;
// The two limits differ on purpose of the table: a minimum stops at 80 while a maximum may reach
// 90, so a maximum of 100 comes back as 90.
constexpr SubCommand<Code128> kCode128[] = {
    SCode128::sw("128ENA", &Code128::enabled),
    SCode128::len("128MIN", &Code128::minMessageLength, 0, 80, 2),
    SCode128::len("128MAX", &Code128::maxMessageLength, 0, 90, 2),
    SCode128::sw("ISBENA", &Code128::enableISBTconcatenation),
};

using STelepen = Sub<Telepen>;
constexpr SubCommand<Telepen> kTelepen[] = {
    STelepen::sw("TELENA", &Telepen::enabled),
    STelepen::len("TELMIN", &Telepen::minMessageLength, 1, 60, 2),
    STelepen::len("TELMAX", &Telepen::maxMessageLength, 1, 60, 2),
    STelepen::choice<&Telepen::output>("TELOLD", "01"),
};

using SMSI = Sub<MSI>;
// Seven check character choices are accepted, values 0 to 6, each sent as its own digit.
constexpr SubCommand<MSI> kMSI[] = {
    SMSI::sw("MSIENA", &MSI::enabled),
    SMSI::len("MSIMIN", &MSI::minMessageLength, 4, 48, 2),
    SMSI::len("MSIMAX", &MSI::maxMessageLength, 4, 48, 2),
    SMSI::choice<&MSI::checkChar>("MSICHK", "0123456"),
};

// Shared by the three GS1 DataBar records. Emulation: 128, DataBar, expansion code off, EAN-8
// to EAN-13 conversion, off.
template <class R>
constexpr SubCommand<R> kComposite[] = {
    Sub<R>::sw("COMENA", &R::enableGS1CompositeCodes),
    Sub<R>::sw("COMUPC", &R::enableUPC_EANversion),
    Sub<R>::len("COMMIN", &R::compositeCodeMinMessageLength, 1, 2435, 4),
    Sub<R>::len("COMMAX", &R::compositeCodeMaxMessageLength, 1, 2435, 4),
    Sub<R>::template choice<&R::emulationMode>("EANEMU", "12340"),
};

// Holds only what is specific to this record; the composite settings are added as a second part
// when the message is built.
constexpr SubCommand<GS1DataBarOmnidirectional> kDataBarOmni[] = {
    Sub<GS1DataBarOmnidirectional>::sw("RSSENA", &GS1DataBarOmnidirectional::enabled),
};
constexpr SubCommand<GS1DataBarLimited> kDataBarLimited[] = {
    Sub<GS1DataBarLimited>::sw("RSLENA", &GS1DataBarLimited::enabled),
};
using SRSE = Sub<GS1DataBarExpanded>;
// Adds its own length limits, which are distinct from the composite lengths sent after them.
constexpr SubCommand<GS1DataBarExpanded> kDataBarExpanded[] = {
    SRSE::sw("RSEENA", &GS1DataBarExpanded::enabled),
    SRSE::len("RSEMIN", &GS1DataBarExpanded::minMessageLength, 4, 74, 2),
    SRSE::len("RSEMAX", &GS1DataBarExpanded::maxMessageLength, 4, 74, 2),
};

// The records that carry only an enable switch and length limits.
template <class R>
constexpr std::array<SubCommand<R>, 3> lengthOnly(std::string_view enable, std::string_view min,
                                                  std::string_view max, std::int32_t minLow,
                                                  std::int32_t minHigh, std::int32_t maxLow,
                                                  std::int32_t maxHigh, int width) {
    // Relies on R having members named enabled, minMessageLength and maxMessageLength; any other
    // record fails to compile. Minimum and maximum take separate limits because GS1-128 allows a
    // different lowest value for each.
    return {Sub<R>::sw(enable, &R::enabled),
            Sub<R>::len(min, &R::minMessageLength, minLow, minHigh, width),
            Sub<R>::len(max, &R::maxMessageLength, maxLow, maxHigh, width)};
}

// Both lengths may be 0 here, while the other tables made by lengthOnly need a minimum of at least
// 1.
constexpr auto kCode93 = lengthOnly<Code93>("C93ENA", "C93MIN", "C93MAX", 0, 80, 0, 80, 2);
constexpr auto kStraight2of5Industrial =
    lengthOnly<Straight2of5Industrial>("R25ENA", "R25MIN", "R25MAX", 1, 48, 1, 48, 2);
constexpr auto kStraight2of5IATA =
    lengthOnly<Straight2of5IATA>("A25ENA", "A25MIN", "A25MAX", 1, 48, 1, 48, 2);
constexpr auto kMatrix2of5 = lengthOnly<Matrix2of5>("X25ENA", "X25MIN", "X25MAX", 1, 80, 1, 80, 2);
// The maximum may be 0, the minimum not.
constexpr auto kGS1_128 = lengthOnly<GS1_128>("GS1ENA", "GS1MIN", "GS1MAX", 1, 80, 0, 80, 2);
// Lengths use four digits although 600 has three, so the upper limit is sent as "CBAMAX0600".
constexpr auto kCodablockA =
    lengthOnly<CodablockA>("CBAENA", "CBAMIN", "CBAMAX", 1, 600, 1, 600, 4);
constexpr auto kCodablockF =
    lengthOnly<CodablockF>("CBFENA", "CBFMIN", "CBFMAX", 1, 2048, 1, 2048, 4);
constexpr auto kPDF417 = lengthOnly<PDF417>("PDFENA", "PDFMIN", "PDFMAX", 1, 2750, 1, 2750, 4);
constexpr auto kDataMatrix =
    lengthOnly<DataMatrix>("IDMENA", "IDMMIN", "IDMMAX", 1, 3116, 1, 3116, 4);
constexpr auto kMaxiCode = lengthOnly<MaxiCode>("MAXENA", "MAXMIN", "MAXMAX", 1, 7833, 1, 7833, 4);
constexpr auto kAztec = lengthOnly<Aztec>("AZTENA", "AZTMIN", "AZTMAX", 1, 3832, 1, 3832, 4);
// The underscore is part of the mnemonic, so an enabled record starts with "HX_ENA1".
constexpr auto kChineseSensible =
    lengthOnly<ChineseSensible>("HX_ENA", "HX_MIN", "HX_MAX", 1, 7833, 1, 7833, 4);
// The width is four here too, so a maximum of 366 goes out as "MPDMAX0366".
constexpr auto kMicroPDF417 =
    lengthOnly<MicroPDF417>("MPDENA", "MPDMIN", "MPDMAX", 1, 366, 1, 366, 4);
constexpr auto kQRCode = lengthOnly<QRCode>("QRCENA", "QRCMIN", "QRCMAX", 1, 7089, 1, 7089, 4);

// This record has a single switch and no lengths, so lengthOnly does not fit it.
constexpr SubCommand<TCIFLinkedCode39> kTCIFLinkedCode39[] = {
    Sub<TCIFLinkedCode39>::sw("T39ENA", &TCIFLinkedCode39::enabled),
};

// Lets callers pass C arrays and std::array tables alike, by viewing each as a span of the same
// type. R is deduced from the record, so a table for another record type does not compile. The
// tables are constants at namespace scope, so the spans stay valid throughout the call.
template <class R, class... Parts>
Bytes build(R& record, bool saveNonVolatile, const Parts&... parts) {
    return buildSymbology<R>(record, saveNonVolatile, {std::span<const SubCommand<R>>(parts)...});
}

}  // namespace

// --- Frame
// ------------------------------------------------------------------------------------------

Bytes DecoderCommands::addHeaderFooterToData(const Bytes& data, bool addQueryFooter,
                                             bool saveNonVolatile) {
    // The bytes are viewed as characters without a copy, and the view is used only while data is
    // alive in this call.
    return frame(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                 addQueryFooter, saveNonVolatile);
}

// Shorthand for commands that set something and so carry no query mark.
Bytes DecoderCommands::addHeaderFooterToData(const Bytes& data, bool saveNonVolatile) {
    return addHeaderFooterToData(data, false, saveNonVolatile);
}

// --- Commands sent without the menu frame
// ----------------------------------------------------------

Bytes DecoderCommands::enableScanningMessage() {
    // Three raw bytes with no menu header and no save mark, so these scanning commands must not go
    // through frame.
    return {kSyn, '1', kCr};
}
Bytes DecoderCommands::disableScanningMessage() {
    return {kSyn, '0', kCr};
}
Bytes DecoderCommands::startScanningMessage() {
    return {kSyn, 'T', kCr};
}
Bytes DecoderCommands::stopScanningMessage() {
    return {kSyn, 'U', kCr};
}
// The text carries its own query mark and save mark, and the prefix differs from the menu header,
// so frame would add both a second time.
Bytes DecoderCommands::requestDecoderSerialNumber() {
    Bytes out{kSyn, 'Y', kCr};
    append(out, "SERNUM?.");
    return out;
}

// --- Identity queries
// -------------------------------------------------------------------------------

Bytes DecoderCommands::requestDecoderRevisionMessage() {
    return frame("REV_DR", false, false);
}
Bytes DecoderCommands::requestDecoderScanDriverRevisionMessage() {
    return frame("REV_SD", false, false);
}
Bytes DecoderCommands::requestDecoderSoftwareRevisionMessage() {
    return frame("REV_WA", true, false);
}
Bytes DecoderCommands::requestEngineSerialNumber() {
    return frame("USBSRN", true, false);
}

// --- Settings with a status form: one rule, three forms per row
// --------------------------------------

#define TREVANO_DECODER_SETTING_FORMS(prefix, Type, row)                                           \
    Bytes DecoderCommands::prefix##Message(Type value, bool saveNonVolatile, bool requestStatus) { \
        return buildSetting(row, static_cast<std::int32_t>(value), saveNonVolatile,                \
                            requestStatus);                                                        \
    }                                                                                              \
    Bytes DecoderCommands::prefix##Message(Type value, bool saveNonVolatile) {                     \
        return prefix##Message(value, saveNonVolatile, false);                                     \
    }
#define TREVANO_DECODER_STATUS_FORM(prefix, Type, row) \
    Bytes DecoderCommands::prefix##StatusMessage() {   \
        return prefix##Message(Type{}, false, true);   \
    }

// The named builders of the settings; the list's rows give each its mnemonic and encoding.
#define TREVANO_DECODER_STATUS_SETTINGS(X)                                                         \
    X(enablePowerUpBeep, bool, rowOf(DecoderSetting::PowerUpBeep))                                 \
    X(enableTriggerClick, bool, rowOf(DecoderSetting::TriggerClick))                               \
    X(enableBeeperGoodRead, bool, rowOf(DecoderSetting::BeeperForGoodRead))                        \
    X(goodReadBeeperVolume, BeeperVolume, rowOf(DecoderSetting::GoodReadBeeperVolume))             \
    X(goodReadBeeperPitch, BeeperPitch, rowOf(DecoderSetting::BeeperPitchGoodRead))                \
    X(errorReadBeeperPitch, BeeperErrorPitch, rowOf(DecoderSetting::BeeperPitchError))             \
    X(goodReadBeeperDuration, BeeperDuration, rowOf(DecoderSetting::BeeperDurationGoodRead))       \
    X(goodReadNumberOfBeeps, std::int32_t, rowOf(DecoderSetting::NumberOfBeepsGoodRead))           \
    X(errorReadNumberOfBeeps, std::int32_t, rowOf(DecoderSetting::NumberOfBeepsError))             \
    X(goodReadDelayInMiliseconds, std::int32_t, rowOf(DecoderSetting::GoodReadDelay))              \
    X(enableEnhancedManualTriggerMode, bool, rowOf(DecoderSetting::EnhancedManualTriggerMode))     \
    X(serialTriggerTimeoutInMiliseconds, std::int32_t,                                             \
      rowOf(DecoderSetting::SerialTriggerTimeout))                                                 \
    X(enableAimerMode, bool, rowOf(DecoderSetting::InterlacedAimerMode))                           \
    X(enableHighPrioritySymbology, bool, rowOf(DecoderSetting::PreferredSymbology))                \
    X(highPrioritySymbology, Symbology, rowOf(DecoderSetting::HighPrioritySymbology))              \
    X(lowPrioritySymbology, Symbology, rowOf(DecoderSetting::LowPrioritySymbology))                \
    X(symbologyTimeout, std::int32_t, rowOf(DecoderSetting::PreferredSymbologyTimeout))            \
    X(enableCentering, bool, rowOf(DecoderSetting::Centering))                                     \
    X(topOfCenteringWindowAdjustment, std::int32_t, rowOf(DecoderSetting::TopOfCenteringWindow))   \
    X(bottomOfCenteringWindowAdjustment, std::int32_t,                                             \
      rowOf(DecoderSetting::BottomOfCenteringWindow))                                              \
    X(leftOfCenteringWindowAdjustment, std::int32_t, rowOf(DecoderSetting::LeftOfCenteringWindow)) \
    X(rightOfCenteringWindowAdjustment, std::int32_t, rowOf(DecoderSetting::RightOfCenteringWindow))

TREVANO_DECODER_STATUS_SETTINGS(TREVANO_DECODER_SETTING_FORMS)
TREVANO_DECODER_STATUS_SETTINGS(TREVANO_DECODER_STATUS_FORM)
TREVANO_DECODER_SETTING_FORMS(enableDecoderHeader, bool, kDecoderHeader)

Bytes DecoderCommands::settingMessage(DecoderSetting setting, std::int32_t value,
                                      bool saveNonVolatile) {
    return buildSetting(rowOf(setting), value, saveNonVolatile, false);
}
Bytes DecoderCommands::settingStatusMessage(DecoderSetting setting) {
    return buildSetting(rowOf(setting), 0, false, true);
}

#undef TREVANO_DECODER_STATUS_SETTINGS
#undef TREVANO_DECODER_STATUS_FORM
#undef TREVANO_DECODER_SETTING_FORMS

// --- Fixed settings
// -----------------------------------------------------------------------------------

Bytes DecoderCommands::optimizeForMobileReadingMessage(bool optimize, bool saveNonVolatile) {
    // The off text is the same as that of kEnhancedManualTrigger, so turning off either one sends
    // the same command.
    return frame(optimize ? "PAPHHC" : "PAPHHF", false, saveNonVolatile);
}
Bytes DecoderCommands::preferredSymbologyToDefaultMessageNonVolatile(bool saveNonVolatile) {
    return frame("PRFENA1", false, saveNonVolatile);
}
// Gives the same bytes as enableAimerModeMessage(true, saveNonVolatile), only without going
// through a row.
Bytes DecoderCommands::enableAimer(bool saveNonVolatile) {
    return frame("SCNAIM2", false, saveNonVolatile);
}
Bytes DecoderCommands::disableAimer(bool saveNonVolatile) {
    return frame("SCNAIM0", false, saveNonVolatile);
}
Bytes DecoderCommands::enableIllumincation(bool saveNonVolatile) {
    return frame("SCNLED1", false, saveNonVolatile);
}
Bytes DecoderCommands::disableIllumincation(bool saveNonVolatile) {
    return frame("SCNLED0", false, saveNonVolatile);
}
// One command covers all symbologies, so no record is needed and no length limits are sent.
Bytes DecoderCommands::enableAllSymbologiesMessageSaveNonVolatile(bool saveNonVolatile) {
    return frame("ALLENA1", false, saveNonVolatile);
}
Bytes DecoderCommands::disableAllSymbologiesMessageSaveNonVolatile(bool saveNonVolatile) {
    return frame("ALLENA0", false, saveNonVolatile);
}

// --- Symbology configuration
// ----------------------------------------------------------------------

Bytes DecoderCommands::setUPCAMessage(UPCA& upca, bool saveNonVolatile) {
    // Records are taken by non-const reference throughout this group because lengths may be
    // rewritten. This table has no lengths, so the UPC-A record itself stays unchanged.
    return build(upca, saveNonVolatile, kUPCA);
}
Bytes DecoderCommands::setUPCE0Message(UPCE0& upce0, bool saveNonVolatile) {
    return build(upce0, saveNonVolatile, kUPCE0);
}
Bytes DecoderCommands::setEAN13Message(EAN13& ean13, bool saveNonVolatile) {
    return build(ean13, saveNonVolatile, kEAN13);
}
Bytes DecoderCommands::setEAN8Message(EAN8& ean8, bool saveNonVolatile) {
    return build(ean8, saveNonVolatile, kEAN8);
}
// After the call both length fields lie within 2 to 60, whatever the caller had put there.
Bytes DecoderCommands::setCodabarMessage(Codabar& codabar, bool saveNonVolatile) {
    return build(codabar, saveNonVolatile, kCodabar);
}
Bytes DecoderCommands::setCode39Message(Code39& code39, bool saveNonVolatile) {
    return build(code39, saveNonVolatile, kCode39);
}
Bytes DecoderCommands::setInterleaved2of5Message(Interleaved2of5& interleaved2of5,
                                                 bool saveNonVolatile) {
    return build(interleaved2of5, saveNonVolatile, kInterleaved2of5);
}
Bytes DecoderCommands::setNEC2of5Message(NEC2of5& nec2of5, bool saveNonVolatile) {
    return build(nec2of5, saveNonVolatile, kNEC2of5);
}
Bytes DecoderCommands::setCode93Message(Code93& code93, bool saveNonVolatile) {
    return build(code93, saveNonVolatile, kCode93);
}
Bytes DecoderCommands::setStraight2of5IndustrialMessage(
    Straight2of5Industrial& straight2of5Industrial, bool saveNonVolatile) {
    return build(straight2of5Industrial, saveNonVolatile, kStraight2of5Industrial);
}
Bytes DecoderCommands::setStraight2of5IATAMessage(Straight2of5IATA& straight2of5IATA,
                                                  bool saveNonVolatile) {
    return build(straight2of5IATA, saveNonVolatile, kStraight2of5IATA);
}
Bytes DecoderCommands::setMatrix2of5Message(Matrix2of5& matrix2of5, bool saveNonVolatile) {
    return build(matrix2of5, saveNonVolatile, kMatrix2of5);
}
Bytes DecoderCommands::setCode11Message(Code11& code11, bool saveNonVolatile) {
    return build(code11, saveNonVolatile, kCode11);
}
Bytes DecoderCommands::setCode128Message(Code128& code128, bool saveNonVolatile) {
    return build(code128, saveNonVolatile, kCode128);
}
// With both lengths 0, the minimum is raised to 1 and the maximum kept, giving
// "GS1MIN01;GS1MAX00".
Bytes DecoderCommands::setGS1_128Message(GS1_128& gs1_128, bool saveNonVolatile) {
    return build(gs1_128, saveNonVolatile, kGS1_128);
}
Bytes DecoderCommands::setTelepenMessage(Telepen& telepen, bool saveNonVolatile) {
    return build(telepen, saveNonVolatile, kTelepen);
}
Bytes DecoderCommands::setMSIMessage(MSI& msi, bool saveNonVolatile) {
    return build(msi, saveNonVolatile, kMSI);
}
// The order of the tables sets the order of sending: the enable switch goes first, then the
// composite settings, all in one frame.
Bytes DecoderCommands::setGS1DataBarOmnidirectionalMessage(
    GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool saveNonVolatile) {
    return build(gs1DataBarOmnidirectional, saveNonVolatile, kDataBarOmni,
                 kComposite<GS1DataBarOmnidirectional>);
}
Bytes DecoderCommands::setGS1DataBarLimitedMessage(GS1DataBarLimited& gs1DataBarLimited,
                                                   bool saveNonVolatile) {
    return build(gs1DataBarLimited, saveNonVolatile, kDataBarLimited,
                 kComposite<GS1DataBarLimited>);
}
// Four fields of the record may be adjusted here: its own two lengths and the two composite
// lengths.
Bytes DecoderCommands::setGS1DataBarExpandedMessage(GS1DataBarExpanded& gs1DataBarExpanded,
                                                    bool saveNonVolatile) {
    return build(gs1DataBarExpanded, saveNonVolatile, kDataBarExpanded,
                 kComposite<GS1DataBarExpanded>);
}
Bytes DecoderCommands::setCodablockAMessage(CodablockA& codablockA, bool saveNonVolatile) {
    return build(codablockA, saveNonVolatile, kCodablockA);
}
Bytes DecoderCommands::setCodablockFMessage(CodablockF& codablockF, bool saveNonVolatile) {
    return build(codablockF, saveNonVolatile, kCodablockF);
}
Bytes DecoderCommands::setPDF417Message(PDF417& pdf417, bool saveNonVolatile) {
    return build(pdf417, saveNonVolatile, kPDF417);
}
Bytes DecoderCommands::setDataMatrixMessage(DataMatrix& dataMatrix, bool saveNonVolatile) {
    return build(dataMatrix, saveNonVolatile, kDataMatrix);
}
Bytes DecoderCommands::setMaxiCodeMessage(MaxiCode& maxiCode, bool saveNonVolatile) {
    return build(maxiCode, saveNonVolatile, kMaxiCode);
}
Bytes DecoderCommands::setAztecMessage(Aztec& aztec, bool saveNonVolatile) {
    return build(aztec, saveNonVolatile, kAztec);
}
Bytes DecoderCommands::setChineseSensibleMessage(ChineseSensible& chineseSensible,
                                                 bool saveNonVolatile) {
    return build(chineseSensible, saveNonVolatile, kChineseSensible);
}
Bytes DecoderCommands::setMicroPDF417Message(MicroPDF417& microPDF417, bool saveNonVolatile) {
    return build(microPDF417, saveNonVolatile, kMicroPDF417);
}
// With a single sub-command there is no separator, and the payload is just "T39ENA1" or "T39ENA0".
Bytes DecoderCommands::setTCIFLinkedCode39Message(TCIFLinkedCode39& tcifLinkedCode39,
                                                  bool saveNonVolatile) {
    return build(tcifLinkedCode39, saveNonVolatile, kTCIFLinkedCode39);
}
// A maximum of 8000 is stored back as 7089 and sent as "QRCMAX7089".
Bytes DecoderCommands::setQRCodeMessage(QRCode& qrCode, bool saveNonVolatile) {
    return build(qrCode, saveNonVolatile, kQRCode);
}

}  // namespace trevano
