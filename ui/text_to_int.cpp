#include "text_to_int.h"

#include <cstdint>

namespace ui {

std::optional<int> StrToIntOpt(const QString& s) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && s[i] == u' ') ++i;

    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == n) return std::nullopt;  // no digits
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        if (value > limit) return std::nullopt;
    }

    // Hexadecimal numbers name the 32 bits of the value; the sign then negates it.
    const std::int64_t magnitude = hex ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value))
                                       : static_cast<std::int64_t>(value);
    const std::int64_t result = negative ? -magnitude : magnitude;
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(result)));
}

int StrToIntDef(const QString& s, int def) {
    std::optional<int> v = StrToIntOpt(s);
    return v ? *v : def;
}

}  // namespace ui
