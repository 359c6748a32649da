#include "platform/ProcessSettings.h"

namespace {

// What the process entry answers while the run has no script.
constexpr DWORD kNoScript = 575;

class CDefaultProcessSettings final : public CVnProcessSettings
{
public:
    DWORD GetWorkFile(char*, size_t) override { return kNoScript; }
};

CVnProcessSettings* g_settings = nullptr;

} // namespace

CVnProcessSettings& VnProcessSettings()
{
    static CDefaultProcessSettings defaults;
    return g_settings ? *g_settings : defaults;
}

void VnUseProcessSettings(CVnProcessSettings& settings)
{
    g_settings = &settings;
}
