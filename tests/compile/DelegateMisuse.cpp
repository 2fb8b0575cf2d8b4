// Delegate classes that must not compile, one per TREVANO_MISUSE value; each ctest builds one
// and looks for the message the library gives (see CMakeLists.txt).

#include <memory>
#include <string>

#include "trevano/Trevano.h"

namespace {

#if TREVANO_MISUSE == 1  // an override outside the public section
class Listener : public trevano::TrevanoDelegate<Listener> {
    void decoderReady() override {}
};
#elif TREVANO_MISUSE == 2  // the callback's name overloaded
class Listener : public trevano::TrevanoDelegate<Listener> {
public:
    void decoderReady() override {}
    void decoderReady(int) {}
};
#elif TREVANO_MISUSE == 3  // same name, other parameters: hides the callback
class Listener : public trevano::TrevanoDelegate<Listener> {
public:
    void decoderDataReceived(const char*) {}
};
#elif TREVANO_MISUSE == 4  // another class named as Self
class Other : public trevano::TrevanoDelegate<Other> {};
class Listener : public trevano::TrevanoDelegate<Other> {};
#elif TREVANO_MISUSE == 5  // a subclass's private override, registered through the subclass
class Base : public trevano::TrevanoDelegate<Base> {};
class Listener : public Base {
    void msrReady() override {}
};
#endif

}  // namespace

void registerListener() {
    trevano::Trevano::sharedTrevanoDevice()->addTrevanoDelegate(std::make_shared<Listener>());
}
