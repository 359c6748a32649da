/*
 * Returns the object last registered by VnUseProcessSettings, or else a static default whose
 * GetWorkFile always answers kVnNoWorkFile. Only a pointer is stored.
 */
#include "platform/ProcessSettings.h"

namespace {

class CDefaultProcessSettings final : public CVnProcessSettings
{
public:
    DWORD GetWorkFile(char*, size_t) override { return kVnNoWorkFile; }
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
