#include "recording_clock.h"

#include <QLocale>

#include <cmath>

namespace ui {

QString formatRecordingClock(std::int64_t position, QChar separator) {
    // Whole milliseconds, truncated, then as a fraction of a day and back, rounding to the
    // nearest millisecond: what shows is the millisecond count modulo one day.
    const std::int64_t ms = position / 10000;
    const double dayFraction = double(ms) / 86400000.0;
    double frac = dayFraction - std::floor(dayFraction);
    std::int64_t msOfDay = std::llround(frac * 86400000.0) % 86400000;
    if (msOfDay < 0) msOfDay += 86400000;
    const int h = int(msOfDay / 3600000), m = int(msOfDay / 60000 % 60), s = int(msOfDay / 1000 % 60),
              z = int(msOfDay % 1000);
    // Written into one string of its final length: this runs at every tick of the clock.
    QString text(12, QChar('0'));
    QChar* out = text.data();
    auto digits = [&out](int v, int count) {
        for (int i = count - 1; i >= 0; --i, v /= 10) out[i] = QChar(u'0' + v % 10);
        out += count;
    };
    digits(h, 2);
    *out++ = separator;
    digits(m, 2);
    *out++ = separator;
    digits(s, 2);
    *out++ = separator;
    digits(z, 3);
    return text;
}

QChar userTimeSeparator() {
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace()) return c;
    return QChar(':');
}

}  // namespace ui
