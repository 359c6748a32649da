// vnpam: makes, lists, verifies and extracts PAM packages on a build server. Reading goes through the
// engine's own loader and, unless --pubkey names another, the engine's public key.
#include "factory/pamsdk/BCryptAPI.h"
#include "factory/pamsdk/PAMLoaders.h"
#include "factory/pamsdk/PAMNames.h"
#include "log/framework/BasaltLogger.h"
#include "programs/vnpam/Content.h"
#include "programs/vnpam/HostText.h"
#include "programs/vnpam/PackageWriter.h"
#include "programs/vnpam/PosixExtract.h"
#include "programs/vnpam/Signing.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Exit codes: kUsage also makes main print the usage text, kFailed does not; success is 0.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "usage: vnpam pack FOLDER PACKAGE --key KEY.pem [--manifest FILE] [--version 2|3|4] [--store]\n"
    "                  [--no-bcj2]\n"
    "       vnpam list PACKAGE [--pubkey KEY.pem]\n"
    "       vnpam verify PACKAGE [--pubkey KEY.pem]\n"
    "       vnpam extract PACKAGE FOLDER [--pubkey KEY.pem]\n";

// The loader's reports: errors on standard error, one line each, without the Windows line ends.
class CErrorPrinter : public Basalt::ILoggingHandler
{
public:
    // Only error and critical reports print; the file, function and line arguments are ignored.
    void Report(uint32_t level, const char*, const char*, int, const wchar_t* message) override
    {
        if (level != Basalt::kLogError && level != Basalt::kLogCritical)
            return;
        std::wstring text(message);
        // Trailing CR and LF are stripped because the line printed below adds its own newline.
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
            text.pop_back();
        std::fprintf(stderr, "%s\n", VnPam::Narrow(text).c_str());
    }
};

// Command word and paths in their order, and each recognised option with its value, empty for
// flags.
struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

bool Parse(int argc, char** argv, Arguments& out)
{
    // Every accepted option, and whether the argument after it is its value.
    static const std::map<std::string, bool> kTakesValue = {{"--key", true},      {"--pubkey", true},
                                                            {"--manifest", true}, {"--version", true},
                                                            {"--store", false},   {"--no-bcj2", false}};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto option = kTakesValue.find(arg);
        if (option == kTakesValue.end()) {
            // An unknown option fails the whole parse rather than becoming a positional argument.
            if (arg.starts_with("--"))
                return false;
            out.positional.push_back(arg);
        } else if (option->second) {
            // A value option given as the last argument has no value and fails the parse.
            if (++i == argc)
                return false;
            // A repeated option keeps its last value.
            out.options[arg] = argv[i];
        } else {
            out.options[arg] = "";
        }
    }
    // The first positional is the command word, so at least one is required.
    return !out.positional.empty();
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "vnpam: %s\n", message.c_str());
    // Returns kFailed so that callers can write return Fail(...) in one step.
    return kFailed;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // good() after close reflects a failed open, write or flush alike.
    return out.good();
}

// The engine's key, or the public half of the PEM file --pubkey names.
bool PublicKey(const Arguments& args, std::vector<uint8_t>& blob)
{
    auto named = args.options.find("--pubkey");
    if (named == args.options.end()) {
        std::span<const uint8_t> engine = Brenx::PAMPublicKey();
        blob.assign(engine.begin(), engine.end());
        return true;
    }
    std::string error;
    VnPam::KeyPtr key = VnPam::ReadKey(named->second, true, error);
    if (key)
        blob = VnPam::PublicKeyBlob(key.get());
    // ReadKey leaves error empty when it returns a key, so a key whose point PublicKeyBlob cannot
    // export gets the generic message instead.
    if (blob.empty())
        Fail(error.empty() ? named->second + ": not a P-384 key" : error);
    return !blob.empty();
}

bool Load(const std::string& path, const std::vector<uint8_t>& publicKey, Brenx::PAMFile& package)
{
    Brenx::BCryptAPI api;
    // A fresh BCryptAPI per load; the path is widened for the loader's wide-character interface.
    return Brenx::LoadPAMFile(VnPam::Widen(path).c_str(), package, api, publicKey);
}

int Pack(const Arguments& args)
{
    auto key = args.options.find("--key");
    // pack FOLDER PACKAGE makes three positionals counting the command word; --key is required.
    if (args.positional.size() != 3 || key == args.options.end())
        return kUsage;
    VnPam::PackOptions options;
    if (auto version = args.options.find("--version"); version != args.options.end()) {
        // Only the exact strings 2, 3 and 4 pass, so stoi below cannot throw; without --version
        // the PackOptions default stays.
        if (version->second != "2" && version->second != "3" && version->second != "4")
            return kUsage;
        options.version = static_cast<uint16_t>(std::stoi(version->second));
    }
    options.compress = !args.options.contains("--store");
    options.splitExecutables = !args.options.contains("--no-bcj2");
    std::string error;
    // The private key is read before the manifest and folder, so a bad key fails before any
    // content work.
    VnPam::KeyPtr signer = VnPam::ReadKey(key->second, false, error);
    if (!signer)
        return Fail(error);
    VnPam::PackContent content;
    auto manifest = args.options.find("--manifest");
    if (manifest != args.options.end() && !VnPam::ReadManifest(manifest->second, content, error))
        return Fail(error);
    if (!VnPam::ReadFolder(args.positional[1], content, error))
        return Fail(error);
    std::vector<uint8_t> package;
    // Signing writes into the built bytes, so it must follow BuildPackage and come before the file
    // is written.
    if (!VnPam::BuildPackage(content, options, package, error) ||
        !VnPam::SignPackage(package, signer.get(), error))
        return Fail(error);
    const std::string& output = args.positional[2];
    if (!WriteFile(output, package))
        return Fail("cannot write " + output);
    // What was written must load as the engine will load it, with the signer's public key.
    Brenx::PAMFile check;
    // Checked with the signer's own public key rather than the engine's; a failed check deletes
    // the output so no unloadable package is left behind.
    if (!Load(output, VnPam::PublicKeyBlob(signer.get()), check)) {
        std::remove(output.c_str());
        return Fail(output + " did not load after writing; removed");
    }
    std::printf("%s: version %u, %zu strings, %zu files, %zu bytes\n", output.c_str(), options.version,
                check.StringCount(), check.FileCount(), package.size());
    return 0;
}

// The package the command names, read with the chosen key; 0, kUsage or kFailed.
int LoadNamed(const Arguments& args, size_t positionals, Brenx::PAMFile& package)
{
    std::vector<uint8_t> publicKey;
    // positionals counts the command word, e.g. 2 for list PACKAGE.
    if (args.positional.size() != positionals)
        return kUsage;
    if (!PublicKey(args, publicKey) || !Load(args.positional[1], publicKey, package))
        return kFailed;
    return 0;
}

int List(const Arguments& args)
{
    Brenx::PAMFile package;
    // A nonzero LoadNamed result passes straight through as the exit code.
    if (const int result = LoadNamed(args, 2, package))
        return result;
    std::printf("version %u, %zu strings, %zu files\n", package.Version(), package.StringCount(),
                package.FileCount());
    // Names and values are UTF-16; any that fail conversion print as a question mark.
    for (const Brenx::PAMStringResource& string : package.Strings())
        std::printf("string %s=%s\n", Brenx::Internal::Utf16ToUtf8(string.name).value_or("?").c_str(),
                    Brenx::Internal::Utf16ToUtf8(string.value).value_or("?").c_str());
    for (const Brenx::PAMFileResource& file : package.Files())
        std::printf("file %10u %s\n", file.length,
                    Brenx::Internal::Utf16ToUtf8(file.name).value_or("?").c_str());
    return 0;
}

int Verify(const Arguments& args)
{
    Brenx::PAMFile package;
    if (const int result = LoadNamed(args, 2, package))
        return result;
    // Loading already checked the signature and tables, so reaching this line is the whole
    // verification.
    std::printf("%s: signature and tables verified\n", args.positional[1].c_str());
    return 0;
}

int Extract(const Arguments& args)
{
    // Does LoadNamed's work itself so that a failed load also prints which input could not be
    // loaded.
    std::vector<uint8_t> publicKey;
    if (args.positional.size() != 3)
        return kUsage;
    if (!PublicKey(args, publicKey))
        return kFailed;
    Brenx::PAMFile package;
    if (!Load(args.positional[1], publicKey, package))
        return Fail("Failed to load input file " + args.positional[1] + ".");
    return VnPam::ExtractFiles(package, args.positional[2]) ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    // Sets every locale category to C.UTF-8 before any command converts text.
    std::setlocale(LC_ALL, "C.UTF-8");
    CErrorPrinter printer;
    // Registered before any command runs so loader errors reach standard error, and unregistered
    // before printer leaves scope.
    Basalt::CLogger::RegisterHandler(&printer);
    Arguments args;
    int result = kUsage;
    if (Parse(argc, argv, args)) {
        const std::string& command = args.positional[0];
        // An unknown command word is treated like bad arguments.
        result = command == "pack"      ? Pack(args)
                 : command == "list"    ? List(args)
                 : command == "verify"  ? Verify(args)
                 : command == "extract" ? Extract(args)
                                        : kUsage;
    }
    // Any usage error, from Parse, an unknown command or a command's own argument checks, also
    // prints the usage text.
    if (result == kUsage)
        std::fputs(kUsageText, stderr);
    Basalt::CLogger::UnregisterHandler(&printer);
    return result;
}
