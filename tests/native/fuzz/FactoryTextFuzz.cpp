#include "factory/AddRegFlags.h"
#include "factory/CabManifest.h"
#include "factory/FactoryTarget.h"
#include "factory/FolderRedirection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Script and manifest text of factory preparation: a redirected path always lands in the output folder,
// a manifest reads back as it was written, and nothing else may crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool oldTarget : {false, true}) {
        std::optional<VnRedirection> redirected = VnRedirectTargetPath(text, "O", oldTarget);
        if (redirected && (redirected->path.rfind("O\\", 0) != 0 || redirected->path.size() < 4))
            __builtin_trap();
        VnReplaceTargetEnvironment(text, oldTarget);
    }
    VnAddRegFlags flags;
    VnParseAddRegFlags(text, &flags);
    VnCabManifest manifest = VnParseCabManifest(text);
    if (VnParseCabManifest(VnFormatCabManifest(manifest)) != manifest)
        __builtin_trap();
    return 0;
}
