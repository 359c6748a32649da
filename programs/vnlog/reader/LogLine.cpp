/*
 * Takes one line of the installer or framework log apart, and converts its timestamps to and from
 * seconds. ParseLogTime reads the leading 12-hour timestamp and reports how long it is. Both line
 * parsers start from that timestamp, then cut the rest into views into the caller's line, so a
 * parsed line is usable only while that text lives. DaysFromCivil and CivilFromTime convert
 * between dates and day counts using 400-year eras of 146097 days, and the two formatters build on
 * CivilFromTime.
 */
#include "programs/vnlog/reader/LogLine.h"

#include <cstdio>

namespace {

// Seconds per day, used both to split a time into days and seconds and to build it back.
constexpr int64_t kDay = 86400;

// Days from 1 January of year 0 in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of a shifted year. For 1 January 2024 this gives year 2023, era 5, yearOfEra 23,
    // dayOfYear 306 and dayOfEra 8706; 5 * 146097 + 8706 + 60 = 739251.
    year -= month <= 2;
    const int64_t era = year / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Shifted years start on 1 March. Adding 60 (31 days of January and 29 of leap February in
    // year 0) moves the origin to 1 January, so 1 March of year 0 is day 60.
    return era * 146097 + static_cast<int64_t>(dayOfEra) + 60;
}

struct Civil
{
    int64_t year;
    unsigned month, day, hour, minute, second;
};

Civil CivilFromTime(VnLogTime time)
{
    // Division truncates toward zero, so a negative time would leave a negative remainder;
    // borrowing a day keeps seconds within 0..86399.
    int64_t days = time / kDay, seconds = time % kDay;
    if (seconds < 0) {
        seconds += kDay;
        --days;
    }
    days -= 60;
    // Floor division into 400-year eras, so days before the start of era 0 land in era -1 rather
    // than 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March: 0 is March, 10 is January and 11 is February, and the year is
    // moved back up for those last two.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year,
            month,
            day,
            static_cast<unsigned>(seconds / 3600),
            static_cast<unsigned>(seconds / 60 % 60),
            static_cast<unsigned>(seconds % 60)};
}

// Exactly count decimal digits at text[at]; false otherwise.
bool Digits(std::string_view text, size_t at, size_t count, unsigned* value)
{
    if (at + count > text.size())
        return false;
    unsigned result = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + static_cast<unsigned>(text[i] - '0');
    }
    *value = result;
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

const char* LevelName(VnLevel level)
{
    switch (level) {
    case VnLevel::Detail:
        return "Detail";
    case VnLevel::Information:
        return "Information";
    case VnLevel::Warning:
        return "Warning";
    case VnLevel::Error:
        return "Error";
    case VnLevel::Critical:
    default:
        return "Critical";
    }
}

std::string FormatLogTime(VnLogTime time)
{
    const Civil c = CivilFromTime(time);
    // Hours 0 and 12 both show as 12: 00:30 prints as 12:30 AM, and 14:05 prints as 02:05 PM.
    const unsigned hour = c.hour % 12 == 0 ? 12 : c.hour % 12;
    char text[48];
    snprintf(text, sizeof(text), "%02u/%02u/%lld %02u:%02u:%02u %s", c.month, c.day,
             static_cast<long long>(c.year), hour, c.minute, c.second, c.hour < 12 ? "AM" : "PM");
    return text;
}

std::string FormatIsoTime(VnLogTime time)
{
    const Civil c = CivilFromTime(time);
    char text[48];
    snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year), c.month,
             c.day, c.hour, c.minute, c.second);
    return text;
}

// The year has "all its digits": one to five of them are read.
std::optional<VnLogTime> ParseLogTime(std::string_view line, size_t* length)
{
    unsigned month, day, year = 0, hour, minute, second;
    if (!Digits(line, 0, 2, &month) || line.size() < 6 || line[2] != '/' || !Digits(line, 3, 2, &day) ||
        line[5] != '/')
        return std::nullopt;
    // The year runs until the first non-digit. A sixth digit stops the loop and then fails the
    // blank check below.
    size_t at = 6, digits = 0;
    while (at < line.size() && digits < 5 && line[at] >= '0' && line[at] <= '9') {
        year = year * 10 + static_cast<unsigned>(line[at++] - '0');
        ++digits;
    }
    // After the year come 12 fixed characters, " hh:mm:ss AM", so the size check guards every
    // index up to at + 11. With a four-digit year, at is 10 and the length is 22.
    if (digits == 0 || line.size() < at + 12 || line[at] != ' ' || !Digits(line, at + 1, 2, &hour) ||
        line[at + 3] != ':' || !Digits(line, at + 4, 2, &minute) || line[at + 6] != ':' ||
        !Digits(line, at + 7, 2, &second) || line[at + 9] != ' ')
        return std::nullopt;
    const std::string_view half = line.substr(at + 10, 2);
    if ((half != "AM" && half != "PM") || month < 1 || month > 12 || day < 1 || day > 31 || hour < 1 ||
        hour > 12 || minute > 59 || second > 59)
        return std::nullopt;
    // 12 AM maps to hour 0, 12 PM to 12 and 1 PM to 13.
    const unsigned hour24 = hour % 12 + (half == "PM" ? 12 : 0);
    *length = at + 12;
    // length is written only when parsing succeeds.
    return DaysFromCivil(year, month, day) * kDay + hour24 * 3600 + minute * 60 + second;
}

// A bracket holds names as they were given: it ends at the first "] -- ".
std::optional<VnLogLine> ParseInstallerLine(std::string_view line)
{
    line = WithoutLineEnd(line);
    size_t at = 0;
    const std::optional<VnLogTime> time = ParseLogTime(line, &at);
    if (!time)
        return std::nullopt;
    VnLogLine parsed;
    parsed.time = *time;
    std::string_view rest = line.substr(at);
    // The bracket is optional. When present, it must be followed by " -- ", and dropping
    // everything up to the "]" leaves " -- ..." for the check below.
    if (StartsWith(rest, " [")) {
        const size_t close = rest.find("] -- ");
        if (close == std::string_view::npos)
            return std::nullopt;
        parsed.bracket = rest.substr(2, close - 2);
        rest.remove_prefix(close + 1);
    }
    if (StartsWith(rest, " --"))
        rest.remove_prefix(3);
    else
        return std::nullopt;
    // The separator is " -- "; a line of an empty text keeps only " --" once its blank is trimmed.
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // Only these three tags set a level, and the matched tag is stripped from the text. A line
    // with none of them stays at Detail.
    static constexpr struct
    {
        std::string_view tag;
        VnLevel level;
    } kTags[] = {
        {"(Warning) ", VnLevel::Warning}, {"(Error) ", VnLevel::Error}, {"(Critical) ", VnLevel::Critical}};
    for (const auto& tag : kTags) {
        if (StartsWith(rest, tag.tag)) {
            parsed.level = tag.level;
            rest.remove_prefix(tag.tag.size());
            break;
        }
    }
    parsed.text = rest;
    return parsed;
}

namespace {

// "PID:  812 TID: 4410"
void ParseProcessField(std::string_view field, VnFrameworkFields* fields)
{
    unsigned long pid = 0, tid = 0;
    const std::string text(field);
    // A blank in the format matches any run of whitespace, and %lu skips leading blanks, so padded
    // numbers such as "PID:  812" are read. If fewer than both numbers are read, the fields stay
    // unset.
    if (sscanf(text.c_str(), "PID:%lu TID:%lu", &pid, &tid) != 2)
        return;
    fields->hasProcess = true;
    // Values wider than 32 bits are truncated.
    fields->processId = static_cast<uint32_t>(pid);
    fields->threadId = static_cast<uint32_t>(tid);
}

// "file.cpp:  123": a colon, blanks and a line number at the end.
bool IsSourceField(std::string_view value)
{
    // Tracing "file.cpp:  123": stepping back over 123 leaves 11, over the two blanks leaves 9,
    // and the colon sits at 8. A "-" before the digits is allowed, and ":12" fails because nothing
    // precedes the colon.
    size_t at = value.size();
    while (at > 0 && value[at - 1] >= '0' && value[at - 1] <= '9')
        --at;
    if (at == value.size())
        return false;
    if (at > 0 && value[at - 1] == '-')
        --at;
    while (at > 0 && value[at - 1] == ' ')
        --at;
    return at > 1 && value[at - 1] == ':';
}

} // namespace

std::optional<VnLogLine> ParseFrameworkLine(std::string_view line, VnFrameworkFields* fields)
{
    line = WithoutLineEnd(line);
    size_t at = 0;
    const std::optional<VnLogTime> time = ParseLogTime(line, &at);
    if (!time)
        return std::nullopt;
    std::string_view rest = line.substr(at);
    // The level name sits between "$ -- (" and ")$". An unknown name rejects the line, and fields
    // is reset only after the level is known.
    if (!StartsWith(rest, "$ -- ("))
        return std::nullopt;
    rest.remove_prefix(6);
    const size_t close = rest.find(")$");
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = rest.substr(0, close);
    VnLogLine parsed;
    parsed.time = *time;
    if (name == "Normal")
        parsed.level = VnLevel::Detail;
    else if (name == "Information")
        parsed.level = VnLevel::Information;
    else if (name == "Warning")
        parsed.level = VnLevel::Warning;
    else if (name == "Error")
        parsed.level = VnLevel::Error;
    else if (name == "Critical")
        parsed.level = VnLevel::Critical;
    else
        return std::nullopt;
    // Up to four bracketed fields follow, each " [...]$".
    rest.remove_prefix(close + 2);
    *fields = {};
    // The optional fields, each " [...]$", are told apart by their shape.
    for (int field = 0; field < 4 && StartsWith(rest, " ["); ++field) {
        // A field without its closing "]$" ends the loop and stays in the text.
        const size_t end = rest.find("]$");
        if (end == std::string_view::npos)
            break;
        const std::string_view value = rest.substr(2, end - 2);
        // The checks run in order: a "PID:" prefix is the process, a trailing "()" the function, a
        // source shape the source, and anything else the product.
        if (StartsWith(value, "PID:"))
            ParseProcessField(value, fields);
        else if (value.size() > 2 && value.substr(value.size() - 2) == "()")
            fields->function = value;
        else if (IsSourceField(value))
            fields->source = value;
        else
            fields->product = value;
        rest.remove_prefix(end + 2);
    }
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    parsed.text = rest;
    return parsed;
}
