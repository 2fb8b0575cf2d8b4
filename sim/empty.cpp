// Keeps the virtual-sled library non-empty before any sim code exists.
