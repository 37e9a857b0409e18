#include "com/status.h"

#include <cstdio>
#include <ostream>

namespace media {
namespace {

const char* genericText(HRESULT hr) {
    switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case S_FALSE: return "The operation completed with nothing to do.";
    case E_FAIL: return "Unspecified error.";
    case E_NOINTERFACE: return "No such interface supported.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case E_POINTER: return "Invalid pointer.";
    case E_UNEXPECTED: return "Catastrophic failure.";
    case E_NOTIMPL: return "Not implemented.";
    case VFW_E_NOT_CONNECTED: return "The operation cannot be performed because the pins are not connected.";
    case VFW_E_ALREADY_CONNECTED: return "The pin is already connected.";
    case VFW_E_CANNOT_CONNECT: return "No combination of intermediate filters could be found to make the connection.";
    case VFW_E_NO_ACCEPTABLE_TYPES: return "There is no common media type between these pins.";
    case VFW_E_NOT_FOUND: return "An object or name was not found.";
    case VFW_E_WRONG_STATE: return "The operation could not be performed because the filter is in the wrong state.";
    case VFW_E_CANNOT_RENDER: return "No combination of filters could be found to render the stream.";
    case VFW_E_NOT_STOPPED: return "The operation could not be performed because the filter graph is not stopped.";
    case VFW_E_RUNTIME_ERROR: return "A run-time error occurred.";
    case VFW_E_DISK_FULL: return "The disk is full: free some space or choose another output file.";
    case VFW_E_TIMEOUT: return "The operation did not finish in time.";
    default: return "Unknown error.";
    }
}

std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(hr));
    return buf;
}

}  // namespace

std::string AMGetErrorText(HRESULT hr) { return genericText(hr); }

std::ostream& operator<<(std::ostream& out, const Status& status) { return out << "$" << hex(status.code()) << " " << status.text(); }

GraphError::GraphError(HRESULT hr, const std::string& detail)
    : std::runtime_error((detail.empty() ? AMGetErrorText(hr) : detail) + " ($" + hex(hr) + ")."), hr_(hr) {}

}  // namespace media
