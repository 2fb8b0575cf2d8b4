#pragma once

// Root class of the host layer's objects. Notifications carry their sender as an Object, so a
// receiver can ask what kind of object posted (for example, "is the sender a channel?").

namespace trevano::host {

class Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object() = default;
};

}  // namespace trevano::host
