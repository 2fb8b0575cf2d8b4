/*
 * Parses magnetic stripe text, a single track or a whole swipe, into card fields or one error. A
 * swipe is first cut into tracks; each track to be read then has its frame, account number, name
 * (track 1 only) and tail checked in that order, and the first failure ends the parse. Until
 * settled() makes the result, the number is only a view, so the caller's text must stay alive
 * throughout the call. When tracks 1 and 2 are both there, they must agree before one result is
 * made from them.
 */
#include "trevano/CardFields.h"

#include <algorithm>
#include <atomic>

// Reading works on views of the caller's text: the whole account number is copied only into a
// result that asks for it, and no log line is ever written (the text is the holder's secret).

namespace trevano {

namespace {

constexpr char kTrack1Start = '%';
constexpr char kTrack2Start = ';';
constexpr char kEnd = '?';
constexpr char kFormatB = 'B';
constexpr char kTrack1Separator = '^';
constexpr char kTrack2Separator = '=';
constexpr char kSwipeEnd = '\r';
constexpr char kBlockStart = '\x02';

constexpr std::size_t kMinDigits = 8;
constexpr std::size_t kMaxDigits = 19;
constexpr std::size_t kTrack1MaxLength = 79;  // sentinels and check character included
// Also tells track 2 from track 3 in a swipe, where both begin with ';'.
constexpr std::size_t kTrack2MaxLength = 40;
constexpr std::size_t kNameMinLength = 2;
constexpr std::size_t kNameMaxLength = 26;
constexpr std::size_t kExpiryLength = 4;
constexpr std::size_t kServiceCodeLength = 3;
// Shorter numbers are masked whole. It must not fall below kShownFirst + kShownLast, or the two
// shown parts would overlap; at 13 digits, 6 + 4 shown leave 3 hidden.
constexpr std::size_t kMaskedBelow = 13;
constexpr std::size_t kShownFirst = 6;
constexpr std::size_t kShownLast = 4;

std::atomic<bool> fullAccountNumber{false};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// True for an empty text, so callers check the size themselves.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}
// Needs at least two characters, both already known to be digits: "27" gives 27.
int twoDigits(std::string_view text) {
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// Track 1 carries six-bit characters (0x20 to 0x5F), track 2 four-bit ones (0x30 to 0x3F); the
// sentinels and separators are among them and are not data.
bool isTrack1Data(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x5F && c != kTrack1Start && c != kEnd && c != kTrack1Separator;
}
bool isTrack2Data(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x30 && u <= 0x3E && c != kTrack2Start;
}

// The longitudinal redundancy check: the exclusive or of every character's data bits, from the
// start sentinel to the end sentinel, written as a character of the track's own set.
char checkCharacter(std::string_view track, unsigned base, unsigned mask) {
    // For track 2 (base 0x30, mask 0x0F) the track ";1?" gives 0x0B ^ 0x01 ^ 0x0F = 0x05, written
    // back as '5'.
    unsigned check = 0;
    for (char c : track) check ^= (static_cast<unsigned char>(c) - base) & mask;
    return static_cast<char>(check + base);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A parse before the account number is settled: `number` views the caller's text.
struct Reading {
    std::string_view number;
    CardFields fields;
};

// Track 0 stands for the swipe as a whole. `what` is only a pointer, so it must be a string
// literal. As an Outcome, a value means failure and an empty one success.
struct Failure {
    int track;
    CardField field;
    const char* what;
};

using Outcome = std::optional<Failure>;

// What both tracks share once the account number has been found: the sentinels, the length,
// the check character.
struct Frame {
    // Set only when `failure` is empty.
    std::string_view body;  // between the start and end sentinels
    Outcome failure;
};

Frame frameOf(std::string_view track, int number, char start, std::size_t maxLength, unsigned base,
              unsigned mask) {
    Frame frame;
    auto fail = [&](CardField field, const char* what) {
        frame.failure = Failure{number, field, what};
        return frame;
    };
    if (track.empty() || track.front() != start) {
        return fail(CardFieldStartSentinel,
                    number == 1 ? "does not begin with '%'" : "does not begin with ';'");
    }
    const std::size_t end = track.find(kEnd);
    if (end == std::string_view::npos) return fail(CardFieldEndSentinel, "has no end sentinel '?'");
    // At most one character may follow the first '?'. This is tested before the length, so
    // trailing text is reported as a check character error even when it also makes the track too
    // long.
    const std::string_view after = track.substr(end + 1);
    if (after.size() > 1) {
        return fail(CardFieldCheckCharacter, "has more than one character after the end sentinel");
    }
    if (track.size() > maxLength) {
        return fail(CardFieldLength,
                    number == 1 ? "is longer than 79 characters" : "is longer than 40 characters");
    }
    // The check character is optional: a track that ends at its '?' is accepted without one. Both
    // sentinels are part of the sum, hence end + 1.
    if (after.size() == 1 && after[0] != checkCharacter(track.substr(0, end + 1), base, mask)) {
        return fail(CardFieldCheckCharacter, "check character does not match");
    }
    // `end` is at least 1 because the first character is the start sentinel, so end - 1 cannot
    // wrap. For ";1?" it is 2, and the body is the one character between.
    frame.body = track.substr(1, end - 1);
    return frame;
}

// A wrong Luhn digit is no failure here; settled() reports it in luhnValid and leaves the
// judgement to the caller.
Outcome readNumber(std::string_view number, int track, Reading& out) {
    if (number.empty()) return Failure{track, CardFieldAccountNumber, "account number is empty"};
    if (!allDigits(number)) {
        return Failure{track, CardFieldAccountNumber,
                       "account number has a character that is not a digit"};
    }
    if (number.size() < kMinDigits || number.size() > kMaxDigits) {
        return Failure{track, CardFieldAccountNumber, "account number is not 8 to 19 digits"};
    }
    out.number = number;
    return std::nullopt;
}

// Expiry and service code, then the discretionary data up to the end of `rest`.
Outcome readTail(std::string_view rest, int track, bool (*isData)(char), Reading& out) {
    // substr() shortens its result when too little is left, so the size test below also catches a
    // track that ends early or has nothing after its separator.
    const std::string_view expiry = rest.substr(0, kExpiryLength);
    if (expiry.size() < kExpiryLength || !allDigits(expiry)) {
        return Failure{track, CardFieldExpiry, "expiry is not four digits"};
    }
    // The year comes before the month: "2712" is month 12 of year 27. The year stays two digits,
    // with no century added.
    const int month = twoDigits(expiry.substr(2));
    if (month < 1 || month > 12) {
        return Failure{track, CardFieldExpiry, "expiry month is not 01 to 12"};
    }
    rest.remove_prefix(kExpiryLength);
    const std::string_view service = rest.substr(0, kServiceCodeLength);
    if (service.size() < kServiceCodeLength || !allDigits(service)) {
        return Failure{track, CardFieldServiceCode, "service code is not three digits"};
    }
    rest.remove_prefix(kServiceCodeLength);
    if (!std::all_of(rest.begin(), rest.end(), isData)) {
        return Failure{track, CardFieldDiscretionaryData,
                       track == 1 ? "discretionary data has a character outside track 1's set"
                                  : "discretionary data has a character outside track 2's set"};
    }
    // The fields are written only after every check has passed, so a failed tail leaves them as
    // they were.
    out.fields.expiryYear = twoDigits(expiry);
    out.fields.expiryMonth = month;
    out.fields.serviceCode = std::string(service);
    return std::nullopt;
}

Outcome readName(std::string_view name, Reading& out) {
    if (name.empty()) return Failure{1, CardFieldName, "name is empty"};
    // The limits apply to the name as it stands on the track, with its '/' and padding spaces
    // counted.
    if (name.size() < kNameMinLength) {
        return Failure{1, CardFieldName, "name is shorter than 2 characters"};
    }
    if (name.size() > kNameMaxLength) {
        return Failure{1, CardFieldName, "name is longer than 26 characters"};
    }
    if (!std::all_of(name.begin(), name.end(), isTrack1Data)) {
        return Failure{1, CardFieldName, "name has a character outside track 1's set"};
    }
    // SURNAME/FIRST M.TITLE: the title separator counts only after the surname.
    const std::size_t slash = name.find('/');
    // "DOE/JANE Q.MS" gives surname "DOE", first name "JANE Q" and title "MS". Without a '/' the
    // whole text is the surname, and a '.' in a surname, as in "ST.CLAIR/ANN", splits nothing.
    std::string_view surname = name.substr(0, slash);
    std::string_view given;
    std::string_view title;
    if (slash != std::string_view::npos) {
        given = name.substr(slash + 1);
        const std::size_t dot = given.find('.');
        if (dot != std::string_view::npos) {
            title = given.substr(dot + 1);
            given = given.substr(0, dot);
        }
    }
    surname = trimmed(surname);
    given = trimmed(given);
    title = trimmed(title);
    // Reached by names that pass the length check but hold only spaces and separators, such as "
    // /".
    if (surname.empty() && given.empty() && title.empty()) {
        return Failure{1, CardFieldName, "name is empty"};
    }
    out.fields.surname = std::string(surname);
    out.fields.firstName = std::string(given);
    out.fields.title = std::string(title);
    return std::nullopt;
}

Outcome readTrack1(std::string_view track, Reading& out) {
    const Frame frame = frameOf(track, 1, kTrack1Start, kTrack1MaxLength, 0x20, 0x3F);
    if (frame.failure) return frame.failure;
    std::string_view body = frame.body;
    if (body.empty() || body.front() != kFormatB) {
        return Failure{1, CardFieldFormatCode, "format code is not 'B'"};
    }
    body.remove_prefix(1);
    // Neither the number nor the name may hold a separator, so the first two are theirs.
    const std::size_t first = body.find(kTrack1Separator);
    const std::size_t second =
        first == std::string_view::npos ? first : body.find(kTrack1Separator, first + 1);
    // Covers both cases, since a missing first separator makes `second` npos as well.
    if (second == std::string_view::npos) {
        return Failure{1, CardFieldSeparator, "does not have the two '^' separators"};
    }
    if (Outcome failed = readNumber(body.substr(0, first), 1, out)) return failed;
    if (Outcome failed = readName(body.substr(first + 1, second - first - 1), out)) return failed;
    // A third '^' ends up in the discretionary data, where isTrack1Data rejects it.
    if (Outcome failed = readTail(body.substr(second + 1), 1, isTrack1Data, out)) return failed;
    out.fields.fromTrack1 = true;
    return std::nullopt;
}

Outcome readTrack2(std::string_view track, Reading& out) {
    const Frame frame = frameOf(track, 2, kTrack2Start, kTrack2MaxLength, 0x30, 0x0F);
    if (frame.failure) return frame.failure;
    const std::string_view body = frame.body;
    const std::size_t separator = body.find(kTrack2Separator);
    if (separator == std::string_view::npos) {
        return Failure{2, CardFieldSeparator, "has no '=' after the account number"};
    }
    if (Outcome failed = readNumber(body.substr(0, separator), 2, out)) return failed;
    if (Outcome failed = readTail(body.substr(separator + 1), 2, isTrack2Data, out)) return failed;
    out.fields.fromTrack2 = true;
    return std::nullopt;
}

// The message is built from the track number and a fixed text only, so it never quotes the card:
// "track 2: has no end sentinel '?'".
CardFieldsResult failed(const Failure& failure) {
    CardFieldsResult result;
    std::string message =
        failure.track == 0 ? std::string() : "track " + std::to_string(failure.track) + ": ";
    result.error = CardFieldsError{failure.track, failure.field, message + failure.what};
    return result;
}

CardFieldsResult settled(Reading& reading, AccountNumberForm form) {
    CardFields& fields = reading.fields;
    const std::string_view number = reading.number;
    fields.accountNumberIsFull = form == AccountNumberFull;
    fields.accountNumber =
        fields.accountNumberIsFull ? std::string(number) : maskAccountNumber(number);
    fields.accountNumberLength = number.size();
    // Computed on the number as read, since the masked form holds '*' and could not pass. The
    // length, too, is that of the real number.
    fields.luhnValid = passesLuhnCheck(number);
    CardFieldsResult result;
    result.fields = std::move(fields);
    return result;
}

// Both readers share one signature, so the single-track parsers differ only in the reader they
// pass.
CardFieldsResult parseOne(std::string_view track, AccountNumberForm form,
                          Outcome (*read)(std::string_view, Reading&)) {
    Reading reading;
    if (const Outcome failure = read(track, reading)) return failed(*failure);
    return settled(reading, form);
}

// Where one track of a swipe ends: its end sentinel, and the character after it when that is
// not the start of another track or the end of the swipe (it is then the track's check
// character, which the track's parse verifies).
std::size_t trackEnd(std::string_view swipe, std::size_t start) {
    // In ";1?5;2?" from 0, the '?' is at 2 and '5' follows it, so the result is 4, where the next
    // track starts. With no '?' the track runs to the end of the swipe, and frameOf() then reports
    // the missing sentinel.
    const std::size_t end = swipe.find(kEnd, start + 1);
    if (end == std::string_view::npos) return swipe.size();
    const std::size_t next = end + 1;
    if (next < swipe.size() && swipe[next] != kTrack1Start && swipe[next] != kTrack2Start) {
        return next + 1;
    }
    return next;
}

}  // namespace

CardFields::~CardFields() {
    // A masked number holds nothing that needs wiping, so only a full one is overwritten.
    if (!accountNumberIsFull) return;
    // Through a volatile pointer, so that the stores are not dropped as dead.
    volatile char* digits = accountNumber.data();
    for (std::size_t i = 0; i < accountNumber.size(); ++i) digits[i] = '0';
}

// Expects the bare track. A trailing carriage return is not removed here, as it is for a swipe,
// and would fail as a wrong check character.
CardFieldsResult parseCardTrack1(std::string_view track, AccountNumberForm form) {
    return parseOne(track, form, readTrack1);
}

CardFieldsResult parseCardTrack2(std::string_view track, AccountNumberForm form) {
    return parseOne(track, form, readTrack2);
}

CardFieldsResult parseCardSwipe(std::string_view swipe, AccountNumberForm form) {
    if (swipe.empty()) return failed({0, CardFieldSwipe, "swipe is empty"});
    if (swipe.front() == kBlockStart) {
        return failed({0, CardFieldSwipe, "swipe is encrypted; its fields cannot be read"});
    }
    // Has to go before the cutting, or trackEnd() would take it for the last track's check
    // character. A swipe of nothing else becomes empty and fails below for having no track 1 or 2.
    if (swipe.back() == kSwipeEnd) swipe.remove_suffix(1);

    // Cut the swipe into its tracks, which come in track order. Track 2 holds at most 40
    // characters and track 3 always more (its fixed fields alone take 52), so a longer ';' track
    // is track 3, as is a ';' track after track 2.
    std::optional<std::string_view> track1;
    std::optional<std::string_view> track2;
    bool track3 = false;
    std::size_t at = 0;
    while (at < swipe.size()) {
        const char lead = swipe[at];
        if (lead != kTrack1Start && lead != kTrack2Start) {
            return failed({0, CardFieldSwipe, "swipe has characters outside its tracks"});
        }
        // The end always lies beyond `at`, even for a track with no end sentinel, so the loop
        // moves on each time.
        const std::size_t end = trackEnd(swipe, at);
        const std::string_view track = swipe.substr(at, end - at);
        at = end;
        const bool isTrack3 = lead == kTrack2Start && (track2 || track.size() > kTrack2MaxLength);
        // A '%' track must come before all others, and nothing may follow track 3. A short ';'
        // track after track 3 is out of order; after tracks 1, 2 and 3, another ';' track is one
        // too many.
        if (lead == kTrack1Start ? (track1 || track2 || track3) : track3) {
            return failed({0, CardFieldSwipe,
                           isTrack3 ? "swipe has more than three tracks"
                                    : "swipe has its tracks out of order"});
        }
        if (lead == kTrack1Start) {
            track1 = track;
        } else if (isTrack3) {
            track3 = true;  // holds none of the fields
        } else {
            track2 = track;
        }
    }
    // Track 3 alone is not enough, as nothing is read from it.
    if (!track1 && !track2) return failed({0, CardFieldSwipe, "swipe has no track 1 or track 2"});

    Reading one;
    Reading two;
    // Every track 1 or 2 present must parse: a damaged track 1 fails the swipe even when track 2
    // could be read.
    if (track1) {
        if (const Outcome failure = readTrack1(*track1, one)) return failed(*failure);
    }
    if (track2) {
        if (const Outcome failure = readTrack2(*track2, two)) return failed(*failure);
    }
    if (!track1) return settled(two, form);
    if (track2) {
        // Compares the digits themselves, before any masking, so a difference in the hidden middle
        // is found too.
        if (one.number != two.number) {
            return failed({0, CardFieldAccountNumber, "tracks 1 and 2 differ in account number"});
        }
        if (one.fields.expiryYear != two.fields.expiryYear ||
            one.fields.expiryMonth != two.fields.expiryMonth) {
            return failed({0, CardFieldExpiry, "tracks 1 and 2 differ in expiry"});
        }
        if (one.fields.serviceCode != two.fields.serviceCode) {
            return failed({0, CardFieldServiceCode, "tracks 1 and 2 differ in service code"});
        }
        // The result is track 1's reading, because only that track holds the name; track 2 has
        // served to confirm it and is marked as a source.
        one.fields.fromTrack2 = true;
    }
    return settled(one, form);
}

// Keeps the length: "1234567890123456" becomes "123456******3456", while a 12-digit number becomes
// twelve '*'.
std::string maskAccountNumber(std::string_view accountNumber) {
    std::string masked(accountNumber.size(), '*');
    if (accountNumber.size() >= kMaskedBelow) {
        std::copy_n(accountNumber.begin(), kShownFirst, masked.begin());
        std::copy_n(accountNumber.end() - kShownLast, kShownLast, masked.end() - kShownLast);
    }
    return masked;
}

bool passesLuhnCheck(std::string_view digits) {
    // An empty text would sum to 0 and pass, so it is refused first.
    if (digits.empty() || !allDigits(digits)) return false;
    unsigned sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        unsigned digit = static_cast<unsigned>(*it - '0');
        // Every second digit from the right is doubled, starting next to the last, and a two-digit
        // product has 9 taken off, which equals adding its digits. For "59": 9, then 5 * 2 = 10
        // becomes 1, and the sum 10 is valid.
        if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

void setCardFieldsWithFullAccountNumber(bool full) {
    // Relaxed order is enough, as the flag guards no other data. The parsers in this file go by
    // the form they are given and do not read it.
    fullAccountNumber.store(full, std::memory_order_relaxed);
}

bool cardFieldsWithFullAccountNumber() {
    return fullAccountNumber.load(std::memory_order_relaxed);
}

}  // namespace trevano
