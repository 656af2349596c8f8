#pragma once
// Who is tested: the "Prüfling" field's ID and the recipe, on the UI thread. Every way an ID comes
// in (keyboard scanner, serial scanner, typed, remote client, handler) goes through offerId.
#include "production/elementcontext.h"
#include "production/startgate.h"

#include <QObject>
#include <QString>

namespace app
{

class OperatorCommands;

struct ElementIdOptions {
    QString pattern;         // regular expression the whole ID must match; empty: any ID
    bool scanStarts = false; // a taken scan asks for a start as the scanner
    bool idRequired = false; // no start without an ID in the field
};

class ElementIdentity : public QObject
{
    Q_OBJECT
public:
    // Adds the "no start without an ID" condition to the commands and takes the series' snapshot
    // at every start they let go ahead. commands may be null (tests of the ID alone).
    explicit ElementIdentity(OperatorCommands *commands, QObject *parent = nullptr);

    void setOptions(const ElementIdOptions &options);
    const ElementIdOptions &options() const { return options_; }

    // Checks the ID and takes it, or refuses it: the German reason (also said once, in the
    // message window for a person, in the log for every source), empty when taken. A refused ID
    // leaves the field as it was and starts nothing.
    QString offerId(const QString &id, production::StartSource source);
    // Empties the field (the operator cleared it); a series needs a new ID if one is required.
    void clearId();

    void setRecipe(const QString &name, const QString &version, const QString &checksum,
                   const QString &partNumber);

    // The station's context now (what the next series would carry).
    production::ElementContext current() const { return current_; }
    // The context of the series started last, taken at its start; it stays until the next start,
    // so files stored after the series carry its element even when the next one is scanned.
    production::ElementContext series() const { return series_; }

signals:
    void idChanged(const QString &id);
    void partNumberScanned(const QString &partNumber);
    // A series started with this context (the snapshot series() now returns).
    void seriesContextTaken(const production::ElementContext &context);

private:
    void takeSnapshot();

    OperatorCommands *commands_;
    ElementIdOptions options_;
    production::ElementContext current_;
    production::ElementContext series_;
};

} // namespace app
