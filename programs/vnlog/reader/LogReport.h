#pragma once
// What vnlog makes of a folder of the engine's logs: the files, their lines, and the runs of the engine
// told apart in them. Free of <windows.h>.
#include "programs/vnlog/reader/LogLine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A file as it was found: its name in the folder or zip ('/' or '\' between folders) and its bytes.
struct VnLogInput
{
    std::string name;
    std::string bytes;
};

enum class VnFileKind
{
    Installer, // the installer's log: Common, Cleanup, one per script, the factory caches
    Framework, // the core library's UTF-16 log
    Settings,  // the framework's log.ini
    Empty,
    Binary,
    Foreign, // text, but no line of it is the engine's
};

struct VnLogFile
{
    std::string name;
    VnFileKind kind = VnFileKind::Foreign;
    std::string logName; // "Common", "setup.inf", "Cleanup"; a framework log's folder and component
    std::string text;    // UTF-8
    uint32_t lines = 0, entries = 0, unreadable = 0;
    uint32_t firstUnreadable = 0; // physical line, from 1
    bool truncated = false;       // the last line was cut short
    std::string problem;          // what is wrong with it, in words; empty when nothing is
};

struct VnEntry
{
    VnLogTime time = 0;
    VnLevel level = VnLevel::Detail;
    uint32_t file = 0;
    uint32_t line = 0; // physical line, from 1
    std::string_view bracket, text;
    bool hasProcess = false; // framework lines with process ids
    uint32_t processId = 0;
};

using VnEntryIndex = uint32_t;

// One command of a main section: the line "Files=vercopy".
struct VnCommand
{
    std::string section, command;
    VnEntryIndex at = 0;
    VnLogTime start = 0, end = 0;
    bool ended = false;
    long result = 0; // what its handler returned
};

struct VnFailure
{
    bool uninstall = false;
    bool reconstructed = false; // from the walk's detail lines: the engine wrote no Failed_Inf line
    std::string script, section;
    long line = -1;
    std::optional<VnEntryIndex> report; // the logged Failed_Inf line
    std::vector<VnEntryIndex> errors;   // error lines that led to it
    std::vector<VnEntryIndex> before;   // the lines just before the first of them
};

// One run of one script object ("In CInfFile::Run()" to "CInfFile::Run() returning N").
struct VnScriptRun
{
    std::string script;
    VnLogTime start = 0, end = 0;
    bool ended = false;
    long result = 0;
    std::string mainSection;
    std::vector<VnCommand> commands;
    std::optional<VnFailure> failure;
    VnEntryIndex first = 0, last = 0;
};

// One run of the cleanup service over the machine-wide list.
struct VnCleanupRun
{
    VnEntryIndex first = 0;
    VnLogTime start = 0, end = 0;
    bool ended = false;
    long result = 0;
    std::vector<std::string> removed; // items it handled
    std::vector<VnEntryIndex> errors;
};

struct VnRun
{
    bool framed = false; // from "Installer Invoked"; without full logging runs have no frame
    bool ended = false;  // its exit lines were written
    VnLogTime start = 0, end = 0;
    std::string version, path, commandLine, mode, script, appId;
    std::optional<uint32_t> exitCode;
    bool fullLogging = false;
    std::vector<VnScriptRun> scripts;
    std::vector<VnCleanupRun> cleanupRuns; // its own, when the run is the cleanup service
    std::optional<VnFailure> failure;      // the first one
    std::vector<VnEntryIndex> errors;      // every error and critical line
    std::vector<VnEntryIndex> restarts;    // lines that asked for a restart
    std::vector<std::string> queued;       // entries it put into the cleanup list
    std::string timeBySteps;               // the engine's own time by step (full logging only)
    std::vector<size_t> cleanupAfter;      // runs of the cleanup service after it, by index into runs
    std::string outcome;                   // for a run without an exit code: what its lines tell
};

// A process's reports in one of the framework's logs.
struct VnFrameworkRun
{
    std::string logName;
    bool hasProcess = false;
    uint32_t processId = 0;
    VnLogTime start = 0, end = 0;
    uint32_t counts[5] = {};            // by VnLevel
    std::vector<VnEntryIndex> problems; // warnings, errors and critical reports (the first 50)
};

enum class VnRestartStep : uint8_t
{
    Queued,         // recorded in the cleanup list
    Refused,        // not recorded, or not run at boot
    Withdrawn,      // taken back out of the list (a reinstallation, a failed installation)
    QueuedBySystem, // a tree or wildcard deletion left it to the system's rename queue
    CarriedOut,     // the cleanup service handled its entry at boot
    FailedAtBoot,   // ... and could not delete it
};

struct VnRestartEvent
{
    VnRestartStep step;
    size_t run;         // index into runs
    VnEntryIndex entry; // the line that tells it
    std::string detail; // the entry's kind, or why
};

// Everything the logs tell of one item's restart work, across runs, in time order.
struct VnRestartItem
{
    std::string item;
    std::vector<VnRestartEvent> events;
};

struct VnLogReport
{
    std::vector<VnLogFile> files;
    std::vector<VnEntry> entries;
    std::vector<VnRun> runs; // oldest first
    std::vector<VnFrameworkRun> framework;
    std::vector<VnRestartItem> restartWork; // by item, in the order each first appears
};

// Reads the inputs; a damaged, truncated, binary, foreign or empty file gets its problem in words and
// never stops the rest.
std::unique_ptr<VnLogReport> ReadLogReport(std::vector<VnLogInput> inputs);
