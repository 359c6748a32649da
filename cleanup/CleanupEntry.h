#pragma once
// The kind of an entry of the cleanup list, the value of its line item=<value>. Free of <windows.h>.
//
// The text is what earlier engines and installed products read: "0" delete the item, "1" delete it and
// then its parent once empty, "2,<arguments>" or "2:<fingerprint>,<arguments>" run it. Every engine
// takes the kind from the first character and the arguments from after the first ',' (a fingerprint
// holds none), so earlier engines run a fingerprinted entry as before and pass over the fingerprint.
#include <string>
#include <string_view>

struct VnCleanupEntry
{
    enum class Kind
    {
        Delete,
        DeleteWithParent,
        Run,
    };

    static VnCleanupEntry Delete() { return {Kind::Delete, {}, {}}; }
    static VnCleanupEntry DeleteWithParent() { return {Kind::DeleteWithParent, {}, {}}; }
    // fingerprint: what the program's check saw when it was recorded; empty for none.
    static VnCleanupEntry Run(std::string_view fingerprint, std::string_view arguments)
    {
        return {Kind::Run, std::string(fingerprint), std::string(arguments)};
    }
    // Any text that starts with neither "1" nor "2" deletes, as the cleanup run has always read it.
    static VnCleanupEntry Parse(std::string_view value);

    // The line's value, byte for byte as earlier engines wrote it.
    std::string Value() const;
    bool Deletes() const { return kind != Kind::Run; }

    Kind kind = Kind::Delete;
    std::string fingerprint;
    std::string arguments;
};
