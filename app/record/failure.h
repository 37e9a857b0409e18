#pragma once
// A failure while running (a device that cannot be opened, a stream that cannot be recorded):
// exit status 1, against UsageError's 2.

#include <stdexcept>

namespace record {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace record
