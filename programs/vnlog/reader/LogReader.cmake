# The log reader's core, relative to the checkout: vnlog (programs/vnlog) and the host build's tests and
# fuzz target list it from here.
set(VN_LOG_READER_SOURCES
    cleanup/ProfileText.cpp
    log/ExitCodes.cpp
    log/FailureLine.cpp
    programs/vnlog/reader/CommandLine.cpp
    programs/vnlog/reader/LogFiles.cpp
    programs/vnlog/reader/LogLine.cpp
    programs/vnlog/reader/LogReport.cpp
    programs/vnlog/reader/LogText.cpp
    programs/vnlog/reader/RestartWork.cpp
    programs/vnlog/reader/ScriptRuns.cpp
)
