#include "tuner/starting_country.h"

#include <atomic>

namespace media {
namespace {

std::atomic<long> startingCountry{0};

}  // namespace

void setStartingCountryCode(long code) { startingCountry = code; }
long startingCountryCode() { return startingCountry.load(); }

}  // namespace media
