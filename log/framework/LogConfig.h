#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The settings of a log sink as its "log.ini" files give them, with their bounds. Works on the
// values' text (already unscrambled) and stays free of <windows.h>: the files are untrusted input.
namespace ETWLogging {

// Option bits: what each line carries besides the time, the level and the message.
enum : uint32_t
{
    kOptionDebugger = 0x01, // also sent to the debugger output
    kOptionProcessThread = 0x04,
    kOptionSource = 0x08,
    kOptionProduct = 0x10,
    kOptionFunction = 0x20,
};

inline constexpr uint32_t kMinMaxSize = 0x40000;
inline constexpr uint32_t kMaxMaxSize = 0xA00000;
inline constexpr uint32_t kMinMaxEntries = 2;
inline constexpr uint32_t kMaxMaxEntries = 100;
inline constexpr uint32_t kMinSeverity = 1;
inline constexpr uint32_t kMaxSeverity = 6;

struct SLogSettings
{
    bool enable = true;
    uint32_t maxSize = kMinMaxSize;
    uint32_t maxEntries = 3;
    uint32_t severity = 3;
    uint32_t options = kOptionProduct;
};

uint32_t ClampMaxSize(uint64_t value);
uint32_t ClampMaxEntries(uint64_t value);
uint32_t ClampSeverity(uint64_t value);

// Decimal digits, or "0x" and hex digits, with blanks around; nothing for any other text. Values
// beyond 64 bits saturate.
std::optional<uint64_t> ParseConfigNumber(std::wstring_view text);

// A key's text in section "Config" of one file, or nothing when the file or key is missing.
using ConfigLookup = std::function<std::optional<std::wstring>(const wchar_t* key)>;

// Each key from the component's file, else from the common file, else its default; a value that is
// not a number counts as missing.
SLogSettings ResolveLogSettings(const ConfigLookup& component, const ConfigLookup& common);

// The file a write goes to and what to do with it. storedIndex is "LastLogIdx" (nothing when absent
// or not a number); sizeOf gives the size of an index's file, 0 when it does not exist.
struct SLogFileChoice
{
    uint32_t index = 0;
    bool replace = false;    // create the file anew, dropping an old one of that name; else append
    bool storeIndex = false; // write index as "LastLogIdx"
};
SLogFileChoice ChooseLogFile(std::optional<uint64_t> storedIndex,
                             const std::function<uint64_t(uint32_t)>& sizeOf, const SLogSettings& settings);

} // namespace ETWLogging
