#pragma once
// Storing a measurement series (`Speichernbtn`): the name and title questions, the file stem
// from the test name and number, the five files (spreadsheet, curve file, CSV, picture of the
// curve, picture of the display) in the data folder, and the last test folder and number in
// the program INI. Every file is written beside itself and renamed into place when complete.
#include "formats/seriescurve.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include <QDateTime>

class QLineEdit;
class QSpinBox;

namespace chart
{
class CurveChart;
}

namespace series
{

// The main window's fields the storage reads and writes.
struct StorageFields {
    QLineEdit *Testpfad = nullptr;
    QLineEdit *Testheader = nullptr;
    QSpinBox *LfdNr = nullptr;
    QWidget *TopPanel = nullptr; // takes the focus after the name question
};

// What one store wrote, for the results database.
struct StoredSeries {
    QString testName, stem, dataPath;
    qint64 number = 0;
    QDateTime when;
    QStringList files; // names relative to the data folder, in the order written
    formats::SeriesCurve curve;
};

// Test name + "_" + the test number in 4 digits (a longer number keeps its first 4).
QString SeriesStem(const QString &testName, qint64 number);

class SeriesStorage : public QObject
{
    Q_OBJECT
public:
    // A file of its own beside the five, "<stem><suffix>" in the data folder, written after
    // them from the same copy of the curve when `wanted` says this store has something for
    // it. It is asked for like the others before it replaces an existing file, so a declined
    // store never leaves a note beside old files that belongs to the new series. The writer
    // says how it went and the storage tells a failure, so a full disk is one message for
    // the whole store.
    struct FileResult {
        bool ok = true;
        int error = 0;  // errno of the failed write (no room: runtime::IsNoSpaceError)
        QString reason; // what else went wrong, for the message (may be empty)
    };
    using ExtraWriter = std::function<FileResult(const QString &stem, const QString &dataPath,
                                                 const formats::SeriesCurve &c)>;
    struct ExtraFile {
        QString suffix;
        std::function<bool(const formats::SeriesCurve &c)> wanted; // empty: always
        ExtraWriter write;
    };

    SeriesStorage(chart::CurveChart *chart, StorageFields fields, QObject *parent = nullptr);

    // FragenBeimÜberschreiben, read by the main window at its creation.
    void setAskBeforeOverwrite(bool on) { askBeforeOverwrite_ = on; }
    void addExtraFile(ExtraFile f) { extraFiles_.push_back(std::move(f)); }
    // The element of the series being stored (empty: none) and the stem pattern of the INI
    // (production/filestem.h); the ID goes into the stem as the pattern says, into the CSV and
    // spreadsheet heads and the chart's title lines.
    void setElementId(std::function<QString()> id, const QString &stemPattern)
    {
        elementId_ = std::move(id);
        stemPattern_ = stemPattern;
    }

    void SpeichernbtnClick();
    bool ConfirmOverwrite(const QString &file);
    // Each writer checks its setting, creates the folder and asks before overwriting.
    void SaveSeriesXls(const QString &stem, const QString &dataPath, const formats::SeriesCurve &c);
    void SaveSeriesCrv(const QString &stem, const QString &dataPath, const formats::SeriesCurve &c);
    void SaveSeriesCsv(const QString &stem, const QString &dataPath, const formats::SeriesCurve &c);
    void SaveCurveJpg(const QString &stem, const QString &dataPath);
    void SaveLastPictureJpg(const QString &stem, const QString &dataPath);
    // After the folder dialog of Testpfad.
    void TestpfadAfterDialog(const QString &folder);
    // Opens the folder dialog of Testpfad ("Auswahl Pfad für Datenablage").
    void chooseDataFolder();

    QString stem() const { return stem_; }
    // The test title, kept from one store to the next and shared with the print-outs.
    QString &testTitle() { return title_; }

    static QString fileName(const QString &dataPath, const QString &stem, const QString &suffix);

signals:
    // After each file that reached its place under its real name.
    void fileWritten(const QString &path);
    // After every file of a store that wrote at least one; nothing a receiver does can fail
    // the store.
    void seriesStored(const series::StoredSeries &stored);

private:
    bool mayWrite(const QString &dataPath, const QString &file);
    bool writeFile(const QString &file, const QByteArray &bytes);
    // A file that failed: a full disk is kept for the store's one message, anything else is
    // told now.
    void failedFile(const QString &file, int error, const QString &reason = QString());
    void writeLastTest();
    // The status notice after a store: the files written (by their ending), stem and folder.
    void reportStored(const QString &dataPath);

    chart::CurveChart *chart_;
    StorageFields f_;
    bool askBeforeOverwrite_ = true;
    QString stem_;
    QString title_;
    std::vector<ExtraFile> extraFiles_;
    std::function<QString()> elementId_;
    QString stemPattern_;
    QString storedId_;    // the ID of the store under way
    QStringList written_; // endings of this store's files (".xls", "xy.jpg")
    QStringList extras_;  // and of its files beside them ("_kennwerte.ini")
    bool failed_ = false;
    // A full disk ends the store at its first file that found no room: the files not written
    // are named in one message, and the series counts as not stored.
    bool diskFull_ = false;
    QStringList notWritten_;
    void reportDiskFull(const QString &dataPath);
    QString ending(const QString &file) const;
};

} // namespace series
