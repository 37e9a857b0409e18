#pragma once
// The recording clock's text: a graph position (100 ns units) as hours, minutes, seconds and
// milliseconds of the day, "hh:nn:ss:zzz" with the user's time separator.

#include <QString>

#include <cstdint>

namespace ui {

QString formatRecordingClock(std::int64_t position, QChar separator = QChar(':'));
// The time separator of the user's locale (':' under the usual settings).
QChar userTimeSeparator();

}  // namespace ui
