// Includes that run against the layers, one per TREVANO_LAYER_MISUSE value: each is compiled with
// the include path of one layer and must fail because the header is not on it at all (see
// CMakeLists.txt, where each case names its layer).

#if TREVANO_LAYER_MISUSE == 1  // the facade reaching into the real-sled backend
#include "real/TrevanoReal.h"
#elif TREVANO_LAYER_MISUSE == 2  // the facade reaching into the emulated backend
#include "emulator/TrevanoEmulator.h"
#elif TREVANO_LAYER_MISUSE == 3  // the facade reaching past the backend interface to a processor
#include "processors/DecoderDataProcessor.h"
#elif TREVANO_LAYER_MISUSE == 4  // the host layer reaching up into the SDK
#include "trevano/Types.h"
#elif TREVANO_LAYER_MISUSE == 5  // battery monitoring reaching into a backend
#include "real/TrevanoReal.h"
#elif TREVANO_LAYER_MISUSE == 6  // a parser reaching up into a backend
#include "real/TrevanoReal.h"
#elif TREVANO_LAYER_MISUSE == 7  // the library reaching up into the devtools
#include "trevano_devtools/Capture.h"
#elif TREVANO_LAYER_MISUSE == 8  // the virtual sled taking the SDK's builders, not only constants
#include "commands/MSRCommands.h"
#elif TREVANO_LAYER_MISUSE == 9  // the program reaching into the library's sources
#include "processors/DataProcessor.h"
#elif TREVANO_LAYER_MISUSE == 10  // the virtual sled taking the repository root as include root
#include "src/formats/MSRFormat.h"
#elif TREVANO_LAYER_MISUSE == 11  // an application header reaching into the backend plumbing
#include "trevano/backend/TrevanoProtocol.h"
#endif
