#pragma once

namespace trevano::tool {

// trevano upgrade [--second-model] [--key PUBLIC.pem] [--log] FILE: upgrades the virtual sled's
// firmware from FILE. `argv[0]` is "upgrade". Gives the program's exit status: 0 only when the
// sled ended up holding the image.
int runUpgrade(int argc, char** argv);

}  // namespace trevano::tool
