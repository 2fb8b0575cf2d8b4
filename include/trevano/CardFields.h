#pragma once

// The fields of a payment card's magnetic stripe, read from the text of track 1 (format B) and
// track 2 as ISO/IEC 7813 lays them out:
//
//     track 1:  % B account-number ^ NAME ^ YYMM service-code discretionary ?  [LRC]
//     track 2:  ; account-number = YYMM service-code discretionary ?  [LRC]
//
// The parser is pure: it keeps no state, never writes to the log and never throws. A text that
// does not follow the layout gives an error that names the track and the field, never a value
// made up from what could be read.
//
// The account number is given masked (its first six and last four digits, the rest as '*'; a
// number of fewer than 13 digits wholly masked) unless the caller asks for the full number. No
// other string of a result holds its digits, and the discretionary data (which may carry
// verification values) is not given at all.
//
//     const CardFieldsResult r = parseCardSwipe(swipeText);
//     if (r.ok()) show(r.fields->accountNumber, r.fields->expiryMonth, r.fields->expiryYear);
//     else        show(r.error->message);  // "track 2: expiry is not four digits"
//
// Threading: the parse functions are safe on any thread. The delivery of swiped cards
// (msrCardFieldsReceived, TrevanoEvents.h) and its setting are described at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trevano/Types.h"

namespace trevano {

// CardField and AccountNumberForm are in Types.h, with every enumeration and its names.

struct CardFieldsError {
    int track = 0;  // 1 or 2; 0 for the swipe as a whole
    CardField field = CardFieldSwipe;
    // "track 1: name is empty": the track and the field, never any of the card's characters.
    std::string message;

    bool operator==(const CardFieldsError&) const = default;
};

struct CardFields {
    // Masked as "411111******1111", or whole when AccountNumberFull was asked for.
    std::string accountNumber;
    bool accountNumberIsFull = false;
    std::size_t accountNumberLength = 0;  // digits of the whole number
    // The Luhn (mod 10) check of the whole number. Test and private-label cards may fail it.
    bool luhnValid = false;
    // From track 1 only; empty when the swipe had no track 1. Surrounding spaces are dropped.
    std::string surname;
    std::string firstName;    // with any middle name or initial, as on the card
    std::string title;        // after the '.', when the card has one
    int expiryYear = 0;       // the two digits on the stripe: 29 for 2029
    int expiryMonth = 0;      // 1 to 12
    std::string serviceCode;  // three digits
    bool fromTrack1 = false;
    bool fromTrack2 = false;

    CardFields() = default;
    CardFields(const CardFields&) = default;
    CardFields(CardFields&&) noexcept = default;
    CardFields& operator=(const CardFields&) = default;
    CardFields& operator=(CardFields&&) noexcept = default;
    // Overwrites a whole account number before its memory is given back.
    ~CardFields();

    bool operator==(const CardFields&) const = default;
};

// Exactly one of the two is set.
struct CardFieldsResult {
    std::optional<CardFields> fields;
    std::optional<CardFieldsError> error;

    bool ok() const { return fields.has_value(); }
    bool operator==(const CardFieldsResult&) const = default;
};

// One track's text, from its start sentinel to its end sentinel, optionally followed by its
// longitudinal redundancy check character (which must then match).
CardFieldsResult parseCardTrack1(std::string_view track,
                                 AccountNumberForm form = AccountNumberMasked);
CardFieldsResult parseCardTrack2(std::string_view track,
                                 AccountNumberForm form = AccountNumberMasked);

// A clear swipe as the card reader sends it (msrStringDataReceived): the tracks read, in track
// order, back to back, then an optional CR. The '%' track is track 1 and the first ';' track of
// at most 40 characters is track 2; a longer one, or a second one, is track 3, which holds none
// of the fields and is not read. A swipe holding tracks 1 and 2 gives their fields once both have
// been read and agree on the account number, expiry and service code. A swipe with neither
// track, or an encrypted one (STX ... ETX), gives an error.
CardFieldsResult parseCardSwipe(std::string_view swipe,
                                AccountNumberForm form = AccountNumberMasked);

// The masking rule of results: first six and last four characters kept, the others '*'; all of
// them '*' for fewer than 13.
std::string maskAccountNumber(std::string_view accountNumber);
// The Luhn check; false for an empty text or one with a character that is not a digit.
bool passesLuhnCheck(std::string_view digits);

// Swiped cards: after each clear swipe has been delivered through msrStringDataReceived and
// msrRawDataReceived, delegates that implement msrCardFieldsReceived receive its parse, with the
// account number masked unless this setting asks for the full one. Off by default; it applies
// from the next swipe, to every delegate. Any thread.
void setCardFieldsWithFullAccountNumber(bool full);
bool cardFieldsWithFullAccountNumber();

}  // namespace trevano
