#pragma once

// The byte buffer belongs to the host layer, which sits below the SDK; the SDK's own spelling
// stays for applications.
#include "trevano/host/Bytes.h"
