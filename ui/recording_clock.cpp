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
    auto two = [](int v) { return QString::number(v).rightJustified(2, QChar('0')); };
    return two(h) + separator + two(m) + separator + two(s) + separator + QString::number(z).rightJustified(3, QChar('0'));
}

QChar userTimeSeparator() {
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace()) return c;
    return QChar(':');
}

}  // namespace ui
