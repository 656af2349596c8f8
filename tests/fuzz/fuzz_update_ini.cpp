// The update file's instructions on a small store: no input may crash them or leave the
// store in a state that the file cannot hold (flush and load must give the same store).
// Each input line starts with a byte that picks a line head, so that the keywords and the
// store's names are reached without having to be guessed (Qt's compares are not traced).
#include "runtime/codec1252.h"
#include "runtime/inistore.h"
#include "runtime/updateini.h"

#include <cstdint>
#include <cstdlib>

namespace {
const char *const Heads[] = {
    "",
    "DEL_SECTION ",
    "DEL_KEY ",
    "REN_KEY ",
    "[",
    "//",
    ";",
    "[PROGRAMM]",
    "DEL_KEY PROGRAMM,",
    "REN_KEY PROGRAMM,A,",
    "del_key ",
    "A=",
    "DEL_SECTION programm",
    "[Messgeraet",
    "REN_KEY Messgeraet, Port ,",
    " ",
};
constexpr unsigned HeadCount = sizeof(Heads) / sizeof(Heads[0]);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runtime::IniStore store;
    store.loadBytes("[PROGRAMM]\r\nA=1\r\nB=2\r\nloose text\r\n[Messgeraet]\r\nPort=ttyS0\r\n"
                    "[programm]\r\nA=hidden\r\n[PATH]\r\nDatapath=/d\r\n");

    QStringList lines;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &raw : input.split('\n')) {
        QByteArray line;
        if (!raw.isEmpty()) {
            line = Heads[static_cast<unsigned char>(raw[0]) % HeadCount];
            line += raw.mid(1);
        }
        lines += runtime::SplitIniText(runtime::fromCp1252(line));
        if (line.isEmpty()) lines += QString();
    }
    runtime::ApplyUpdateLines(store, lines);

    const QByteArray written = store.toBytes();
    runtime::IniStore reloaded;
    reloaded.loadBytes(written);
    if (reloaded.toBytes() != written) std::abort();
    return 0;
}
