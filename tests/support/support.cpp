// Test-support library; its pieces are header-only so far.
