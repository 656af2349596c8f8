#pragma once
// The program's environment, set once by the start-up before any window exists and
// read-only afterwards (apart from ProgramEnding).
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

namespace runtime {

struct Environment {
    QString ProgramName;
    QString AppPath;
    QString VUVUROPath;
    QString Configpath;
    QString ProgramIniFile;
    QString Datapath, Exportpath, CommonfilePath, CommonAppPath, Reportspath, Scriptspath,
        Temppath, Defaultspath, Resourcepath, Ramdiskpath, Archivpath;
    QString Produkinfo;
    QString Buildinfo;
    QString Version, KundenProgrammHeader, Projekt, OemLogo;
    QString CsvExtension = QStringLiteral("csv");
    QString MyDatetimeFormat;
    QStringList Arguments; // command-line parameters, program name excluded
    bool DebugModus = false;
    bool DebugSQL = false;
    bool COM_Logging = true;
    bool Fullscreen = true;
    bool Testmodus = false;
    bool UseExterneProgramme = false;
    int Default_NKStellen = 4;
    int Screen_Height_Max = 0;
    int Screen_Width_Max = 0;
    int Hintdauer = 5000;
    int Language = 1031;
    QList<QPair<QString, QString>> ExterneProgramme;
    QHash<QString, QString> StringConstants;
};

Environment &env();

// Set by the shutdown paths; read by every thread.
extern std::atomic<bool> ProgramEnding;
inline bool ProgramIsEnding() { return ProgramEnding.load(std::memory_order_acquire); }

inline constexpr std::int64_t TicksPerMs = 1'000'000; // steady_clock nanoseconds
std::int64_t Ticks(); // steady_clock now, in ticks

// Waits while the UI thread keeps processing events; a pure busy wait on other threads.
void DelayMs(quint16 ms);
void DelayMicroseconds(double us);

} // namespace runtime
