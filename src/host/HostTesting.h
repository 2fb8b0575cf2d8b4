#pragma once

// Test support for the host layer; not part of the public headers.

namespace trevano::host {

// Returns every host service to its just-made state, for use between tests in one process:
// accessories detached and sessions ended, local notifications unregistered
// (AccessoryManager::resetForTesting); device defaults (Device::resetForTesting); no observers
// (NotificationCenter::defaultCenter().resetForTesting()); the default log sink
// (Log::resetForTesting); the built-in firmware verification key
// (FirmwareSignature::resetForTesting); the default Documents directory
// (Files::resetForTesting); and, last, an empty main queue on the real clock with the
// calling thread as its queue thread (MainQueue::main().resetForTesting()), which also drops
// whatever the earlier steps posted. Tokens, sessions and accessories that other code
// still holds stay safe to use and to destroy afterwards.
void resetHostForTesting();

}  // namespace trevano::host
