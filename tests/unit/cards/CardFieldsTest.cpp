// The card-field parser, against track texts written here from the ISO/IEC 7813 layout with the
// card schemes' published test numbers, and against malformed ones.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "trevano/CardFields.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

// Joins the pieces without checking them, so a test can break one piece and leave the others
// sound. With the defaults and a 16-digit number the text has 50 characters: 2 + 16 + 1 + 9 + 1 +
// 4 + 3 + 13 + 1. The expiry is year first, so "2912" is month 12 of year 29.
std::string track1(const std::string& number, const std::string& name = "TEST/CARD",
                   const std::string& expiry = "2912", const std::string& service = "101",
                   const std::string& discretionary = "0000000000000") {
    return "%B" + number + "^" + name + "^" + expiry + service + discretionary + "?";
}

// Unchecked like track1(), and without a name, since track 2 carries none. A 16-digit number gives
// 26 characters besides the discretionary data, so 34 with the default eight zeros.
std::string track2(const std::string& number, const std::string& expiry = "2912",
                   const std::string& service = "101",
                   const std::string& discretionary = "00000000") {
    return ";" + number + "=" + expiry + service + discretionary + "?";
}

// Track 3 as the virtual sled's reader writes it: more than 40 characters.
std::string track3(const std::string& number) {
    // Begins with the same ';' as track 2 and also holds an '=', so the start sentinel cannot tell
    // the two apart. A 16-digit number gives 49 characters, past the 40 that track 2 may have.
    return ";01" + number + "=8408402000000100000000002912?";
}

// The longitudinal check character: exclusive or of each character's data bits (six on track 1,
// four on track 2), sentinels included, in the track's own character set.
char lrc(const std::string& track, int base, int mask) {
    int check = 0;
    // Subtracting the base turns a character into its data bits: on track 2 ';' gives 0x0B, '='
    // gives 0x0D and '?' gives 0x0F. The parity bit of the physical track plays no part here.
    for (char c : track) check ^= (c - base) & mask;
    // Adding the base brings the result back into the track's own characters, 0x20 to 0x5F for
    // track 1 and 0x30 to 0x3F for track 2. For track2("4111111111111111") the bits come to 4, so
    // the character is '4'.
    return static_cast<char>(check + base);
}

// Longest run of digits in a text.
std::size_t longestDigitRun(const std::string& text) {
    std::size_t run = 0, longest = 0;
    for (char c : text) {
        // The cast matters because std::isdigit is undefined for a negative char. A character that
        // is not a digit resets the run, so "8 to 19" gives 2, not 3.
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A number with the results expected for it. The masked text is as long as the number, and luhn is
// the expected flag, not a condition for the track to parse.
struct PublishedCard {
    const char* number;
    const char* masked;
    bool luhn;
};

// From 13 digits up the first six and last four stay readable, so 13 digits leave three stars and
// 19 leave nine. The 12-digit row is starred throughout. Two rows fail the Luhn check on purpose:
// a bad check digit must be reported in the result, not refused as an error.
const PublishedCard kCards[] = {
    {"4111111111111111", "411111******1111", true},        // Visa
    {"4012888888881881", "401288******1881", true},        // Visa
    {"4222222222222", "422222***2222", true},              // Visa, 13 digits
    {"5555555555554444", "555555******4444", true},        // Mastercard
    {"378282246310005", "378282*****0005", true},          // American Express
    {"6011111111111117", "601111******1117", true},        // Discover
    {"4111111111111112", "411111******1112", false},       // one digit off
    {"6011000000000000001", "601100*********0001", true},  // 19 digits
    {"123456789012", "************", false},               // too short to show any of it
};

// Puts each number through both track parsers and expects the same card fields from each, then
// asks for the unmasked number. The log capture is created before the first parse so that its
// final check covers the whole loop.
TEST(CardFields, PublishedTestCardsOnEitherTrack) {
    host::LogCapture log;
    for (const PublishedCard& card : kCards) {
        // The two tracks get different service codes, 101 by default here and 201 on track 2, so a
        // value taken from the wrong place would show. The expiry "2803" must come out as year 28
        // and month 3.
        const CardFieldsResult one = parseCardTrack1(track1(card.number, "DOE/JOHN Q.MR", "2803"));
        const CardFieldsResult two = parseCardTrack2(track2(card.number, "2803", "201"));
        // These assertions leave the test before the fields are dereferenced below. The error
        // message is read only on failure, because gtest evaluates the streamed text only then.
        ASSERT_TRUE(one.ok()) << card.number << ": " << one.error->message;
        ASSERT_TRUE(two.ok()) << card.number << ": " << two.error->message;
        for (const CardFieldsResult* r : {&one, &two}) {
            const CardFields& f = *r->fields;
            EXPECT_EQ(f.accountNumber, card.masked);
            EXPECT_FALSE(f.accountNumberIsFull);
            // The length is that of the number on the card, so a caller can learn it without
            // asking for the digits.
            EXPECT_EQ(f.accountNumberLength, std::string(card.number).size());
            // The flag has to be worked out from the real digits before masking, since the starred
            // text can no longer be checked.
            EXPECT_EQ(f.luhnValid, card.luhn) << card.number;
            EXPECT_EQ(f.expiryYear, 28);
            EXPECT_EQ(f.expiryMonth, 3);
        }
        EXPECT_EQ(one.fields->serviceCode, "101");
        EXPECT_EQ(two.fields->serviceCode, "201");
        EXPECT_EQ(one.fields->surname, "DOE");
        EXPECT_EQ(one.fields->firstName, "JOHN Q");
        EXPECT_EQ(one.fields->title, "MR");
        EXPECT_TRUE(one.fields->fromTrack1 && !one.fields->fromTrack2);
        // Track 2 has no name field, so the surname stays empty instead of causing an error.
        EXPECT_TRUE(two.fields->fromTrack2 && two.fields->surname.empty());

        // Masking is the default; the readable number comes back only when the caller passes
        // AccountNumberFull, and the result then says so in accountNumberIsFull.
        const CardFieldsResult full = parseCardTrack2(track2(card.number), AccountNumberFull);
        EXPECT_EQ(full.fields->accountNumber, card.number);
        EXPECT_TRUE(full.fields->accountNumberIsFull);
    }
    // Nothing may be logged while card data is parsed, not even for the calls that return the full
    // number.
    EXPECT_TRUE(log.lines().empty());
}

// Fixes how a track 1 name is split and that a correct check character is accepted by both
// parsers.
TEST(CardFields, NamesAndCheckCharacters) {
    struct Case {
        std::string name, surname, firstName, title;
    };
    // The text before '/' is the surname and a '.' after it starts the title, so "O'NEIL/M.DR"
    // gives O'NEIL, M and DR. A '.' within the surname is kept, as in "ST. JOHN/MARY". Without a
    // '/' the whole name is the surname. Blanks around each part are trimmed, but the one inside
    // "ANNA B" stays.
    const Case names[] = {
        {"TEST/VISA", "TEST", "VISA", ""},         {" SMITH /ANNA B ", "SMITH", "ANNA B", ""},
        {"CARDHOLDER", "CARDHOLDER", "", ""},      {"O'NEIL/M.DR", "O'NEIL", "M", "DR"},
        {"ST. JOHN/MARY", "ST. JOHN", "MARY", ""},
    };
    for (const Case& c : names) {
        const CardFieldsResult r = parseCardTrack1(track1("4111111111111111", c.name));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error->message;
        EXPECT_EQ(r.fields->surname, c.surname) << c.name;
        EXPECT_EQ(r.fields->firstName, c.firstName) << c.name;
        EXPECT_EQ(r.fields->title, c.title) << c.name;
    }
    // A check character after the end sentinel is taken when it matches.
    const std::string one = track1("5555555555554444");
    const std::string two = track2("5555555555554444");
    EXPECT_TRUE(parseCardTrack1(one + lrc(one, 0x20, 0x3F)).ok());
    // For this number the digits cancel out, leaving 0x0B for ';', 0x0D for '=', 8 for the expiry
    // and 0x0F for '?'. Their exclusive or is 1, so the character appended is '1'.
    EXPECT_TRUE(parseCardTrack2(two + lrc(two, 0x30, 0x0F)).ok());
}

// One broken track and the exact error it must give. The track number both picks the parser and is
// the value expected in the error; "what" only labels a failure.
struct Malformed {
    const char* what;
    int track;  // 1 or 2: which parser
    std::string text;
    CardField field;
    const char* message;
};

// Each row spoils one part of a track that is otherwise sound, so the field named in the error can
// be pinned down. The rows around a limit sit just outside it, such as 7 and 20 digits for an
// account number of 8 to 19.
TEST(CardFields, MalformedTracksNameTheField) {
    const std::string pan = "4111111111111111";
    const std::string good1 = track1(pan);
    const std::string good2 = track2(pan);
    // Flipping the lowest bit gives a character that is still in the track's set, so only the
    // comparison can reject it. Here the right character is 'X' and the wrong one 'Y'.
    const char wrong1 = static_cast<char>(lrc(good1, 0x20, 0x3F) ^ 1);
    const char wrong2 = static_cast<char>(lrc(good2, 0x30, 0x0F) ^ 1);
    // The length rows go one past the limit: 37 + 43 zeros make 80 on track 1, and 26 + 15 make 41
    // on track 2. The short service code row also empties the discretionary data, because
    // otherwise its first '0' would complete "10" to a valid "100".
    const Malformed cases[] = {
        {"no start sentinel", 1, good1.substr(1), CardFieldStartSentinel,
         "track 1: does not begin with '%'"},
        {"no end sentinel", 1, good1.substr(0, good1.size() - 1), CardFieldEndSentinel,
         "track 1: has no end sentinel '?'"},
        {"format A", 1, "%A" + good1.substr(2), CardFieldFormatCode,
         "track 1: format code is not 'B'"},
        {"missing separator", 1, "%B" + pan + "TEST/CARD^2912101?", CardFieldSeparator,
         "track 1: does not have the two '^' separators"},
        {"empty account number", 1, track1(""), CardFieldAccountNumber,
         "track 1: account number is empty"},
        {"non-digit account number", 1, track1("4111 1111 1111 1111"), CardFieldAccountNumber,
         "track 1: account number has a character that is not a digit"},
        {"seven digits", 1, track1("4111111"), CardFieldAccountNumber,
         "track 1: account number is not 8 to 19 digits"},
        {"twenty digits", 1, track1(pan + "0000"), CardFieldAccountNumber,
         "track 1: account number is not 8 to 19 digits"},
        {"empty name", 1, track1(pan, ""), CardFieldName, "track 1: name is empty"},
        {"blank name", 1, track1(pan, " /"), CardFieldName, "track 1: name is empty"},
        {"one-letter name", 1, track1(pan, "X"), CardFieldName,
         "track 1: name is shorter than 2 characters"},
        {"long name", 1, track1(pan, std::string(27, 'A')), CardFieldName,
         "track 1: name is longer than 26 characters"},
        {"lower case name", 1, track1(pan, "Doe/John"), CardFieldName,
         "track 1: name has a character outside track 1's set"},
        {"letter in expiry", 1, track1(pan, "TEST/CARD", "29A2"), CardFieldExpiry,
         "track 1: expiry is not four digits"},
        {"month 13", 1, track1(pan, "TEST/CARD", "2913"), CardFieldExpiry,
         "track 1: expiry month is not 01 to 12"},
        {"month 00", 1, track1(pan, "TEST/CARD", "2900"), CardFieldExpiry,
         "track 1: expiry month is not 01 to 12"},
        {"track ends in expiry", 1, "%B" + pan + "^TEST/CARD^291?", CardFieldExpiry,
         "track 1: expiry is not four digits"},
        {"short service code", 1, track1(pan, "TEST/CARD", "2912", "10", ""), CardFieldServiceCode,
         "track 1: service code is not three digits"},
        {"lower case discretionary data", 1, track1(pan, "TEST/CARD", "2912", "101", "abc"),
         CardFieldDiscretionaryData,
         "track 1: discretionary data has a character outside track 1's set"},
        {"80 characters", 1, track1(pan, "TEST/CARD", "2912", "101", std::string(43, '0')),
         CardFieldLength, "track 1: is longer than 79 characters"},
        {"wrong check character", 1, good1 + wrong1, CardFieldCheckCharacter,
         "track 1: check character does not match"},
        {"two characters after the end", 1, good1 + "00", CardFieldCheckCharacter,
         "track 1: has more than one character after the end sentinel"},
        {"empty track 1", 1, "", CardFieldStartSentinel, "track 1: does not begin with '%'"},

        {"no start sentinel", 2, good2.substr(1), CardFieldStartSentinel,
         "track 2: does not begin with ';'"},
        {"no end sentinel", 2, good2.substr(0, good2.size() - 1), CardFieldEndSentinel,
         "track 2: has no end sentinel '?'"},
        {"missing separator", 2, ";" + pan + "2912101?", CardFieldSeparator,
         "track 2: has no '=' after the account number"},
        {"non-digit account number", 2, track2("41111111111X1111"), CardFieldAccountNumber,
         "track 2: account number has a character that is not a digit"},
        {"letter in expiry", 2, track2(pan, "2X12"), CardFieldExpiry,
         "track 2: expiry is not four digits"},
        {"month 13", 2, track2(pan, "2913"), CardFieldExpiry,
         "track 2: expiry month is not 01 to 12"},
        {"letter in service code", 2, track2(pan, "2912", "1A1"), CardFieldServiceCode,
         "track 2: service code is not three digits"},
        {"letter in discretionary data", 2, track2(pan, "2912", "101", "0A0"),
         CardFieldDiscretionaryData,
         "track 2: discretionary data has a character outside track 2's set"},
        {"41 characters", 2, track2(pan, "2912", "101", std::string(15, '0')), CardFieldLength,
         "track 2: is longer than 40 characters"},
        {"wrong check character", 2, good2 + wrong2, CardFieldCheckCharacter,
         "track 2: check character does not match"},
        {"track 1 given as track 2", 2, good1, CardFieldStartSentinel,
         "track 2: does not begin with ';'"},
    };
    host::LogCapture log;
    for (const Malformed& c : cases) {
        const CardFieldsResult r = c.track == 1 ? parseCardTrack1(c.text) : parseCardTrack2(c.text);
        ASSERT_FALSE(r.ok()) << c.what;
        // Stops before the error is dereferenced, and shows that a failed result carries one.
        ASSERT_TRUE(r.error.has_value()) << c.what;
        EXPECT_EQ(r.error->track, c.track) << c.what;
        EXPECT_EQ(r.error->field, c.field) << c.what;
        EXPECT_EQ(r.error->message, c.message) << c.what;
        // Limits such as 19, 26 and 79 are two digits long, so a run of three or more would mean
        // part of the card's number had reached the message. This also guards the expected texts
        // in the table against a careless edit.
        EXPECT_LT(longestDigitRun(r.error->message), 3u) << c.what << ": no card digits";
    }
    EXPECT_TRUE(log.lines().empty());
}

// Covers whole swipes: the tracks one after another in ascending order, each optional as long as
// track 1 or 2 is there, with an optional carriage return at the end.
TEST(CardFields, SwipesAsTheReaderSendsThem) {
    const std::string visa = "4111111111111111";
    const std::string amex = "378282246310005";
    struct Case {
        const char* what;
        std::string swipe;
        bool fromTrack1, fromTrack2;
    };
    // Track 3 may be present but contributes no field. In the check character row an 'X' stands
    // between the first '?' and the next ';', and a '4' before the carriage return; neither may be
    // taken for stray bytes.
    const Case good[] = {
        {"tracks 1 and 2", track1(visa, "TEST/VISA") + track2(visa) + "\r", true, true},
        {"track 2 alone", track2(visa) + "\r", false, true},
        {"track 1 alone, no CR", track1(visa), true, false},
        {"all three tracks", track1(amex) + track2(amex) + track3(amex) + "\r", true, true},
        {"tracks 2 and 3", track2(amex) + track3(amex) + "\r", false, true},
        {"tracks 1 and 3", track1(amex) + track3(amex) + "\r", true, false},
        {"check characters",
         track1(visa) + lrc(track1(visa), 0x20, 0x3F) + track2(visa) +
             lrc(track2(visa), 0x30, 0x0F) + "\r",
         true, true},
    };
    for (const Case& c : good) {
        const CardFieldsResult r = parseCardSwipe(c.swipe);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error->message;
        EXPECT_EQ(r.fields->fromTrack1, c.fromTrack1) << c.what;
        EXPECT_EQ(r.fields->fromTrack2, c.fromTrack2) << c.what;
        // Holds for the masked number too, because masking replaces digits one for one.
        EXPECT_EQ(r.fields->accountNumber.size(), r.fields->accountNumberLength) << c.what;
        EXPECT_TRUE(r.fields->luhnValid) << c.what;
    }
    // Uses the first row by position, so that row has to keep both tracks and the name TEST/VISA.
    const CardFieldsResult both = parseCardSwipe(good[0].swipe, AccountNumberFull);
    EXPECT_EQ(both.fields->accountNumber, visa);
    EXPECT_EQ(both.fields->surname, "TEST");
    EXPECT_EQ(both.fields->firstName, "VISA");

    struct Bad {
        const char* what;
        std::string swipe;
        // 0 when the fault concerns the swipe as a whole or a disagreement between tracks; 1 or 2
        // when that track's own parsing failed.
        int track;
        CardField field;
        const char* message;
    };
    // The rows where two tracks disagree differ in one field each, for instance expiry 2912
    // against 2911 with the same number and service code. A good track 1 does not hide a bad track
    // 2: month 13 there still fails the swipe.
    const Bad bad[] = {
        {"empty", "", 0, CardFieldSwipe, "swipe is empty"},
        {"encrypted", "\x02T13\x00\x08", 0, CardFieldSwipe,
         "swipe is encrypted; its fields cannot be read"},
        {"track 3 alone", track3(visa) + "\r", 0, CardFieldSwipe,
         "swipe has no track 1 or track 2"},
        {"a CR alone", "\r", 0, CardFieldSwipe, "swipe has no track 1 or track 2"},
        {"bytes before the tracks", "X" + track2(visa), 0, CardFieldSwipe,
         "swipe has characters outside its tracks"},
        {"bytes after the CR", track2(visa) + "\rX", 0, CardFieldSwipe,
         "swipe has characters outside its tracks"},
        {"track 2 before track 1", track2(visa) + track1(visa), 0, CardFieldSwipe,
         "swipe has its tracks out of order"},
        {"track 1 twice", track1(visa) + track1(visa), 0, CardFieldSwipe,
         "swipe has its tracks out of order"},
        {"four tracks", track2(visa) + track3(visa) + track3(visa), 0, CardFieldSwipe,
         "swipe has more than three tracks"},
        {"different numbers", track1(visa) + track2("4012888888881881"), 0, CardFieldAccountNumber,
         "tracks 1 and 2 differ in account number"},
        {"different expiries", track1(visa, "A/B", "2912") + track2(visa, "2911"), 0,
         CardFieldExpiry, "tracks 1 and 2 differ in expiry"},
        {"different service codes", track1(visa, "A/B", "2912", "201") + track2(visa), 0,
         CardFieldServiceCode, "tracks 1 and 2 differ in service code"},
        {"bad track 2 behind a good track 1", track1(visa) + track2(visa, "2913"), 2,
         CardFieldExpiry, "track 2: expiry month is not 01 to 12"},
        {"track 1 cut short", "%B" + visa + "^TEST", 1, CardFieldEndSentinel,
         "track 1: has no end sentinel '?'"},
    };
    host::LogCapture log;
    for (const Bad& c : bad) {
        const CardFieldsResult r = parseCardSwipe(c.swipe);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error->track, c.track) << c.what;
        EXPECT_EQ(r.error->field, c.field) << c.what;
        EXPECT_EQ(r.error->message, c.message) << c.what;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(CardFields, MaskingAndLuhn) {
    struct Case {
        const char* number;
        const char* masked;
    };
    // Empty input gives empty output. Twelve digits are starred completely, while thirteen is the
    // shortest length here that shows its ends, with three digits hidden.
    const Case masks[] = {
        {"", ""},
        {"4", "*"},
        {"411111111111", "************"},
        {"4111111111111", "411111***1111"},
        {"4111111111111111111", "411111*********1111"},
    };
    for (const Case& c : masks) EXPECT_EQ(maskAccountNumber(c.number), c.masked) << c.number;

    // Doubling every second digit from the right and adding the digits of the products gives 70, a
    // multiple of ten. Ending in 0 instead of 3 gives 67, which fails.
    EXPECT_TRUE(passesLuhnCheck("79927398713"));
    EXPECT_FALSE(passesLuhnCheck("79927398710"));
    EXPECT_TRUE(passesLuhnCheck("0"));
    // An empty text would sum to zero and so pass, as "0" does, which is why it has to be refused
    // separately. A character that is not a digit also fails the check and is not skipped.
    EXPECT_FALSE(passesLuhnCheck(""));
    EXPECT_FALSE(passesLuhnCheck("4111-1111"));
}

}  // namespace
}  // namespace trevano
