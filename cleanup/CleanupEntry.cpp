/*
 * Turns a cleanup list value into an entry and back, so that Parse of Value gives the same entry.
 */
#include "cleanup/CleanupEntry.h"

VnCleanupEntry VnCleanupEntry::Parse(std::string_view value)
{
    if (value.substr(0, 1) == "1")
        return DeleteWithParent();
    if (value.substr(0, 1) != "2")
        return Delete();
    const size_t comma = value.find(',');
    const std::string_view arguments =
        comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const std::string_view head = value.substr(0, comma);
    // "2:ab,x" gives fingerprint "ab" and arguments "x"; "2" alone runs with neither.
    return Run(head.substr(0, 2) == "2:" ? head.substr(2) : std::string_view(), arguments);
}

std::string VnCleanupEntry::Value() const
{
    switch (kind) {
    case Kind::Delete:
        return "0";
    case Kind::DeleteWithParent:
        return "1";
    case Kind::Run:
        break;
    }
    // Both delete kinds have returned above, so only Run reaches here.
    std::string value = fingerprint.empty() ? "2" : "2:" + fingerprint;
    return value.append(",").append(arguments);
}
