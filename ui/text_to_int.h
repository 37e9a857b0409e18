#pragma once
// Text to a 32-bit signed integer, as the tuner controls read their edit boxes.
//
// The whole text must convert: leading blanks, then an optional sign, then decimal digits or
// a hexadecimal number introduced by '$', 'x', 'X', "0x" or "0X". Anything else (an empty
// text, trailing blanks, a stray character, no digits) gives the default. A decimal value
// outside -2147483648..2147483647 gives the default; a hexadecimal one may use all 32 bits
// ($FFFFFFFF is -1) and gives the default beyond them.

#include <QString>

#include <optional>

namespace ui {

std::optional<int> StrToIntOpt(const QString& s);
int StrToIntDef(const QString& s, int def);

}  // namespace ui
