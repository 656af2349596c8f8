#pragma once
// Number and boolean formats shared by the string helpers. Set during start-up (and the
// separators also by the settings dialog); read from any thread.
#include <QChar>
#include <QString>

namespace runtime {

QChar DecimalSeparator();
void SetDecimalSeparator(QChar c);
QChar ListSeparator();
void SetListSeparator(QChar c);

// Words written for booleans. Localized_Boolean picks Falsch_String/Wahr_String
// ("nein"/"ja"), otherwise False_String/True_String ("false"/"true"). Written only during
// start-up, before any other thread exists.
struct BoolWords {
    QString falseString = QStringLiteral("false");
    QString trueString = QStringLiteral("true");
    QString falschString = QStringLiteral("nein");
    QString wahrString = QStringLiteral("ja");
    bool localizedBoolean = false;
};
BoolWords &boolWords();

} // namespace runtime
