#pragma once

// For test programs only; not part of the SDK's public surface (include/trevano/).
//
// The SDK keeps a few process-wide objects: the facade singleton with its backend, the three data
// processors, the protocol strings' vendor prefix, and the host layer's main queue, notification
// centre, accessory manager, device state and log sink. resetForTesting() tears all of them down,
// so that the next Trevano::sharedTrevanoDevice() starts exactly as in a new process. A test
// program that runs many tests in one process calls it between tests (the project's own test main
// does so before and after every test).
//
// Threading: call it on the thread that drives the main queue, with no other thread using the
// SDK. Objects the test still holds (delegates, sessions, observation tokens) stay safe to
// destroy afterwards; they are simply no longer connected to anything.

namespace trevano::testing {

void resetForTesting();

}  // namespace trevano::testing
