/* The sample product's progress DLL: draws each reported percentage as a text progress bar into
   progress.txt next to itself (a product would move its own progress bar instead). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static HINSTANCE g_self;

static FILE *OpenBarFile(void)
{
    char path[MAX_PATH];
    char *slash;

    GetModuleFileNameA(g_self, path, MAX_PATH);
    slash = strrchr(path, '\\');
    if (!slash)
        return NULL;
    strcpy(slash + 1, "progress.txt");
    return fopen(path, "ab");
}

__declspec(dllexport) void OnInstallProgress(const char *appId, DWORD percent)
{
    char bar[41];
    DWORD filled = (percent > 100 ? 100 : percent) * 40 / 100;
    FILE *out = OpenBarFile();

    memset(bar, '#', filled);
    memset(bar + filled, '.', 40 - filled);
    bar[40] = '\0';
    if (out) {
        fprintf(out, "[%s] %3lu%%  %s\n", bar, percent, appId ? appId : "");
        fclose(out);
    }
}

__declspec(dllexport) void OnRestartNeeded(const char *appId)
{
    FILE *out = OpenBarFile();
    if (out) {
        fprintf(out, "restart requested by %s\n", appId ? appId : "");
        fclose(out);
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        g_self = instance;
    return TRUE;
}
