/*
 * Runs one store of a measurement series. `SpeichernbtnClick` asks for the test name and title and
 * builds the stem. It then writes each enabled file through `mayWrite` and `writeFile`, then the
 * registered extra files, and finally advances the number and records the last test in the INI.
 * After the first no-room error, `mayWrite` refuses every later file and only records its ending,
 * so one message names everything missing. The per-store lists and flags are reset before the
 * files are written and read by the two reports. An `OutputGuard` keeps a second store or
 * print-out from starting inside the dialogs' event loops.
 */
#include "series/seriesstorage.h"

#include "chart/chartpicture.h"
#include "chart/curvechart.h"
#include "chart/sharedcurve.h"
#include "core/sharedstate.h"
#include "dialogs/busyanimation.h"
#include "dialogs/dlgapi.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "formats/crvwriter.h"
#include "formats/csvwriter.h"
#include "formats/xlswriter.h"
#include "production/filestem.h"
#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "series/outputguard.h"
#include "settings/programsettings.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>

namespace series
{
namespace
{
QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}
constexpr int CopyFileAnimation = 5;

void setEditing(bool on)
{
    core::Editing.store(on, std::memory_order_release);
}

// The curve file's date is always the short date DD.MM.YYYY, whatever the station's date-time
// format: readers of the file expect it so.
QString crvDate(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

// A name that would put the files into another folder cannot be a test name.
bool validTestName(const QString &name)
{
    // An empty name passes here; the caller catches it by checking the field after the questions.
    return !name.contains(u'/') && !name.contains(u'\\') && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

// Ends a picture however it ends: the screen colours and live display back, no busy window.
auto restoreAfterPicture(chart::CurveChart *chart)
{
    // The returned guard must be held in a named local; a discarded temporary would hide the busy
    // window and reapply the settings at once.
    return qScopeGuard([chart] {
        dialogs::HideBusy();
        if (chart) chart->ApplyChartSettings();
    });
}
} // namespace

QString SeriesStem(const QString &testName, qint64 number)
{
    // For example, test name "Diode" with number 7 gives "Diode_0007".
    return testName + u'_' + runtime::ZeroPad(number, 4);
}

SeriesStorage::SeriesStorage(chart::CurveChart *chart, StorageFields fields, QObject *parent)
    : QObject(parent), chart_(chart), f_(fields)
{
}

QString SeriesStorage::fileName(const QString &dataPath, const QString &stem, const QString &suffix)
{
    // No separator goes between stem and suffix, so each suffix carries its own dot or ending:
    // "xy.jpg" gives "<stem>xy.jpg".
    return dataPath + runtime::PathSep + stem + suffix;
}

void SeriesStorage::SpeichernbtnClick()
{
    if (runtime::ProgramIsEnding()) return;
    const OutputGuard onlyStore;
    // A request arriving while a store or print-out is running is ignored.
    if (!onlyStore) return;
    // 1-3: the test name, asked for when the field is empty.
    QString name = f_.Testheader->text().trimmed();
    setEditing(true);
    bool ok = true;
    // The name is asked for only when the field is empty; cancelling the question sets ok to
    // false.
    if (name.isEmpty()) ok = dialogs::AskInput(T("Dateiname für diesen Test"), name);
    // The trimmed name is checked, so surrounding spaces never make a name invalid, but "a/b" or
    // ".." end the store.
    if (ok && !validTestName(name.trimmed())) {
        dialogs::MsgError(T("Ungültiger Dateiname: ") + name.trimmed() +
                              T("<BR>Der Name darf keinen Pfad enthalten."),
                          false);
        ok = false;
    }
    // Only an accepted name is written back, trimmed; an invalid one leaves the field as it was.
    if (ok) f_.Testheader->setText(name.trimmed());
    if (f_.TopPanel) f_.TopPanel->setFocus();
    // Moving the focus out of an input field clears the flag; the questions still run.
    setEditing(true);
    // A cancelled question, an invalid name or a name that is still empty ends the store with the
    // editing flag cleared and nothing written.
    if (!ok || f_.Testheader->text().isEmpty()) {
        setEditing(false);
        return;
    }

    // 4-6: stem and title lines.
    storedId_ = elementId_ ? elementId_() : QString();
    // Without a pattern the stem is `SeriesStem`. With one, the pattern receives the name, the
    // number and the ID.
    stem_ = stemPattern_.isEmpty()
                ? SeriesStem(f_.Testheader->text(), f_.LfdNr->value())
                : production::StemFromPattern(stemPattern_, f_.Testheader->text(),
                                              f_.LfdNr->value(), storedId_);
    const settings::ProgramSettings &ps = settings::programSettings();
    QStringList lines;
    if (ps.Titeleingeben) {
        ok = dialogs::AskInput(T("Titel für diesen Test"), title_);
        lines << T("Test  : ") + title_ << T("Datei : ") + stem_;
    } else {
        lines << T("Test : ") + stem_;
    }
    if (!storedId_.isEmpty()) lines << T("Prüfling-ID : ") + storedId_;
    if (chart_) chart_->setTitleLines(lines);
    // A cancelled title question still leaves the title lines set, then ends the store before any
    // file is written.
    if (!ok) {
        setEditing(false);
        return;
    }

    // 7: the files, all from one copy of the curve.
    const QString dataPath = runtime::env().Datapath;
    // Every writer and the `StoredSeries` record use this one copy, so they all describe the same
    // curve.
    const formats::SeriesCurve curve = chart::seriesCurveFromShared();
    runtime::RemoveStaleTempFiles(dataPath);
    // These are reset for each store; `mayWrite`, `writeFile`, `failedFile` and both reports read
    // them.
    written_.clear();
    extras_.clear();
    failed_ = false;
    diskFull_ = false;
    notWritten_.clear();
    SaveSeriesXls(stem_, dataPath, curve);
    SaveSeriesCrv(stem_, dataPath, curve);
    SaveSeriesCsv(stem_, dataPath, curve);
    SaveCurveJpg(stem_, dataPath);
    // The title is shown only while the last picture is taken and hidden again afterwards.
    if (ps.SpeichernletztesBild) {
        if (chart_) chart_->setTitleVisible(true);
        SaveLastPictureJpg(stem_, dataPath);
        if (chart_) chart_->setTitleVisible(false);
    }
    for (const ExtraFile &x : extraFiles_) {
        // Extras are skipped when the program is ending or their wanted check says no; an empty
        // check means the file is always wanted.
        if (runtime::ProgramIsEnding() || (x.wanted && !x.wanted(curve))) continue;
        const QString file = fileName(dataPath, stem_, x.suffix);
        // Extras get the same folder creation, overwrite question and disk-full bookkeeping as the
        // five main files.
        if (!mayWrite(dataPath, file)) continue;
        const FileResult r = x.write(stem_, dataPath, curve);
        // A failed extra goes through `failedFile`, so a no-room error joins the single message. A
        // success counts only if the file exists, so a writer that reports success without
        // creating a file adds nothing.
        if (!r.ok)
            failedFile(file, r.error, r.reason);
        else if (QFileInfo::exists(file)) {
            extras_ << x.suffix;
            emit fileWritten(file);
        }
    }
    // On a full disk the number is not advanced, the INI is not written and `seriesStored` is not
    // emitted.
    if (diskFull_) {
        // The operator makes room and stores the same series again, under the same number.
        setEditing(false);
        reportDiskFull(dataPath);
        return;
    }
    StoredSeries stored;
    stored.testName = f_.Testheader->text();
    stored.stem = stem_;
    stored.dataPath = dataPath;
    stored.number = f_.LfdNr->value();
    stored.when = QDateTime::currentDateTime();
    // Main-file endings come first, then the extras, each appended to the stem, for example
    // "Diode_0007" + ".xls".
    for (const QString &ending : std::as_const(written_) + extras_)
        stored.files << stem_ + ending;
    stored.curve = curve;

    // 8-9: next number, last test in the INI.
    if (ps.DateiAutomatik) f_.LfdNr->setValue(f_.LfdNr->value() + 1);
    writeLastTest();
    setEditing(false);
    reportStored(dataPath);
    // The signal follows the status notice and only when at least one file was written.
    if (!stored.files.isEmpty()) emit seriesStored(stored);
}

void SeriesStorage::reportStored(const QString &dataPath)
{
    // A failed file's message stays in the message window; this notice would replace it.
    if (failed_ || runtime::ProgramIsEnding()) return;
    const QString where = T(" im Ordner ") + QDir::toNativeSeparators(dataPath);
    // This notice appears when every format was turned off or every overwrite question was
    // declined.
    if (written_.isEmpty()) {
        dialogs::MsgInfo(T("Keine Datei gespeichert: ") + stem_ + where);
        return;
    }
    dialogs::MsgInfo(T("Messreihe gespeichert: ") + stem_ + QStringLiteral(" (") +
                     written_.join(u' ') + u')' + where);
}

void SeriesStorage::reportDiskFull(const QString &dataPath)
{
    // The message names the missing endings and, if there are any, the endings already written.
    const QString text = T("Kein Platz auf dem Datenträger: Messreihe ") + stem_ +
                         T(" nicht gespeichert") + QStringLiteral(" (") + T("fehlt: ") +
                         notWritten_.join(u' ') +
                         (written_.isEmpty() && extras_.isEmpty()
                              ? QString()
                              : T("; geschrieben: ") + (written_ + extras_).join(u' ')) +
                         u')' + T(" im Ordner ") + QDir::toNativeSeparators(dataPath) +
                         T("<BR>Platz schaffen und erneut speichern.");
    dialogs::MsgError(text, false);
}

QString SeriesStorage::ending(const QString &file) const
{
    // Takes the text after the last occurrence of the stem, or the bare file name when the stem is
    // empty or absent: ".../Diode_0007xy.jpg" gives "xy.jpg".
    const qsizetype at = stem_.isEmpty() ? -1 : file.lastIndexOf(stem_);
    return at < 0 ? QFileInfo(file).fileName() : file.mid(at + stem_.size());
}

void SeriesStorage::writeLastTest()
{
    const QString P = QStringLiteral("Programm");
    // The saved path is the trimmed Testpfad field plus the test name.
    runtime::ParamWriteString(P, QStringLiteral("LetzterVersuchsPfad"),
                              f_.Testpfad->text().trimmed() + runtime::PathSep +
                                  f_.Testheader->text());
    runtime::ParamWriteInteger(P, QStringLiteral("LetzteVersuchsNr"), f_.LfdNr->value());
}

bool SeriesStorage::ConfirmOverwrite(const QString &file)
{
    // The question is skipped when asking is off or the file is absent. The editing flag it sets
    // is cleared by the caller at the end of the store.
    if (!askBeforeOverwrite_ || !QFileInfo::exists(file)) return true;
    setEditing(true);
    return dialogs::AskWarning(T("Die Datei ") + file +
                               T("<BR>existiert bereits. Überschreiben ?"));
}

bool SeriesStorage::mayWrite(const QString &dataPath, const QString &file)
{
    if (runtime::ProgramIsEnding()) return false;
    // After a no-room error, each later file is recorded as not written without being tried.
    if (diskFull_) {
        notWritten_ << ending(file);
        return false;
    }
    // A folder that cannot be created shows its own message, but it sets neither `failed_` nor
    // `notWritten_`.
    if (!QDir().mkpath(dataPath)) {
        dialogs::MsgError(T("Pfad ") + dataPath + T(" konnte nicht erstellt werden"), false);
        return false;
    }
    return ConfirmOverwrite(file);
}

bool SeriesStorage::writeFile(const QString &file, const QByteArray &bytes)
{
    int error = 0;
    // Empty content counts as a failure with error 0, so it is reported at once as a general
    // failure.
    if (!bytes.isEmpty() && runtime::WriteFileAtomically(file, bytes, &error)) {
        // The ending is recorded only when the path contains the stem.
        if (!stem_.isEmpty() && file.contains(stem_))
            written_ << file.mid(file.lastIndexOf(stem_) + stem_.size());
        emit fileWritten(file);
        return true;
    }
    failedFile(file, error);
    return false;
}

void SeriesStorage::failedFile(const QString &file, int error, const QString &reason)
{
    failed_ = true;
    // A no-room error shows no message now; the file is only recorded for `reportDiskFull`.
    if (runtime::IsNoSpaceError(error)) {
        diskFull_ = true;
        notWritten_ << ending(file);
        return;
    }
    dialogs::MsgError(T("Die Datei ") + file + T("<BR>konnte nicht gespeichert werden.") +
                          (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')'),
                      false);
}

void SeriesStorage::SaveSeriesXls(const QString &stem, const QString &dataPath,
                                  const formats::SeriesCurve &c)
{
    // The setting is checked before `mayWrite`, so a disabled format neither creates the folder
    // nor asks about overwriting.
    if (!settings::programSettings().SpeichernalsXLS) return;
    const QString file = fileName(dataPath, stem, QStringLiteral(".xls"));
    if (!mayWrite(dataPath, file)) return;
    dialogs::ShowBusy(T("Speichere Kennlinie als XLS"), CopyFileAnimation);
    // The busy window is hidden on every return, including after `writeFile`.
    const auto hide = qScopeGuard([] { dialogs::HideBusy(); });
    formats::XlsSheet sheet;
    const QStringList columns{QStringLiteral("U (") + c.unitU + u')',
                              QStringLiteral("I (") + c.unitI + u')'};
    // With an element the head names it first: titles are text cells, so an ID of digits
    // ("0815") stays exactly as it is.
    if (storedId_.isEmpty())
        sheet.titles = columns;
    else
        sheet.titles = {QStringLiteral("Prüfling"), storedId_};
    const int decimals = runtime::env().Default_NKStellen;
    sheet.decimals = decimals;
    sheet.generator = QStringLiteral("VRT900 XLS-Export");
    const QChar sep = runtime::DecimalSeparator();
    // The extra reserved row is for that column-head row.
    sheet.rows.reserve(c.points() + 1);
    if (!storedId_.isEmpty()) sheet.rows << columns;
    for (int i = 0; i < c.points(); ++i)
        sheet.rows << QStringList{runtime::FloatToStrDecSep(c.U[size_t(i)], decimals, sep),
                                  runtime::FloatToStrDecSep(c.I[size_t(i)], decimals, sep)};
    writeFile(file, formats::BuildXlsFile(sheet));
}

void SeriesStorage::SaveSeriesCrv(const QString &stem, const QString &dataPath,
                                  const formats::SeriesCurve &c)
{
    if (!settings::programSettings().SpeichernalsCRV) return;
    const QString file = fileName(dataPath, stem, QStringLiteral(".crv"));
    if (!mayWrite(dataPath, file)) return;
    dialogs::ShowBusy(T("Speichere Kennlinie als CRV"), CopyFileAnimation);
    const auto hide = qScopeGuard([] { dialogs::HideBusy(); });
    formats::CrvContent content;
    // `title_` holds the last answer to the title question and is kept from one store to the next.
    content.title = title_;
    content.date = crvDate(QDate::currentDate());
    content.decimalSeparator = runtime::DecimalSeparator();
    writeFile(file, formats::BuildCrv(c, content));
}

void SeriesStorage::SaveSeriesCsv(const QString &stem, const QString &dataPath,
                                  const formats::SeriesCurve &c)
{
    if (!settings::programSettings().SpeichernalsCSV) return;
    // The CSV extension comes from the environment without its dot, so the dot is prepended here.
    const QString file = fileName(dataPath, stem, u'.' + runtime::env().CsvExtension);
    if (!mayWrite(dataPath, file)) return;
    dialogs::ShowBusy(T("Speichere Kennlinie als CSV"), CopyFileAnimation);
    const auto hide = qScopeGuard([] { dialogs::HideBusy(); });
    const QChar list = runtime::ListSeparator();
    QByteArray head;
    if (!storedId_.isEmpty()) {
        // Quoted when it holds the separator or a quote, so a reader takes it whole.
        QString id = storedId_;
        // With ";" as the list separator, "A;B" becomes "\"A;B\"", and x"y becomes "\"x\"\"y\"".
        if (id.contains(list) || id.contains(u'"'))
            id = u'"' + id.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        // The head is encoded in CP1252 before it is joined to the bytes of the CSV body.
        head = runtime::toCp1252(QStringLiteral("Prüfling") + list + id + QStringLiteral("\r\n"));
    }
    writeFile(file, head + formats::BuildCsv(c, runtime::DecimalSeparator(), list));
}

void SeriesStorage::SaveCurveJpg(const QString &stem, const QString &dataPath)
{
    const settings::ProgramSettings &ps = settings::programSettings();
    // The curve picture needs a chart, the JPG setting and the characteristic display turned on.
    if (!chart_ || !ps.SpeichernalsJpg || !ps.KennlinieAnzeigen.load()) return;
    const QString file = fileName(dataPath, stem, QStringLiteral(".jpg"));
    if (!mayWrite(dataPath, file)) return;
    core::LiveDisplay.store(false, std::memory_order_release);
    dialogs::ShowBusy(T("Speichere Kennlinie als JPG"), CopyFileAnimation);
    const auto restore = restoreAfterPicture(chart_);
    // For the picture, XY is hidden and Kennlinie shown with the title; the guard reapplies the
    // chart settings after `writeFile`.
    chart_->setSeriesVisible(core::ChartSeries::XY, false);
    chart_->setTitleVisible(true);
    chart_->usePictureColours();
    chart_->ShowKennlinie();
    chart_->setSeriesVisible(core::ChartSeries::Kennlinie, true);
    writeFile(file, chart::ChartJpeg(*chart_));
}

void SeriesStorage::SaveLastPictureJpg(const QString &stem, const QString &dataPath)
{
    if (!chart_) return;
    const QString file = fileName(dataPath, stem, QStringLiteral("xy.jpg"));
    if (!mayWrite(dataPath, file)) return;
    core::LiveDisplay.store(false, std::memory_order_release);
    dialogs::ShowBusy(T("Speichere letztes Bild als JPG"), CopyFileAnimation);
    const auto restore = restoreAfterPicture(chart_);
    // Unlike the curve picture, no series are hidden, so the display is captured as it stands, in
    // picture colours.
    chart_->setTitleVisible(true);
    chart_->usePictureColours();
    writeFile(file, chart::ChartJpeg(*chart_));
}

void SeriesStorage::TestpfadAfterDialog(const QString &folder)
{
    // The folder must already exist; this method does not create it, despite what the message
    // says.
    if (!QFileInfo(folder).isDir()) {
        dialogs::MsgError(T("Pfad ") + folder + T(" konnte nicht erstellt werden"), false);
        return;
    }
    // The normalized path goes into both the environment and the INI's PATH section, then the last
    // test is recorded under it.
    runtime::env().Datapath = runtime::NormalizeBackslashes(folder);
    runtime::ParamWriteString(QStringLiteral("PATH"), QStringLiteral("DataPath"),
                              runtime::env().Datapath);
    writeLastTest();
}

void SeriesStorage::chooseDataFolder()
{
    if (runtime::ProgramIsEnding()) return;
    // The dialog starts at the trimmed Testpfad field; cancelling it returns an empty string.
    const QString folder = QFileDialog::getExistingDirectory(
        f_.Testpfad->window(), T("Auswahl Pfad für Datenablage"), f_.Testpfad->text().trimmed());
    if (folder.isEmpty()) return;
    // The field shows the folder as the dialog returned it, while the environment gets the
    // normalized form.
    f_.Testpfad->setText(folder);
    TestpfadAfterDialog(folder);
}

} // namespace series
