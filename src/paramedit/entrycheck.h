#pragma once
// What the editor refuses to take over: a value, a new name or a catalogue entry that the INI
// file could not give back exactly as typed. The refusal is a German notice; nothing is
// written.
#include <QString>
#include <optional>

namespace paramedit
{

enum class EntryKind { Value, Key, Section };

// The notice for a text that cannot be stored, nothing for one that can. `key` names the
// variable in the notice; `fileName` is the file being edited.
std::optional<QString> EntryRefusal(EntryKind kind, const QString &text, const QString &key,
                                    const QString &fileName);

// Shows the refusal of `text` if there is one; true if the text can be taken over. A deferred
// notice comes once the running event is handled (an inline editor closing must not meet a
// modal window half way).
bool AcceptEntry(EntryKind kind, const QString &text, const QString &key, const QString &fileName,
                 bool deferNotice = false);

} // namespace paramedit
