#pragma once
// The package SDK reports through the core library's logger, each message tagged with the SDK function
// that the message belongs to.
#include "log/framework/BasaltLogger.h"

#define PAM_REPORT(level, function, ...)                                                                     \
    ::Basalt::CLogger::Log((level), __FILE__, (function), __LINE__, __VA_ARGS__)
