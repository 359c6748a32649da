#pragma once
#include "inf/ops/AccessRights.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Wine accepts SetKernelObjectSecurity but does not keep the DACL (it answers one made from the Unix
// mode bits), so the descriptors that a grant reads and writes through its handles live here, by path: the
// real advapi32 builds them, only reading and writing a path's descriptor is replaced, and
// GetExplicitEntriesFromAclA, which Wine does not implement (120). Real Windows keeps what is written.
class SecurityStore
{
public:
    SecurityStore();
    ~SecurityStore();

    // The table to hand to CVnPermissionsHelper.
    const VnSecurityFunctions& Functions() const { return m_functions; }

    void Put(const std::string& path, const char* sddl);
    bool Has(const std::string& path) const;
    // One text per ACE, "<A|D> <flags hex> <mask hex> <SID>", in ACL order.
    std::vector<std::string> Aces(const std::string& path) const;
    SECURITY_DESCRIPTOR_CONTROL Control(const std::string& path) const;
    int Writes(const std::string& path) const;
    void FailWritesTo(const std::string& path, DWORD error);

private:
    VnSecurityFunctions m_functions;
};

// A private folder under %TEMP% per test.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return m_root + "\\" + relative; }
    void MakeFolder(const std::string& relative) const;
    void MakeFile(const std::string& relative) const;

    std::string m_root;
};
