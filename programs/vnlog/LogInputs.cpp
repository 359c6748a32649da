/*
 * Turns the paths given into named byte buffers for the log reader, recording what cannot be used
 * as problems instead of stopping. A folder is walked recursively, and its files are sorted and
 * named by their path relative to the folder. A single file is named by its file name. A zip,
 * recognised by its signature, is replaced by its members, each named after the zip's file name, a
 * slash and the member name.
 */
#include "LogInputs.h"

#include "ZipReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Utf8(const std::u8string& text)
{
    return std::string(text.begin(), text.end());
}

// Fails only when the file cannot be opened or the read hits a stream error. An empty file gives
// empty bytes and success.
bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    bytes = std::move(out).str();
    return !in.bad();
}

// Tests for the zip local file header signature. Anything shorter than four bytes counts as plain.
bool IsZip(const std::string& bytes)
{
    return bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0;
}

void AddFile(const fs::path& path, const std::string& shownName, std::vector<VnLogInput>& inputs,
             std::vector<VnInputProblem>& problems)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        problems.push_back({Utf8FromPath(path), "cannot be read"});
        return;
    }
    if (!IsZip(bytes)) {
        inputs.push_back({shownName, std::move(bytes)});
        return;
    }
    std::vector<VnLogInput> members;
    std::vector<std::string> memberProblems;
    std::string message;
    // Members read before a failure are still added, alongside the failure message. "the zip holds
    // no file" is reported only when nothing was read and no failure message explains why.
    if (!ReadZipMembers(bytes, members, memberProblems, message))
        problems.push_back({Utf8FromPath(path), message});
    for (const std::string& problem : memberProblems)
        problems.push_back({Utf8FromPath(path), problem});
    if (members.empty() && message.empty())
        problems.push_back({Utf8FromPath(path), "the zip holds no file"});
    for (VnLogInput& member : members)
        inputs.push_back({Utf8FromPath(path.filename()) + "/" + member.name, std::move(member.bytes)});
}

} // namespace

fs::path PathFromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const fs::path& path)
{
    return Utf8(path.u8string());
}

std::vector<VnLogInput> ReadLogInputs(const std::vector<std::string>& paths,
                                      std::vector<VnInputProblem>& problems)
{
    std::vector<VnLogInput> inputs;
    for (const std::string& given : paths) {
        const fs::path path = PathFromUtf8(given);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            // Iteration stops at the first error. The sort makes the order independent of the
            // order in which the folder is listed.
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
                 it.increment(error))
                if (it->is_regular_file(error))
                    files.push_back(it->path());
            std::sort(files.begin(), files.end());
            if (files.empty())
                problems.push_back({given, "the folder holds no file"});
            for (const fs::path& file : files)
                AddFile(file, Utf8(fs::relative(file, path, error).generic_u8string()), inputs, problems);
        } else if (fs::is_regular_file(path, error)) {
            AddFile(path, Utf8FromPath(path.filename()), inputs, problems);
        } else {
            problems.push_back({given, "no such file or folder"});
        }
    }
    return inputs;
}
