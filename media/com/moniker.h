#pragma once
// A moniker is a serialised device identity: "<provider>:<identity>", for example
// "sys:video:v4l2:/dev/video0", "enc:jpegenc" or "test:camera:0". Components store it; the
// device layer binds it to a new filter instance.

#include <cstdint>
#include <string>
#include <vector>

namespace media {

using Moniker = std::vector<std::uint8_t>;
Moniker monikerFromString(const std::string& s);
std::string monikerToString(const Moniker& m);

}  // namespace media
