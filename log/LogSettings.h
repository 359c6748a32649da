#pragma once

// The two process-wide logging switches: "nolog" turns logging off, the machine value
// "FullLogs" turns detail lines on.
namespace VnLogSettings {
bool LoggingEnabled();
void SetLoggingEnabled(bool enabled);
bool FullLogging();
void SetFullLogging(bool full);
} // namespace VnLogSettings
