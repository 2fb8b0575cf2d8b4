#pragma once

// The one error the SDK raises, for misuse the operation cannot report otherwise. Its name is one
// of "UnimplementedMethodException" or "IncorrectInitializationMethod".

#include <stdexcept>
#include <string>

namespace trevano {

class TrevanoException : public std::runtime_error {
public:
    TrevanoException(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    const char* reason() const { return what(); }

private:
    std::string name_;
};

}  // namespace trevano
