// The top panel's read-outs (maxima, compensation) get a new text with every record: the text
// shown is exactly the one set, the read-out is never narrower than its text needs, and a text
// that fits is shown without laying it out (sizeHint), which at every record cost more than the
// rest of the read-out's update.
#include "chart/readoutlabel.h"

#include <QLabel>
#include <QTest>
#include <algorithm>

namespace
{

// Counts how often the read-out is laid out to learn its size.
class CountingLabel : public QLabel
{
public:
    QSize sizeHint() const override
    {
        ++sizeHints;
        return QLabel::sizeHint();
    }
    mutable int sizeHints = 0;
};

// The read-out as the main window makes it; a font of fixed pixel size so that the texts below
// fit or not whatever the machine's default font.
void setUp(QLabel &label)
{
    QFont f = label.font();
    f.setPixelSize(12);
    label.setFont(f);
    label.setMinimumWidth(70);
}

} // namespace

class TstReadoutLabel : public QObject
{
    Q_OBJECT

private slots:
    void textsAndWidths_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("sizeHints");
        // The first text fixes the read-out's width (one size hint); texts that fit after it
        // need none.
        QTest::newRow("voltage maxima within the read-out")
            << QStringList{u"0 V"_qs,     u"1,250 V"_qs, u"12,75 V"_qs,
                           u"8,881 V"_qs, u"1,111 V"_qs, u"7,777 V"_qs}
            << 1;
        QTest::newRow("current maxima in µA within the read-out")
            << QStringList{u"0,00 µA"_qs, u"0,05 µA"_qs, u"1,25 µA"_qs, u"0,88 µA"_qs} << 1;
        QTest::newRow("an unchanged text costs nothing")
            << QStringList{u"5,5 mA"_qs, u"5,5 mA"_qs, u"5,5 mA"_qs} << 1;
        // The long text does not fit: laid out, the read-out widened to it; the short ones
        // after it fit the wider read-out.
        QTest::newRow("a longer text widens the read-out once")
            << QStringList{u"1 V"_qs, u"123456789,123 V"_qs, u"1 V"_qs, u"2 V"_qs} << 2;
        QTest::newRow("a text that may be rich text is laid out as the label does")
            << QStringList{u"<b>1</b>"_qs, u"<b>2</b>"_qs} << 2;
    }

    void textsAndWidths()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, sizeHints);
        QWidget panel;
        auto *label = new CountingLabel;
        label->setParent(&panel);
        setUp(*label);
        // What the read-out's width must be: the widest size hint of its texts so far.
        QLabel reference;
        setUp(reference);
        int widest = 0;
        for (const QString &t : texts) {
            chart::setReadout(label, t);
            QCOMPARE(label->text(), t);
            QCOMPARE(label->minimumWidth(), label->maximumWidth());
            QCOMPARE(label->minimumHeight(), label->maximumHeight());
            reference.setText(t);
            widest = std::max(widest, reference.sizeHint().width());
            QCOMPARE(label->width(), widest);
        }
        QCOMPARE(label->sizeHints, sizeHints);
    }
};

QTEST_MAIN(TstReadoutLabel)
#include "tst_readoutlabel.moc"
