#pragma once
// vizora-record --repair FILE: gives a recording that was cut off its index and lengths.
// Exit status 0 when the file is whole (repaired, or finished already), 1 when it could not
// be repaired (it is then left as it was, or as a repair that can be run again leaves it).

#include <string>

namespace record {

int repairFile(const std::string& file);

}  // namespace record
