# The log reader's core, relative to the checkout: the engine's build compiles it with the rest of log/,
# vnlog (programs/vnlog) and the host build's tests and fuzz target list it from here.
set(VN_LOG_READER_SOURCES
    log/ExitCodes.cpp
    log/FailureLine.cpp
    log/reader/CommandLine.cpp
    log/reader/LogFiles.cpp
    log/reader/LogLine.cpp
    log/reader/LogReport.cpp
    log/reader/LogText.cpp
    log/reader/ScriptRuns.cpp
)
