#pragma once
// Status codes and errors of the graph layer.
//
// Operations return an HRESULT like the framework the handlers were written against; those
// that can say more than their code (GStreamer's own words, a missing plugin's package) return
// a Status, which carries that text with the code. The graph component turns failing statuses
// into GraphError, a failed interface request raises InterfaceNotSupported and an index
// outside a list raises ListIndexError.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>

namespace media {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020Bu);
constexpr HRESULT VFW_E_DISK_FULL = static_cast<HRESULT>(0x80040262u);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);

inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

// The text for a status.
std::string AMGetErrorText(HRESULT hr);

// A status code with the failing operation's own text for it, where it had one. It does not
// turn back into a bare code by itself, so no caller can drop the text on the way.
class Status {
public:
    Status(HRESULT hr = S_OK) : hr_(hr) {}  // NOLINT: every code is a status without text
    Status(HRESULT hr, std::string detail) : hr_(hr), detail_(std::move(detail)) {}
    HRESULT code() const { return hr_; }
    // The operation's own words; empty when it had none.
    const std::string& detail() const { return detail_; }
    // The detail where there is one, else the code's generic text.
    std::string text() const { return detail_.empty() ? AMGetErrorText(hr_) : detail_; }
    friend bool operator==(const Status& a, HRESULT b) { return a.hr_ == b; }

private:
    HRESULT hr_;
    std::string detail_;
};
std::ostream& operator<<(std::ostream& out, const Status& status);

inline bool Failed(const Status& s) { return Failed(s.code()); }
inline bool Succeeded(const Status& s) { return Succeeded(s.code()); }
inline std::string AMGetErrorText(const Status& s) { return s.text(); }

class InterfaceNotSupported : public std::runtime_error {
public:
    InterfaceNotSupported() : std::runtime_error("Interface not supported") {}
};

class ListIndexError : public std::runtime_error {
public:
    explicit ListIndexError(long index)
        : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}
};

// A failing status of the graph component's run, stop or clear. The detail, where the failing
// operation gave one (GStreamer's own message), travels with the error and stands in for the
// status's generic text.
class GraphError : public std::runtime_error {
public:
    explicit GraphError(HRESULT hr, const std::string& detail = {});
    explicit GraphError(const Status& s) : GraphError(s.code(), s.detail()) {}
    HRESULT status() const { return hr_; }

private:
    HRESULT hr_;
};

// Raises GraphError for a failing status, with its text.
inline void check(const Status& s) {
    if (Failed(s)) throw GraphError(s);
}

// Returns the pointer, or raises InterfaceNotSupported when it is null: the cast of a
// framework interface request.
template <typename P>
P& require(P& p) {
    if (!p) throw InterfaceNotSupported();
    return p;
}

}  // namespace media
