#pragma once

#include <stdexcept>

// A filter rule that cannot be turned into a pattern; what() is the reason shown to the user.
class FilterFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
