// An instrument library that stops after its first entry points: the binding must refuse it
// without calling LibInit. LibInit leaves a mark file (named by VRT_PARTIAL_TIEPIE_MARK), which
// outlives the library being unloaded again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void LibInit(void)
{
    if (const char *mark = std::getenv("VRT_PARTIAL_TIEPIE_MARK"))
        if (std::FILE *f = std::fopen(mark, "w")) std::fclose(f);
}
EXPORT void LibExit(void) {}
EXPORT std::uint8_t LibIsInitialized(void)
{
    return 1;
}
EXPORT std::uint64_t LibGetVersion(void)
{
    return 0;
}
EXPORT std::int32_t LibGetLastStatus(void)
{
    return 0;
}
