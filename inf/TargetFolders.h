#pragma once
// The target folders of one command's copies ("setup"'s file queue, a rencopy section), each looked at
// once. Under Wine a lookup of a name its folder lacks reads the whole folder, and the run journal looks
// up every target before its copy: in a folder that held nothing when the command first placed into it,
// and to which nobody but the engine's own accounts may add a name, a name the command has not placed
// since is known to be missing without a lookup. Where others may add names (a folder users made, or
// one under ProgramData that inherits "Users may create"), every name is looked up: a file another
// account planted after the first look would otherwise be written into, keeping its owner and list.
#include <string>
#include <unordered_map>
#include <unordered_set>

class CVnTargetFolders
{
public:
    // True only when path is known to be missing; false means "look it up".
    bool KnownMissing(const std::string& path);
    // The command is about to place path (a copy's or a rename's target).
    void Placing(const std::string& path);
    // Something other than the command's copies may have written into path's folder (a file set aside,
    // a module's registration): its names are looked up again.
    void Forget(const std::string& path);
    // Between the two, the command's copies run; outside, every name is looked up.
    void Start();
    void Stop();

private:
    struct Folder
    {
        // Missing or empty, and closed to others, when first looked at; otherwise nothing is known
        // about its names.
        bool emptyAtFirst = false;
        std::unordered_set<std::string> placed;
    };
    // first: whether this is the folder's first look of the command.
    Folder& Look(const std::string& folder, bool* first = nullptr);

    std::unordered_map<std::string, Folder> m_folders;
    bool m_running = false;
};

// Open while one command's copies run: what its folders hold is known only while they alone place
// files into them.
class CVnTargetFoldersScope
{
public:
    explicit CVnTargetFoldersScope(CVnTargetFolders& folders) : m_folders(folders) { m_folders.Start(); }
    ~CVnTargetFoldersScope() { m_folders.Stop(); }
    CVnTargetFoldersScope(const CVnTargetFoldersScope&) = delete;
    CVnTargetFoldersScope& operator=(const CVnTargetFoldersScope&) = delete;

private:
    CVnTargetFolders& m_folders;
};
