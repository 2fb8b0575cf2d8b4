// The object that the test programs' precompiled header is built with; it has no code of its own.
