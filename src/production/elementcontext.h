#pragma once
// Who is being tested: the element's ID and the recipe its series runs with. Held on the UI
// thread while the station waits for a start, copied into the series when it starts, and carried
// from there into every file, the archive and the results row of that series.
#include <QString>

namespace production
{

struct ElementContext {
    QString elementId;  // the "Prüfling" field: serial number, or lot and tray position
    QString partNumber; // picks the recipe; empty without a recipe
    QString recipeName;
    QString recipeVersion;
    QString recipeChecksum; // of the recipe file's content as it was applied

    bool operator==(const ElementContext &) const = default;
};

} // namespace production
