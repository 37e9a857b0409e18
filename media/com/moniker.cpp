#include "com/moniker.h"

namespace media {

Moniker monikerFromString(const std::string& s) { return Moniker(s.begin(), s.end()); }
std::string monikerToString(const Moniker& m) { return std::string(m.begin(), m.end()); }

}  // namespace media
