/*
 * Builds a click-only panel window whose buttons send lines to the simulator over its control
 * connection and whose labels show the unit's state, polled every 200 ms. The knob and key buttons
 * call sendPanel, which prefixes "panel " and reports the result in the status line. poll asks for
 * "status", parses the JSON and passes it to showStatus. While an element is being chosen, poll
 * also passes it to elementWatch, a small state machine (Deciding, Stepping, Undoing) that clicks
 * knob C once per poll until the reported element matches. For tests, environment variables can
 * name files for a button map, written after the first show, and a screenshot, taken at the first
 * status.
 */
#include "panelwindow.h"

#include "handlerpanel.h"

#include "model.h"
#include "paneltexts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace sim
{

namespace
{

// elementWatch runs only on polls, so each element click takes at least one interval before its
// result is checked.
constexpr int kPollMs = 200;
constexpr int kStepTimeoutMs = 1500; // the program answers a knob click within milliseconds
// The counter is pre-incremented and compared with greater-than, so the fourth click that moves
// the rate makes elementWatch give up.
constexpr int kMaxElementRetries = 3;

// Indexed by the status's element value. Only "Aus" contains letters and is translated; the others
// are shown as they are.
const char *const kElementNames[kElementCount] = {"Aus", "1 +", "1 -", "2 +", "2 -", "~"};

QString elementName(int e)
{
    return panelText(kElementNames[e]);
}

QString rangeText(double value, const char *unit, const char *milli, const char *micro)
{
    // Picks the prefix by size: 2000 V gives "2 kV", 0.001 A gives "1 mA", and anything below 1e-3
    // is shown in micro units.
    if (value >= 1000) return QStringLiteral("%1 k%2").arg(value / 1000).arg(QLatin1String(unit));
    if (value >= 1) return QStringLiteral("%1 %2").arg(value).arg(QLatin1String(unit));
    if (value >= 1e-3)
        return QStringLiteral("%1 %2").arg(value * 1e3).arg(QString::fromUtf8(milli));
    return QStringLiteral("%1 %2").arg(value * 1e6).arg(QString::fromUtf8(micro));
}

QString rateText(int rate)
{
    // Rates from kRateSingle upward show "Single"; below that, rate N reads "1 of N+1", so rate 0
    // gives "1 of 1".
    return rate >= kRateSingle ? QStringLiteral("Single") : panelText("1 aus %1").arg(rate + 1);
}

// The status escapes every byte from 0x80 on as \u00XX (the byte itself): back to UTF-8.
QString utf8Member(const QJsonObject &o, const char *key)
{
    // toLatin1 turns each code point below 256 back into its byte, and fromUtf8 then joins a
    // multi-byte sequence into one character.
    return QString::fromUtf8(o.value(QLatin1String(key)).toString().toLatin1());
}

} // namespace

PanelWindow::PanelWindow(const std::string &controlPath, QString mapPath)
    : m_control(controlPath), m_mapPath(std::move(mapPath))
{
    setWindowTitle(panelText("Bedienpanel (Simulator)"));
    // A small panel beside the program's big main window: kept above it, or the first click on
    // the program would hide it. It takes clicks only, never the keyboard: the program keeps its
    // keys (S, space, B …) while the panel is used, as with the real panel beside the PC (and a
    // click needs no activation first, which some window managers swallow).
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    auto *top = new QVBoxLayout(this);

    struct KnobText {
        char name;
        const char *moves;
    };
    // Each row holds a label, then minus, push and plus buttons that send "<knob>-1", "<knob>" and
    // "<knob>+1"; object names such as knobA-minus are what writeMap records.
    static const KnobText knobs[] = {{'A', "Strom: Bereich | Limit"},
                                     {'B', "Spannung: Bereich | Limit"},
                                     {'C', "Messrate | Element"},
                                     {'D', "Sollwert | Startwert | Schritte"}};
    auto *grid = new QGridLayout;
    int row = 0;
    for (const KnobText &k : knobs) {
        const QString n(QLatin1Char(k.name));
        auto *label =
            new QLabel(QStringLiteral("<b>%1</b>  %2").arg(n, panelText(k.moves).toHtmlEscaped()));
        grid->addWidget(label, row, 0);
        // The button shows the U+2212 minus sign, while the line sent stays the ASCII "-1".
        QPushButton *minus =
            addButton(QStringLiteral("knob%1-minus").arg(n), QString::fromUtf8("\u2212"),
                      panelText("Knopf %1 eine Raste zurück (%1-1)").arg(n));
        QPushButton *push = addButton(QStringLiteral("knob%1-push").arg(n), panelText("drücken"),
                                      panelText("Knopf %1 drücken: anderer Wert (%1)").arg(n));
        QPushButton *plus = addButton(QStringLiteral("knob%1-plus").arg(n), QStringLiteral("+"),
                                      panelText("Knopf %1 eine Raste vor (%1+1)").arg(n));
        connect(minus, &QPushButton::clicked, this,
                [this, n] { sendPanel(n + QStringLiteral("-1")); });
        connect(push, &QPushButton::clicked, this, [this, n] { sendPanel(n); });
        connect(plus, &QPushButton::clicked, this,
                [this, n] { sendPanel(n + QStringLiteral("+1")); });
        grid->addWidget(minus, row, 1);
        grid->addWidget(push, row, 2);
        grid->addWidget(plus, row, 3);
        ++row;
    }
    top->addLayout(grid);

    auto *keys = new QHBoxLayout;
    QPushButton *keyS = addButton(QStringLiteral("keyS"), panelText("S  Start / Stopp"),
                                  panelText("Taste S: Messreihe starten oder stoppen"));
    QPushButton *keyF = addButton(QStringLiteral("keyF"), QStringLiteral("F"),
                                  panelText("Taste F: die F-Tasten-Belegung des Programms"));
    connect(keyS, &QPushButton::clicked, this, [this] { sendPanel(QStringLiteral("S")); });
    connect(keyF, &QPushButton::clicked, this, [this] { sendPanel(QStringLiteral("F")); });
    // A stretch of 2:1 makes the S button twice as wide as F.
    keys->addWidget(keyS, 2);
    keys->addWidget(keyF, 1);
    top->addLayout(keys);

    auto *elements = new QHBoxLayout;
    elements->addWidget(new QLabel(panelText("Element")));
    // Element buttons are checkable only to show the present element: showStatus sets every check
    // state from each status, so the toggle a click causes is overwritten at the next poll.
    for (int e = 0; e < kElementCount; ++e) {
        QPushButton *b =
            addButton(QStringLiteral("element%1").arg(e), elementName(e),
                      panelText("Knopf C Raste für Raste bis Element \"%1\"").arg(elementName(e)));
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, e] { chooseElement(e); });
        m_elements[size_t(e)] = b;
        elements->addWidget(b);
    }
    top->addLayout(elements);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    top->addWidget(line);
    m_unit = new QLabel(panelText("Prüfgerät: –"));
    m_unit->setObjectName(QStringLiteral("unit"));
    m_unit->setTextFormat(Qt::PlainText);
    top->addWidget(m_unit);
    m_demo = addButton(QStringLiteral("demo"), panelText("Vorführung abspielen"),
                       panelText("Der Skript-Bediener stellt 2 kV, 1 mA, Element \"1 +\" ein "
                                 "und startet eine Autostart-Messreihe"));
    connect(m_demo, &QPushButton::clicked, this, [this] { startDemo(); });
    top->addWidget(m_demo);
    m_statusLine = new QLabel(panelText("Bereit."));
    m_statusLine->setObjectName(QStringLiteral("status"));
    m_statusLine->setTextFormat(Qt::PlainText); // a notice is shown as sent, never as markup
    m_statusLine->setWordWrap(true);
    // Selectable so that a notice or an error can be copied.
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLine->setMinimumWidth(360);
    top->addWidget(m_statusLine);
    // Lines from the handler panel go to the control connection without the "panel " prefix; only
    // a failed ask is reported.
    m_handler = new HandlerPanel(
        [this](const QString &c) {
            std::string answer, error;
            if (!m_control.ask(c.toStdString(), answer, error))
                m_statusLine->setText(
                    panelText("Simulator: %1").arg(QString::fromStdString(error)));
        },
        this);
    top->addWidget(m_handler);

    // Polling starts in the constructor, before the window is shown.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_poll->start();
}

QPushButton *PanelWindow::addButton(const QString &name, const QString &text, const QString &tip)
{
    // Parented to the window, which owns it. The same name serves as object name, which writeMap
    // writes out, and as accessible name.
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAccessibleName(name);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus); // a click is a click; no key of this window sends lines
    return b;
}

void PanelWindow::sendPanel(const QString &line)
{
    std::string answer, error;
    // The simulator's "ok" counts as sent; any other answer is shown as it is, and a failed ask
    // shows the error.
    const QByteArray command = "panel " + line.toLatin1();
    if (!m_control.ask(command.toStdString(), answer, error))
        m_statusLine->setText(
            panelText("Nicht gesendet: %1 (%2)").arg(line, QString::fromStdString(error)));
    else if (answer != "ok")
        m_statusLine->setText(panelText("Simulator: %1").arg(QString::fromStdString(answer)));
    else
        m_statusLine->setText(panelText("Gesendet: %1").arg(line));
}

void PanelWindow::startDemo()
{
    // Starting the demo cancels any element choice in progress, so elementWatch no longer clicks
    // knob C alongside the scripted operator.
    m_elementTarget = -1;
    m_elementPhase = ElementPhase::Idle;
    std::string answer, error;
    // Shows the error when the ask failed, and otherwise the answer that was not "ok".
    if (!m_control.ask("operator demo", answer, error) || answer != "ok")
        m_statusLine->setText(panelText("Vorführung nicht gestartet: %1")
                                  .arg(QString::fromStdString(error.empty() ? answer : error)));
    else
        m_statusLine->setText(panelText("Vorführung läuft …"));
}

void PanelWindow::poll()
{
    std::string answer, error;
    if (!m_control.ask("status", answer, error, 2000)) {
        m_unit->setText(
            panelText("Simulator antwortet nicht: %1").arg(QString::fromStdString(error)));
        return;
    }
    const QJsonObject status = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    // An answer that is not a JSON object, or is an empty one, is skipped without a message.
    if (status.isEmpty()) return;
    showStatus(status);
    if (m_elementTarget >= 0) elementWatch(status);
}

void PanelWindow::showStatus(const QJsonObject &s)
{
    m_handler->showStatus(s.value(QLatin1String("io")).toObject());
    const int vr = s.value(QLatin1String("voltage_range")).toInt();
    const int cr = s.value(QLatin1String("current_range")).toInt();
    const int element = s.value(QLatin1String("element")).toInt();
    const bool measuring = s.value(QLatin1String("measuring")).toBool();
    QString text =
        panelText("Prüfgerät: %1 · %2 · %3 · Element \"%4\" · Sollwert %5 %")
            .arg(rangeText(kVoltageRangesV[size_t(qBound(0, vr, 5))], "V", "mV", "µV"),
                 rangeText(kCurrentRangesA[size_t(qBound(0, cr, 12))], "A", "mA", "µA"),
                 rateText(s.value(QLatin1String("rate")).toInt()),
                 elementName(qBound(0, element, kElementCount - 1)),
                 QString::number(s.value(QLatin1String("setpoint")).toInt() / 10.0, 'f', 1));
    text += measuring ? panelText(" · misst, %1 V")
                            .arg(qRound(s.value(QLatin1String("peak_volts")).toDouble()))
                      : panelText(" · steht");
    m_unit->setText(text);
    if (!m_shotTaken && !qEnvironmentVariableIsEmpty("VRT900_SIM_PANEL_SHOT")) {
        // A picture of the window as it first shows the unit's state (for a test to look at).
        m_shotTaken = true;
        QTimer::singleShot(0, this, [this] { writeShot(); });
    }
    for (int e = 0; e < kElementCount; ++e)
        m_elements[size_t(e)]->setChecked(e == element);

    const QString demo = s.value(QLatin1String("demo")).toString();
    // Only a change of the demo string writes the status line, so a send result or a notice is not
    // overwritten on every poll; the demo button stays disabled while the demo runs.
    if (demo != m_demoState) {
        m_demoState = demo;
        m_demo->setEnabled(!demo.startsWith(QLatin1String("running")));
        if (demo.startsWith(QLatin1String("running: ")))
            m_statusLine->setText(panelText("Vorführung: %1").arg(demo.mid(9)));
        else if (demo == QLatin1String("done"))
            m_statusLine->setText(
                panelText("Vorführung beendet: das Programm hat die Messreihe gestoppt."));
        else if (demo.startsWith(QLatin1String("failed: ")))
            m_statusLine->setText(panelText("Vorführung abgebrochen: %1").arg(demo.mid(8)));
    }

    const qint64 seq = qint64(s.value(QLatin1String("notice_seq")).toDouble());
    // A changed notice_seq with an empty notice only updates the stored value.
    if (seq != m_noticeSeq) {
        m_noticeSeq = seq;
        const QString notice = utf8Member(s, "notice");
        if (!notice.isEmpty()) {
            m_statusLine->setText(notice);
            // The box deletes itself on close, and each new notice opens its own box, so several
            // can be open at once.
            auto *box = new QMessageBox(QMessageBox::Information, windowTitle(), notice,
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setTextFormat(Qt::PlainText);
            box->setTextInteractionFlags(Qt::TextSelectableByMouse);
            box->setWindowModality(Qt::NonModal); // the panel stays usable and closable
            box->show();
        }
    }
}

void PanelWindow::chooseElement(int target)
{
    m_elementTarget = target;
    m_elementRetries = 0;
    // In Deciding, the next elementWatch skips the step checks and clicks from the reported
    // element.
    m_elementPhase = ElementPhase::Deciding;
    m_statusLine->setText(
        panelText("Element \"%1\" wird mit Knopf C eingestellt …").arg(elementName(target)));
    poll(); // the unit's present element decides the first click
}

// Knob C is turned one click at a time, as a person would, each click waiting for the unit to
// report the new element; a click that moved the rate instead is turned back and the knob
// pushed over to the element.
void PanelWindow::elementWatch(const QJsonObject &s)
{
    const int element = s.value(QLatin1String("element")).toInt();
    const int rate = s.value(QLatin1String("rate")).toInt();
    const QString name = elementName(m_elementTarget);
    auto giveUp = [&](const QString &why) {
        m_statusLine->setText(panelText("Element \"%1\" nicht erreicht: %2").arg(name, why));
        m_elementTarget = -1;
        m_elementPhase = ElementPhase::Idle;
    };
    // m_stepClock times the last click, and late matters only to the Stepping and Undoing checks.
    const bool late = m_stepClock.elapsed() >= kStepTimeoutMs;
    if (m_elementPhase == ElementPhase::Stepping) {
        // The element is unchanged but the rate moved, so the click went to the rate. It is turned
        // back with the opposite click, the knob is pushed over, and Undoing then waits for the
        // old rate.
        if (element == m_stepFromElement && rate != m_stepFromRate) {
            if (++m_elementRetries > kMaxElementRetries) {
                giveUp(panelText("Knopf C stellt die Messrate."));
                return;
            }
            sendPanel(m_stepDirection > 0 ? QStringLiteral("C-1") : QStringLiteral("C+1"));
            sendPanel(QStringLiteral("C"));
            m_elementPhase = ElementPhase::Undoing;
            m_stepClock.start();
            return;
        }
        // Nothing has moved yet, so later polls keep waiting until 1500 ms after the click before
        // giving up.
        if (element == m_stepFromElement) {
            if (late)
                giveUp(panelText("Knopf C hat weder das Element noch die Messrate verstellt."));
            return;
        }
    } else if (m_elementPhase == ElementPhase::Undoing && rate != m_stepFromRate) {
        if (late) giveUp(panelText("die Messrate kam nicht zurück."));
        return;
    }
    if (element == m_elementTarget) {
        m_statusLine->setText(panelText("Element \"%1\" eingestellt.").arg(name));
        m_elementTarget = -1;
        m_elementPhase = ElementPhase::Idle;
        return;
    }
    m_stepFromElement = element;
    m_stepFromRate = rate;
    // With element 1 and target 4, direction +1 sends "C+1", and the next poll expects element 2
    // or a rate change.
    m_stepDirection = m_elementTarget > element ? 1 : -1;
    m_elementPhase = ElementPhase::Stepping;
    m_stepClock.start();
    sendPanel(m_stepDirection > 0 ? QStringLiteral("C+1") : QStringLiteral("C-1"));
}

void PanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Deferred to the event loop so that the layout is final before button positions are recorded;
    // writeMap sets m_mapWritten, which limits this to the first show.
    if (!m_mapPath.isEmpty() && !m_mapWritten) QTimer::singleShot(0, this, [this] { writeMap(); });
}

void PanelWindow::writeShot()
{
    // Beside the picture its texts, one a line: the title, then every label, button and tip.
    const QString path = qEnvironmentVariable("VRT900_SIM_PANEL_SHOT");
    // The texts go one per line: the title, every label's text, then each button's text and
    // tooltip.
    QStringList texts{windowTitle()};
    for (const QLabel *l : findChildren<QLabel *>())
        texts << l->text();
    for (const QPushButton *b : findChildren<QPushButton *>())
        texts << b->text() << b->toolTip();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never sees half a file.
    QSaveFile t(path + QStringLiteral(".txt"));
    if (t.open(QIODevice::WriteOnly)) {
        t.write(texts.join(u'\n').toUtf8() + '\n');
        t.commit();
    }
    QSaveFile f(path);
    // The PNG is committed only when grab() saved successfully.
    if (f.open(QIODevice::WriteOnly) && grab().save(&f, "PNG")) f.commit();
}

void PanelWindow::writeMap()
{
    m_mapWritten = true;
    QSaveFile f(m_mapPath);
    if (!f.open(QIODevice::WriteOnly)) return;
    for (const QPushButton *b : findChildren<QPushButton *>()) {
        // Positions are relative to the window, not the screen; each line holds object name, x, y,
        // width and height.
        const QPoint p = b->mapTo(this, QPoint(0, 0));
        f.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(b->objectName())
                    .arg(p.x())
                    .arg(p.y())
                    .arg(b->width())
                    .arg(b->height())
                    .toUtf8());
    }
    f.commit();
}

} // namespace sim
