/*
 * Decodes one DER UTCTime of the fixed 15-byte shape into a UtcDateTime. It checks the tag, length
 * and final 'Z', reads six two-digit fields in order, widens the year, then checks every field
 * against the calendar, and writes time only when all of this passes.
 */
#include "trust/UtcTime.h"

namespace VnTrust {
namespace {

bool ReadTwoDigits(const std::uint8_t* text, unsigned& value)
{
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    value = static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
    return true;
}

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Callers must pass a month of 1 to 12, which IsCalendarTime checks first. February 2000 has
    // 29 days, February 2100 has 28.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsCalendarTime(const UtcDateTime& t)
{
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour < 24 && t.minute < 60 && t.second < 60;
}

} // namespace

bool DecodeUtcTime(const std::uint8_t* der, std::size_t size, UtcDateTime& time)
{
    if (!der || size != kUtcTimeDerSize || der[0] != 0x17 || der[1] != 13 || der[14] != 'Z')
        return false;
    const std::uint8_t* text = der + 2;
    UtcDateTime t;
    unsigned* fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
    for (unsigned i = 0; i < 6; ++i) {
        if (!ReadTwoDigits(text + 2 * i, *fields[i]))
            return false;
    }
    // 69 becomes 2069 and 70 becomes 1970.
    t.year += t.year < 70 ? 2000 : 1900;
    if (!IsCalendarTime(t))
        return false;
    time = t;
    return true;
}

} // namespace VnTrust
