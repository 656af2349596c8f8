#pragma once
// Reading a curve file (".crv") back: the text the series storage writes, from any station.
// Values come back in volts and amperes whatever the file's decimal separator ("." or ",") and
// line ends (CR LF or LF); a file whose XVAL/YVAL name another unit is scaled by the same unit
// rules the writer uses.
#include <QByteArray>
#include <QString>
#include <vector>

namespace formats
{

// The writer's unit rules, unit texts compared without regard to letter case: voltage 1000
// for "kV", 0.001 for "mV", else 1; current 0.001 for "mA", 0.000001 for "µA", else 1.
// A value in that unit times the factor is in volts / amperes.
double VoltageUnitFactor(const QString &unit);
double CurrentUnitFactor(const QString &unit);

struct CrvCurve {
    QString topic;         // TOPIC line, the test title
    QString date;          // DATE line as written
    std::vector<double> U; // volts
    std::vector<double> I; // amperes
};

struct CrvReadResult {
    bool ok = false;
    QString error; // German, for the operator; empty when ok
    CrvCurve curve;
};

// The file's bytes (code page 1252). Rejects anything that is not a whole curve file: no
// BEGIN or END, a data line that is not two numbers, fewer or more data lines than COUNT says
// (COUNT -1 or 0: none).
CrvReadResult ParseCrv(const QByteArray &bytes);

// Reads and parses a file; a missing or unreadable file gives its own message.
CrvReadResult ReadCrvFile(const QString &path);

} // namespace formats
