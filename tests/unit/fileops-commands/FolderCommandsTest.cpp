#include "CommandFixture.h"

#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/WriteJudge.h"
#include "support/FolderLink.h"
#include "support/SecurityView.h"
#include "support/UserWritableFolder.h"

#include <sddl.h>

#include <cstring>
#include <optional>

namespace {

// A move across volumes: folders and files alike can only be copied.
BOOL WINAPI MoveAcrossVolumes(LPCSTR, LPCSTR, DWORD)
{
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
}
BOOL WINAPI MoveOutOfTheKitAcrossVolumes(LPCSTR from, LPCSTR to, DWORD flags)
{
    return strstr(from, "\\kit\\") ? MoveAcrossVolumes(from, to, flags) : MoveFileExA(from, to, flags);
}
// The new file cannot be moved into the target, as a full disk or a vanished volume would make it;
// the old one goes back there.
std::wstring g_refusedName;
DWORD RefuseOnePlacing(HANDLE item, HANDLE folder, const std::wstring& name)
{
    if (folder && name == g_refusedName && VnResolvedPath(item).find(L"\\new\\") != std::wstring::npos)
        return ERROR_DISK_FULL;
    return VnRenameThrough(item, folder, name);
}

// Every level of the work folder the line makes, with the list it was given.
std::vector<std::pair<std::string, VnTest::DescriptorView>> g_madeLevels;
BOOL WINAPI RecordLevel(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    g_madeLevels.emplace_back(path, security ? VnTest::ViewOf(security->lpSecurityDescriptor)
                                             : VnTest::DescriptorView());
    return CreateDirectoryA(path, security);
}

// A user who watches the parent makes a level of the work folder as soon as the work folder appears
// (the first move goes into it); only real Windows keeps a user out of the work folder's list.
std::string g_plantedLevel;
std::vector<std::pair<std::string, std::string>> g_moves;
BOOL WINAPI PlantLevelThenMove(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (!g_plantedLevel.empty()) {
        const std::string planted = VnPath::Join(std::string(VnPath::Parent(to)), g_plantedLevel);
        CreateDirectoryA(planted.c_str(), nullptr);
        g_plantedLevel.clear();
    }
    const BOOL moved = MoveFileExA(from, to, flags);
    if (moved)
        g_moves.emplace_back(from, to);
    return moved;
}

// A level above the target that users may replace becomes a link to the same folder once the new
// tree is built, so that the old entries would move through it.
std::string g_linkedLevel;
BOOL WINAPI LinkALevelAfterTheFirstMove(LPCSTR from, LPCSTR to, DWORD flags)
{
    const BOOL moved = MoveFileExA(from, to, flags);
    if (moved && !g_linkedLevel.empty()) {
        const std::string real = g_linkedLevel + ".real";
        if (MoveFileExA(g_linkedLevel.c_str(), real.c_str(), 0))
            CreateSymbolicLinkA(g_linkedLevel.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
        g_linkedLevel.clear();
    }
    return moved;
}

// A folder another account owns, with nobody else writing it; what only real Windows reports.
std::wstring g_foreignFolder;
VnReadSecurityFn g_realReader = nullptr;
DWORD ReadForeignOwner(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    if (_wcsicmp(path.c_str(), g_foreignFolder.c_str()) != 0)
        return g_realReader(path, descriptor);
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &made, &size))
        return GetLastError();
    descriptor.assign(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + size);
    LocalFree(made);
    return ERROR_SUCCESS;
}

// A user who may replace what the target's parent holds swaps the target for a link as soon as the
// first new entry arrives in it; only a rename from outside the system's file functions (a Unix rename
// under Wine) passes the hold.
std::string g_swappedLevel;
std::string g_linkTarget;
bool g_swapped = false;
DWORD SwapTheLevelAfterTheFirstPlacing(HANDLE item, HANDLE folder, const std::wstring& name)
{
    const DWORD error = VnRenameThrough(item, folder, name);
    if (error == ERROR_SUCCESS && folder && !g_swappedLevel.empty()) {
        g_swapped = VnTest::SwapFolderForLink(g_swappedLevel, g_swappedLevel + ".real", g_linkTarget);
        g_swappedLevel.clear();
    }
    return error;
}

// The file index of a folder: the same object, or another one of the same name.
std::string ObjectId(const std::string& path)
{
    CHandle item(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!item || !GetFileInformationByHandle(item.Get(), &information))
        return "<missing>";
    return std::to_string(information.nFileIndexHigh) + ":" + std::to_string(information.nFileIndexLow);
}

} // namespace

class CopyFullFolderTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        MakeKit();
    }
    void MakeKit() const
    {
        CreateDirectoryA(Kit("data").c_str(), nullptr);
        CreateDirectoryA(Kit("data\\sub").c_str(), nullptr);
        WriteFile(Kit("data\\a.txt"), "a");
        WriteFile(Kit("data\\sub\\b.txt"), "b");
    }
    CVnPtr<CommandInf> OpenLine(const std::string& field)
    {
        auto inf = Open("[Folders]\r\ndata=" + field + "\r\n");
        inf->directoryIds[49000] = Path("dest\\parent");
        return inf;
    }
    std::string Target() const { return Path("dest\\parent\\data"); }
    // Version 1.0 of the folder: a.txt and sub\b.txt that the new one replaces, and entries it no longer has.
    void InstallOldTree() const
    {
        CreateDirectoryPath((Target() + "\\sub\\gone").c_str());
        WriteFile(Target() + "\\a.txt", "old a");
        WriteFile(Target() + "\\sub\\b.txt", "old b");
        WriteFile(Target() + "\\stale.txt", "stale");
        WriteFile(Target() + "\\sub\\gone\\c.txt", "c");
    }
    void ExpectOldTree() const
    {
        EXPECT_EQ(ReadText(Target() + "\\a.txt"), "old a");
        EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "old b");
        EXPECT_EQ(ReadText(Target() + "\\stale.txt"), "stale");
        EXPECT_EQ(ReadText(Target() + "\\sub\\gone\\c.txt"), "c");
    }
    // What the parent holds beside the folder: the work folder must be gone.
    std::vector<std::string> ParentEntries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry{};
        CFindHandle find(FindFirstFileA(Path("dest\\parent\\*").c_str(), &entry));
        while (find) {
            if (entry.cFileName[0] != '.')
                names.emplace_back(entry.cFileName);
            if (!FindNextFileA(find.Get(), &entry))
                break;
        }
        return names;
    }
};

TEST_F(CopyFullFolderTest, FolderIsMovedUnderTheDirectoryIdsFolder)
{
    auto inf = OpenLine("49000");
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
    EXPECT_FALSE(Exists(Kit("data")));
    EXPECT_EQ(ParentEntries(), std::vector<std::string>{"data"});
    EXPECT_EQ(inf->InstalledItems(), std::vector<std::string>{Target()});
}

TEST_F(CopyFullFolderTest, ExistingDestinationIsReplacedWhole)
{
    InstallOldTree();
    auto inf = OpenLine("49000");
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_UNINSTALL), 0u) << "the same when uninstalling";
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
    EXPECT_FALSE(Exists(Target() + "\\stale.txt"));
    EXPECT_FALSE(Exists(Target() + "\\sub\\gone"));
    EXPECT_EQ(ParentEntries(), std::vector<std::string>{"data"});
    EXPECT_EQ(inf->GetResult(), 0u);
    EXPECT_TRUE(QueuedOperations().empty());
}

TEST_F(CopyFullFolderTest, FilesInUseAreReplacedOrRemovedAtTheRestart)
{
    InstallOldTree();
    CHandle heldA = HoldOpen(Target() + "\\a.txt");
    CHandle heldStale = HoldOpen(Target() + "\\stale.txt");
    auto inf = OpenLine("49000");

    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);

    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "old a") << "in use until the restart";
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b") << "what is free is new at once";
    EXPECT_FALSE(Exists(Target() + "\\sub\\gone"));
    EXPECT_EQ(ParentEntries(), std::vector<std::string>{"data"});
    std::vector<Operation> queued = QueuedOperations();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0], (Operation{Target() + "\\a.txt", ""}));
    EXPECT_EQ(queued[1].second, Target() + "\\a.txt");
    EXPECT_EQ(ReadText(queued[1].first), "a") << "the new file waits beside the target";
    EXPECT_EQ(queued[2], (Operation{Target() + "\\stale.txt", ""})) << "the new tree has none";
    EXPECT_EQ(inf->InstalledItems(), std::vector<std::string>{Target()});
}

TEST_F(CopyFullFolderTest, FailureLeavesTheOldTreeWholeAndQueuesNothing)
{
    // Rows: a move into the target fails half way; or the new tree cannot be built at all (a file of
    // the kit held, neither moved nor read), with or without an old tree. A file of the old tree is in use.
    struct Case
    {
        const char* name;
        bool failMoveIntoTarget;
        bool oldTree;
    };
    for (const Case& row :
         {Case{"first", false, false}, Case{"swap", true, true}, Case{"staging", false, true}}) {
        SCOPED_TRACE(row.name);
        MakeKit();
        CHandle held;
        if (row.oldTree) {
            InstallOldTree();
            held = HoldOpen(Target() + "\\a.txt");
        }
        auto inf = OpenLine("49000");
        CHandle locked;
        if (row.failMoveIntoTarget) {
            g_refusedName = L"b.txt";
            inf->m_renameThrough = RefuseOnePlacing;
        } else {
            inf->m_moveFileEx = MoveAcrossVolumes;
            locked = CHandle(CreateFileA(Kit("data\\sub\\b.txt").c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(locked.Valid());
        }

        EXPECT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 1u);

        if (row.oldTree)
            ExpectOldTree();
        EXPECT_EQ(ParentEntries(),
                  row.oldTree ? std::vector<std::string>{"data"} : std::vector<std::string>{});
        EXPECT_TRUE(QueuedOperations().empty()) << "no restart may change the old tree";
        EXPECT_TRUE(inf->InstalledItems().empty());
        EXPECT_EQ(inf->GetFailedSection(), "Folders");
    }
}

TEST_F(CopyFullFolderTest, TheWorkFolderAndItsLevelsAreMadeNewWithTheEnginesOwnList)
{
    InstallOldTree();
    auto inf = OpenLine("49000");
    // The copy across volumes makes "new" too; the old tree's folders are set aside in "old".
    inf->m_moveFileEx = MoveOutOfTheKitAcrossVolumes;
    inf->m_createFolder = RecordLevel;
    g_madeLevels.clear();

    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);

    ASSERT_EQ(g_madeLevels.size(), 4u);
    const std::string work = g_madeLevels[0].first;
    EXPECT_EQ(work.rfind(Target() + ".vn", 0), 0u) << work;
    EXPECT_EQ(g_madeLevels[1].first, work + "\\new");
    EXPECT_EQ(g_madeLevels[2].first, work + "\\old");
    EXPECT_EQ(g_madeLevels[3].first, work + "\\old\\sub");
    constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const std::vector<VnTest::AceView> own = {
        {VnTest::kSystemSid, FILE_ALL_ACCESS, kInherited},
        {VnTest::kAdministratorsSid, FILE_ALL_ACCESS, kInherited},
        {VnTest::kUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, kInherited}};
    for (const auto& [path, view] : g_madeLevels) {
        EXPECT_TRUE(view.daclProtected) << path << ": nothing inherited from a parent users write";
        EXPECT_EQ(view.aces, own) << path;
    }
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
}

TEST_F(CopyFullFolderTest, ALevelOfTheWorkFolderSomeoneElseMadeFailsTheLine)
{
    for (const char* level : {"new", "old"}) {
        SCOPED_TRACE(level);
        MakeKit();
        InstallOldTree();
        auto inf = OpenLine("49000");
        inf->m_moveFileEx = PlantLevelThenMove;
        g_plantedLevel = level;
        g_moves.clear();

        EXPECT_NE(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);

        ExpectOldTree();
        for (const auto& [from, to] : g_moves) {
            EXPECT_NE(from.rfind(Target() + "\\", 0), 0u) << from << " was moved";
            EXPECT_NE(to.rfind(Target() + "\\", 0), 0u) << to << " was moved into";
        }
        EXPECT_EQ(ParentEntries(), std::vector<std::string>{"data"});
        EXPECT_TRUE(inf->InstalledItems().empty());
        EXPECT_TRUE(QueuedOperations().empty());
    }
}

TEST_F(CopyFullFolderTest, ALinkMadeAboveTheTargetWhileTheNewTreeIsBuiltFailsTheLine)
{
    InstallOldTree();
    auto inf = OpenLine("49000");
    inf->m_moveFileEx = LinkALevelAfterTheFirstMove;
    g_linkedLevel = Path("dest");

    const DWORD result = inf->_ProcessCopyFullFolder("Folders", VN_INSTALL);

    // Wine 8 answers TRUE and makes nothing; test_restart_replace.py covers links through a Unix symlink.
    const DWORD attributes = GetFileAttributesA(Path("dest").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link could be made here; real Windows runs this case";
    EXPECT_EQ(result, kVnErrorLinkInPath);
    ExpectOldTree();
    EXPECT_TRUE(inf->InstalledItems().empty());
}

TEST_F(CopyFullFolderTest, ExistingLevelsTheMergeEntersAreJudgedAndNeverLinks)
{
    // Rows: which level of the installed tree is not the engine's, and how. A level others may write
    // or another account owns is set aside whole and replaced (the merge never places into it); a
    // link fails the line and nothing is moved through it. Wine reports every folder as the engine's
    // own, so the first kinds come through the judge's reader seam.
    enum class Kind
    {
        EnginesOwn,
        OthersMayWrite,
        ForeignOwner,
        Link,
        SwappedForALink,
    };
    struct Case
    {
        const char* name;
        const char* level;
        Kind kind;
    };
    for (const Case& row :
         {Case{"admin-only target", "", Kind::EnginesOwn},
          Case{"target others may write", "", Kind::OthersMayWrite},
          Case{"sub-level others may write", "\\sub", Kind::OthersMayWrite},
          Case{"target another account owns", "", Kind::ForeignOwner},
          Case{"link at the target", "", Kind::Link}, Case{"link at a sub-level", "\\sub", Kind::Link},
          Case{"target swapped for a link mid-merge", "", Kind::SwappedForALink}}) {
        SCOPED_TRACE(row.name);
        MakeKit();
        InstallOldTree();
        const std::string level = Target() + row.level;
        WriteFile(level + "\\planted.txt", "user's");
        // What a link points at: a folder holding the same names, which must stay whole.
        const std::string victim = Path(std::string("victim") + (row.level[0] ? "sub" : ""));
        CreateDirectoryPath((victim + "\\sub\\gone").c_str());
        for (const char* name : {"a.txt", "stale.txt", "planted.txt", "sub\\b.txt", "sub\\gone\\c.txt"})
            WriteFile(victim + "\\" + name, "victim's");
        const std::string levelId = ObjectId(level);
        auto inf = OpenLine("49000");
        std::optional<VnTest::CUserWritableFolder> userWritable;
        if (row.kind == Kind::OthersMayWrite)
            userWritable.emplace(level);
        if (row.kind == Kind::ForeignOwner) {
            g_foreignFolder = std::wstring(level.begin(), level.end());
            g_realReader = VnSetReadSecurity(ReadForeignOwner);
        }
        if (row.kind == Kind::Link) {
            ASSERT_TRUE(MoveFileExA(level.c_str(), (level + ".real").c_str(), 0));
            if (!VnTest::MakeFolderLink(level, victim))
                GTEST_SKIP() << "no folder link could be made here";
        }
        if (row.kind == Kind::SwappedForALink) {
            g_swapped = false;
            g_swappedLevel = level;
            g_linkTarget = victim;
            inf->m_renameThrough = SwapTheLevelAfterTheFirstPlacing;
        }

        const DWORD result = inf->_ProcessCopyFullFolder("Folders", VN_INSTALL);

        if (row.kind == Kind::SwappedForALink && !g_swapped)
            GTEST_SKIP() << "this system keeps a held folder in place: the swap cannot happen";
        if (row.kind == Kind::ForeignOwner)
            VnSetReadSecurity(g_realReader);
        userWritable.reset();
        for (const char* name : {"a.txt", "stale.txt", "planted.txt", "sub\\b.txt", "sub\\gone\\c.txt"})
            EXPECT_EQ(ReadText(victim + "\\" + name), "victim's") << name;
        if (row.kind == Kind::Link || row.kind == Kind::SwappedForALink) {
            EXPECT_EQ(result, 1u) << "nothing is placed through a link";
            EXPECT_TRUE(inf->InstalledItems().empty());
            EXPECT_EQ(inf->GetFailedSection(), "Folders");
            for (const std::string& entry : ParentEntries())
                EXPECT_EQ(entry.find(".vn"), std::string::npos) << entry << ": the work folder is gone";
        } else {
            ASSERT_EQ(result, 0u);
            EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
            EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
            EXPECT_FALSE(Exists(Target() + "\\stale.txt"));
            EXPECT_FALSE(Exists(level + "\\planted.txt"));
            EXPECT_EQ(ParentEntries(), std::vector<std::string>{"data"});
            if (row.kind == Kind::EnginesOwn)
                EXPECT_EQ(ObjectId(level), levelId) << "merged in place";
            else
                EXPECT_NE(ObjectId(level), levelId) << "the user's folder object is gone";
        }
        EXPECT_TRUE(VnTest::RemoveFolderLink(level));
        VnDeleteDirectoryA(Path("dest").c_str(), TRUE);
        VnDeleteDirectoryA(victim.c_str(), TRUE);
    }
}

TEST_F(CopyFullFolderTest, FailedMoveFallsBackToCopyingFileByFile)
{
    // Only real Windows refuses a folder move across volumes; the seam answers as it does for the
    // moves out of the kit, and the target's own folder takes the moves within it.
    auto inf = OpenLine("49000");
    inf->m_moveFileEx = MoveOutOfTheKitAcrossVolumes;
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
}

TEST_F(CopyFullFolderTest, DestinationFieldMustBeAKnownDirectoryId)
{
    const std::pair<const char*, DWORD> cases[] = {
        {"abc", ERROR_INVALID_PARAMETER},
        {"49000abc", ERROR_INVALID_PARAMETER},
        {"99999999999", ERROR_INVALID_PARAMETER},
        {"\"C:\\Elsewhere\"", ERROR_INVALID_PARAMETER},
        // Its own text would be a path relative to whatever the current folder is.
        {"12345", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [field, result] : cases) {
        SCOPED_TRACE(field);
        auto inf = OpenLine(field);
        EXPECT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), result);
        EXPECT_TRUE(Exists(Kit("data\\a.txt")));
        EXPECT_FALSE(Exists(Path("dest")));
    }
}

TEST_F(CopyFullFolderTest, BadFolderNamesAndUnmakeableParentsFail)
{
    WriteFile(Path("blocker"), "file");
    auto inf = Open("[Up]\r\n..=49000\r\n[Nested]\r\ndata=49001\r\n");
    inf->directoryIds[49000] = Path("dest");
    inf->directoryIds[49001] = Path("blocker\\under");
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Up", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Nested", VN_INSTALL), static_cast<DWORD>(ERROR_CANNOT_MAKE));
    EXPECT_TRUE(Exists(Kit("data\\a.txt")));
    EXPECT_EQ(ReadText(Path("blocker")), "file") << "a file in the way is kept";
    EXPECT_EQ(inf->_ProcessCopyFullFolder("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Up", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

class DelFoldersTest : public CommandTest
{
};

TEST_F(DelFoldersTest, ExistingFoldersAreRecordedForTheCleanupRun)
{
    CreateDirectoryA(Path("Data").c_str(), nullptr);
    CreateDirectoryA(Path("Logs").c_str(), nullptr);
    CreateDirectoryA(Path("Cache").c_str(), nullptr);
    WriteFile(Path("file"), "not a folder");
    auto inf =
        Open("[Del]\r\n\"" + Path("Data") + "\"=1\r\n\"" + Path("Logs") + "\"=0\r\n\"" + Path("Cache") +
             "\"=yes\r\n\"" + Path("Missing") + "\"=1\r\n\"" + Path("file") + "\"=1\r\n");

    ASSERT_EQ(inf->_ProcessDelFolders("Del", VN_INSTALL), 0u);

    EXPECT_EQ(CleanupKind(Path("Data")), "1");
    EXPECT_EQ(CleanupKind(Path("Logs")), "0");
    EXPECT_EQ(CleanupKind(Path("Cache")), "0");
    EXPECT_EQ(CleanupKind(Path("Missing")), "");
    EXPECT_EQ(CleanupKind(Path("file")), "");
    EXPECT_TRUE(IsFolder(Path("Data"))) << "only the cleanup run deletes";
}

TEST_F(DelFoldersTest, LinesWithoutAKindOrAFullPathFailTheSection)
{
    CreateDirectoryA(Path("Data").c_str(), nullptr);
    auto inf = Open("[Del]\r\n\"" + Path("Data") + "\"=\r\n[Relative]\r\nData=1\r\n");
    EXPECT_EQ(inf->_ProcessDelFolders("Del", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessDelFolders("Relative", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CleanupKind("Data"), "");
    EXPECT_EQ(inf->_ProcessDelFolders("", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessDelFolders("Del", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "the line fails";
}

class MainSectionTest : public CommandTest
{
};

TEST_F(MainSectionTest, FileCommandsAreDispatchedFromTheMainSection)
{
    KitModule("vermod2000.dll", "vermod.dll");
    WriteFile(Kit("app.dll"), "new");
    CreateDirectoryA(Kit("data").c_str(), nullptr);
    CreateDirectoryA(Path("Old").c_str(), nullptr);
    auto inf = Open("[Install]\r\nV=vercopy\r\nR=rencopy\r\nF=CopyFullFolder\r\nD=delfolders\r\n"
                    "[V]\r\nvermod.dll=\"" +
                    Path("base") + "\"\r\n[R]\r\napp.dll=\"" + Path("App") +
                    "\"\r\n[F]\r\ndata=49000\r\n[D]\r\n\"" + Path("Old") + "\"=0\r\n");
    inf->directoryIds[49000] = Path("dest");

    ASSERT_EQ(inf->WalkMain("Install", VN_INSTALL), 0u);

    EXPECT_TRUE(Exists(Path("base\\vermod\\2,0,0,0\\vermod.dll")));
    EXPECT_TRUE(Exists(Path("App\\app.dll")));
    EXPECT_TRUE(IsFolder(Path("dest\\data")));
    EXPECT_EQ(CleanupKind(Path("Old")), "0");
}
