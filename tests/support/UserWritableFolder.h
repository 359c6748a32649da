#pragma once
// A folder that standard users can write, as a product folder under ProgramData is on Windows. Wine
// reports every folder as its running user's, with write for nobody else, so the engine's write-access
// gate sees such a folder only through its read-security seam.
#include <string>

namespace VnTest {

// While it lives, the folder and everything in it read as Users may add files and folders there
// (inherited from ProgramData); every other level reads as the system reports it.
class CUserWritableFolder
{
public:
    explicit CUserWritableFolder(const std::string& folder);
    ~CUserWritableFolder();
    CUserWritableFolder(const CUserWritableFolder&) = delete;
    CUserWritableFolder& operator=(const CUserWritableFolder&) = delete;
};

} // namespace VnTest
