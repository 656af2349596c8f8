/*
 * Builds a Qt widget for the handler I/O. Its checkboxes and START button only send "io" control
 * commands through the send callback, and showStatus redraws everything from the "io" object of a
 * status answer. Checkbox states are overwritten on each refresh, so the widget shows what the
 * simulator reports, not what was last clicked.
 */
#include "handlerpanel.h"

#include "paneltexts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace sim
{

namespace
{

// One lamp per name, in this order; the names are also the keys looked up in the status "outputs"
// object.
const char *const kOutputs[] = {"BEREIT",  "BUSY",    "TESTENDE", "IO",      "NIO",
                                "KLASSE1", "KLASSE2", "KLASSE3",  "KLASSE4", "HVEIN"};

} // namespace

HandlerPanel::HandlerPanel(std::function<void(const QString &)> send, QWidget *parent)
    : QWidget(parent), m_send(std::move(send))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(panelText("Handler"))), 0, 0);
    m_interlock = new QCheckBox(panelText("Verriegelung geschlossen"), this);
    m_interlock->setObjectName(QStringLiteral("io-interlock"));
    m_interlock->setFocusPolicy(Qt::NoFocus);
    // clicked fires only on user clicks, not on setChecked, so refreshing from status sends no
    // command.
    connect(m_interlock, &QCheckBox::clicked, this, [this](bool closed) {
        m_send(closed ? QStringLiteral("io interlock close") : QStringLiteral("io interlock open"));
    });
    grid->addWidget(m_interlock, 0, 1, 1, 2);
    m_start = new QCheckBox(panelText("START halten"), this);
    m_start->setObjectName(QStringLiteral("io-start-hold"));
    m_start->setFocusPolicy(Qt::NoFocus);
    connect(m_start, &QCheckBox::clicked, this, [this](bool on) {
        m_send(on ? QStringLiteral("io start on") : QStringLiteral("io start off"));
    });
    grid->addWidget(m_start, 0, 3);
    auto *pulse = new QPushButton(QStringLiteral("START"), this);
    pulse->setObjectName(QStringLiteral("io-start"));
    pulse->setFocusPolicy(Qt::NoFocus);
    pulse->setToolTip(panelText("Ein START-Impuls von 100 ms"));
    connect(pulse, &QPushButton::clicked, this, [this] { m_send(QStringLiteral("io start")); });
    grid->addWidget(pulse, 0, 4);
    m_link = new QLabel(this);
    grid->addWidget(m_link, 0, 5);
    auto *lamps = new QHBoxLayout;
    for (const char *name : kOutputs) {
        auto *lamp = new QLabel(QString::fromLatin1(name), this);
        lamp->setObjectName(QStringLiteral("io-") + QString::fromLatin1(name));
        lamp->setMargin(2);
        m_lamps[QString::fromLatin1(name)] = lamp;
        lamps->addWidget(lamp);
    }
    grid->addLayout(lamps, 1, 0, 1, 6);
}

void HandlerPanel::showStatus(const QJsonObject &io)
{
    // An empty object leaves every widget unchanged.
    if (io.isEmpty()) return;
    m_interlock->setChecked(io.value(QStringLiteral("interlock_closed")).toInt() != 0);
    m_start->setChecked(io.value(QStringLiteral("start")).toInt() != 0);
    m_link->setText(
        io.value(QStringLiteral("link")).toBool()
            ? QStringLiteral("127.0.0.1:%1").arg(io.value(QStringLiteral("port")).toInt())
            : panelText("Verbindung getrennt"));
    const QJsonObject outputs = io.value(QStringLiteral("outputs")).toObject();
    for (auto &[name, lamp] : m_lamps) {
        // A lamp whose name is missing from outputs, or has the value 0, is drawn grey.
        const bool lit = outputs.value(name).toInt() != 0;
        lamp->setStyleSheet(lit ? QStringLiteral("background: #30c030; color: black")
                                : QStringLiteral("background: #505050; color: #c0c0c0"));
    }
}

} // namespace sim
