/*
 * Keeps both switches in atomics so any thread may read or set them without a lock; logging starts
 * on and full logging starts off.
 */
#include "log/LogSettings.h"

#include <atomic>

namespace {
std::atomic<bool> g_loggingEnabled{true};
std::atomic<bool> g_fullLogging{false};
} // namespace

namespace VnLogSettings {
bool LoggingEnabled()
{
    return g_loggingEnabled;
}
void SetLoggingEnabled(bool enabled)
{
    g_loggingEnabled = enabled;
}
bool FullLogging()
{
    return g_fullLogging;
}
void SetFullLogging(bool full)
{
    g_fullLogging = full;
}
} // namespace VnLogSettings
