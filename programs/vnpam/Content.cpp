/*
 * Gathers what a package will hold from two sources: every regular file below a folder, as
 * PackFile entries, and the name=value lines of a manifest, as string pairs, both appended to the
 * caller's PackContent. Each reader converts names from UTF-8 to UTF-16, stops at the first
 * problem with a message in error, and returns false. Entries added before that problem stay in
 * content. After everything is read, HasDuplicate checks the collected names with the
 * Brenx::Internal::v2 name hash and comparison.
 */
#include "programs/vnpam/Content.h"

#include "factory/pamsdk/PAMFile.h"
#include "factory/pamsdk/PAMNames.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace VnPam {
namespace {

namespace fs = std::filesystem;
using Brenx::Internal::Utf8ToUtf16;

// A file that cannot be opened yields no bytes without setting badbit, so it returns true with
// bytes empty and reaches the caller's empty-file check.
bool ReadBytes(const fs::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Strips spaces, tabs and carriage returns from both ends, so CRLF manifest lines parse like LF
// ones. A line made only of these gives an empty string, because last is npos whenever first is.
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Names the loader would take as one: same length and equal ignoring case.
bool HasDuplicate(const std::vector<std::u16string>& names, std::string& error, const std::string& what)
{
    // Indices grouped by hash, so each name is compared only with earlier names of the same hash;
    // different names that share a hash are both kept.
    std::multimap<uint32_t, size_t> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t hash = Brenx::Internal::v2::HashPAMName(names[i]);
        auto [first, last] = seen.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (Brenx::Internal::v2::PAMNamesEqual(names[it->second], names[i])) {
                error = "two " + what +
                        " names differ only in case: " + Brenx::Internal::Utf16ToUtf8(names[i]).value_or("?");
                return true;
            }
        seen.emplace(hash, i);
    }
    return false;
}

} // namespace

bool ReadFolder(const std::string& folder, PackContent& content, std::string& error)
{
    std::error_code failure;
    // A missing path and a path that cannot be examined both end here with the same message.
    if (!fs::is_directory(folder, failure)) {
        error = folder + " is not a folder";
        return false;
    }
    std::vector<std::pair<std::string, fs::path>> found;
    // The same error_code is also written by is_regular_file and relative below, so a failure in
    // any of them ends the walk and is reported after the loop.
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (!it->is_regular_file(failure))
            continue;
        // generic_string gives '/' separators, which are then turned into the backslashes PackFile
        // names use.
        std::string name = fs::relative(it->path(), folder, failure).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        found.emplace_back(name, it->path());
    }
    if (failure) {
        error = "cannot read " + folder + ": " + failure.message();
        return false;
    }
    // Sorting by the UTF-8 name in byte order makes the package order independent of listing
    // order; for example "a.txt" comes before "a\b" because '.' is below '\'.
    std::sort(found.begin(), found.end());
    std::vector<std::u16string> names;
    for (const auto& [name, path] : found) {
        std::optional<std::u16string> wide = Utf8ToUtf16(name);
        if (!wide || !Brenx::Internal::StaysInsideFolder(*wide)) {
            error = "the engine would not extract a file named " + name;
            return false;
        }
        PackFile file{*wide, {}};
        if (!ReadBytes(path, file.data)) {
            error = "cannot read " + path.string();
            return false;
        }
        // The engine's extraction refuses a file with no bytes, which would stop the whole package.
        if (file.data.empty()) {
            error = "the engine cannot extract an empty file: " + name;
            return false;
        }
        names.push_back(file.name);
        content.files.push_back(std::move(file));
    }
    // Duplicates are checked only after every file is read, so on this failure content already
    // holds all the files.
    return !HasDuplicate(names, error, "file");
}

bool ReadManifest(const std::string& path, PackContent& content, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::u16string> names;
    // Counts every physical line, skipped ones included, so the reported number matches the line
    // in the file.
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        size_t equals = line.find('=');
        // Without '=', std::min turns npos into the whole line so substr stays in range; that line
        // is refused just below.
        std::optional<std::u16string> name = Utf8ToUtf16(Trim(line.substr(0, std::min(equals, line.size()))));
        std::optional<std::u16string> value =
            Utf8ToUtf16(equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1)));
        // The value is everything after the first '=', so "a=b=c" gives name "a" and value "b=c".
        // An empty value, as in "a=", is accepted; an empty name is not.
        if (equals == std::string::npos || !name || name->empty() || !value) {
            error = path + " line " + std::to_string(number) + ": expected name=value in UTF-8";
            return false;
        }
        names.push_back(*name);
        content.strings.emplace_back(std::move(*name), std::move(*value));
    }
    return !HasDuplicate(names, error, "string");
}

} // namespace VnPam
