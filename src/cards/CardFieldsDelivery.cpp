/*
 * Turns a clear card swipe into parsed fields for the listening delegates; both overloads take the
 * same steps and differ only in the delegate container.
 */
#include "cards/CardFieldsDelivery.h"

#include "trevano/CardFields.h"

namespace trevano {

void deliverCardFields(std::string_view swipe, const DelegateList& delegates) {
    // An encrypted block is for the payment host to open, not for the phone.
    if (swipe.empty() || swipe.front() == '\x02') return;
    if (!anyDelegateImplements(delegates, EventCallback::msrCardFieldsReceived)) return;
    // The account number stays masked unless cardFieldsWithFullAccountNumber() returns true at the
    // time of this swipe.
    const CardFieldsResult result = parseCardSwipe(
        swipe, cardFieldsWithFullAccountNumber() ? AccountNumberFull : AccountNumberMasked);
    deliver<&TrevanoEventsProtocol::msrCardFieldsReceived>(delegates, result);
}

void deliverCardFields(std::string_view swipe, const DelegateSnapshot& delegates) {
    // The empty test has to come first, because front() on an empty view is undefined.
    if (swipe.empty() || swipe.front() == '\x02') return;
    if (!delegates.anyImplements(EventCallback::msrCardFieldsReceived)) return;
    const CardFieldsResult result = parseCardSwipe(
        swipe, cardFieldsWithFullAccountNumber() ? AccountNumberFull : AccountNumberMasked);
    deliver<&TrevanoEventsProtocol::msrCardFieldsReceived>(delegates, result);
}

}  // namespace trevano
