#include "LogInputs.h"

#include "ZipReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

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

bool IsZip(const std::string& bytes)
{
    return bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0;
}

void AddFile(const fs::path& path, const std::string& shownName, std::vector<VnLogInput>& inputs,
             std::vector<VnInputProblem>& problems)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        problems.push_back({path.string(), "cannot be read"});
        return;
    }
    if (!IsZip(bytes)) {
        inputs.push_back({shownName, std::move(bytes)});
        return;
    }
    std::vector<VnLogInput> members;
    std::vector<std::string> memberProblems;
    std::string message;
    if (!ReadZipMembers(bytes, members, memberProblems, message))
        problems.push_back({path.string(), message});
    for (const std::string& problem : memberProblems)
        problems.push_back({path.string(), problem});
    if (members.empty() && message.empty())
        problems.push_back({path.string(), "the zip holds no file"});
    for (VnLogInput& member : members)
        inputs.push_back({path.filename().string() + "/" + member.name, std::move(member.bytes)});
}

} // namespace

std::vector<VnLogInput> ReadLogInputs(const std::vector<std::string>& paths,
                                      std::vector<VnInputProblem>& problems)
{
    std::vector<VnLogInput> inputs;
    for (const std::string& given : paths) {
        const fs::path path(given);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
                 it.increment(error))
                if (it->is_regular_file(error))
                    files.push_back(it->path());
            std::sort(files.begin(), files.end());
            if (files.empty())
                problems.push_back({given, "the folder holds no file"});
            for (const fs::path& file : files)
                AddFile(file, fs::relative(file, path, error).generic_string(), inputs, problems);
        } else if (fs::is_regular_file(path, error)) {
            AddFile(path, path.filename().string(), inputs, problems);
        } else {
            problems.push_back({given, "no such file or folder"});
        }
    }
    return inputs;
}
