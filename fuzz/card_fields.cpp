// Arbitrary track and swipe texts for the card-field parser. Besides not crashing, every result
// must be the same twice, a masked account number must show no more than its first six and last
// four digits, the masked and full parses must agree, and nothing may reach the log.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trevano/CardFields.h"
#include "trevano/host/Log.h"

namespace {

using namespace trevano;

void check(bool condition) {
    if (!condition) std::abort();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void checkError(const CardFieldsError& error) {
    // Messages are the parser's own words: no run of the card's digits.
    std::size_t run = 0;
    for (char c : error.message) {
        run = isDigit(c) ? run + 1 : 0;
        check(run < 3);
    }
    check(error.track >= 0 && error.track <= 2);
}

void checkPair(std::string_view text, const CardFieldsResult& masked,
               const CardFieldsResult& full) {
    check(masked.ok() != masked.error.has_value());
    check(masked.ok() == full.ok());
    if (!masked.ok()) {
        checkError(*masked.error);
        check(masked.error == full.error);
        return;
    }
    const CardFields& m = *masked.fields;
    const CardFields& f = *full.fields;
    const std::string& number = f.accountNumber;

    check(f.accountNumberIsFull && !m.accountNumberIsFull);
    check(number.size() >= 8 && number.size() <= 19 && number.size() == f.accountNumberLength);
    for (char c : number) check(isDigit(c));
    check(text.find(number) != std::string_view::npos);
    check(f.luhnValid == passesLuhnCheck(number));

    // At most ten digits show, and only the first six and the last four.
    check(m.accountNumber.size() == number.size());
    std::size_t shown = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = m.accountNumber[i];
        if (c == '*') continue;
        ++shown;
        check(c == number[i] && number.size() >= 13 && (i < 6 || i >= number.size() - 4));
    }
    check(shown <= 10);
    check(m.accountNumber == maskAccountNumber(number));

    CardFields same = f;
    same.accountNumber = m.accountNumber;
    same.accountNumberIsFull = false;
    check(same == m);
    check(m.expiryMonth >= 1 && m.expiryMonth <= 12 && m.expiryYear >= 0 && m.expiryYear <= 99);
    check(m.serviceCode.size() == 3);
    check(m.fromTrack1 || m.fromTrack2);
}

template <class Parse>
void exercise(std::string_view text, Parse parse) {
    const CardFieldsResult masked = parse(text, AccountNumberMasked);
    check(parse(text, AccountNumberMasked) == masked);  // the same text, the same result
    checkPair(text, masked, parse(text, AccountNumberFull));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser must never write to the log.
    host::Log::setSink([](const std::string&) { std::abort(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    exercise(text, parseCardTrack1);
    exercise(text, parseCardTrack2);
    exercise(text, parseCardSwipe);
    return 0;
}
