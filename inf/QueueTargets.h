#pragma once
// The target folders of one file queue, each looked at once. Under Wine a lookup of a name its folder
// lacks reads the whole folder, and the queue's run journal looks up every target before the copy: in a
// folder that held nothing when the queue first placed into it, a name the queue has not placed since is
// known to be missing without a lookup. A name another process makes there while the queue runs is then
// taken for one the queue created, as it would be had it appeared just after the lookup.
#include <string>
#include <unordered_map>
#include <unordered_set>

class CVnQueueTargets
{
public:
    // True only when path is known to be missing; false means "look it up".
    bool KnownMissing(const std::string& path);
    // The queue is about to place path (a copy's or a rename's target).
    void Placing(const std::string& path);
    // Something other than a plain copy happened in path's folder: it is looked up again, name by name.
    void Forget(const std::string& path);
    void Clear() { m_folders.clear(); }

private:
    struct Folder
    {
        // Missing or empty when first looked at; otherwise nothing is known about its names.
        bool emptyAtFirst = false;
        std::unordered_set<std::string> placed;
    };
    Folder& Look(const std::string& folder);

    std::unordered_map<std::string, Folder> m_folders;
};
