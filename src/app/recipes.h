#pragma once
// Recipes on the station: choosing one by part number (from the list, typed, or from a scanned
// label), applying its settings to the next series the way the panel's knobs set them, and
// saving the current settings as a recipe, which only members of the engineer group may do.
#include "production/recipe.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;

namespace chart
{
class CurveChart;
}

namespace app
{

class ElementIdentity;
class OperatorCommands;
class TestParameters;

// The station's group allowed to change recipes (made by the package).
inline const QString EngineerGroup = QStringLiteral("vrt900-engineer");

// Whether the process's user is in the group: its effective group or one of its supplementary
// groups, as the system's group list has them. A group that does not exist holds no one.
bool ProcessInGroup(const QString &group);

// Empty when every setting of the recipe names a value the station has (the lists of the
// program INI), else the German reason; nothing is changed.
QString RecipeSettingsProblem(const production::Recipe &r, const TestParameters &p);
// The figure targets and limits of the recipe ([Kennwerte]) over the station's present ones, as
// the settings' twelve texts (targets, then limits Min/Max in figure order); the German reason
// for a key that is no figure setting.
QString RecipeFigureTexts(const production::Recipe &r, std::array<QString, 4> &targets,
                          std::array<QString, 8> &limits);

// Brings ranges, rate, element and limits to the recipe's values by the same steps a knob of
// the panel takes (each range, rate and element step sends its command to the unit). Check
// RecipeSettingsProblem first.
void ApplyRecipeSettings(const production::Recipe &r, TestParameters &p);

class RecipeService : public QObject
{
    Q_OBJECT
public:
    // `params` is asked at each use (the main window makes it at its first activation);
    // `compensation` is the main window's check box; chart (its figures and reference),
    // identity and commands may be null (tests).
    RecipeService(QString stationFolder, std::function<TestParameters *()> params,
                  QCheckBox *compensation, ElementIdentity *identity, OperatorCommands *commands,
                  QObject *parent = nullptr, chart::CurveChart *chart = nullptr);

    // Reads Rezepte/<partNumber>.ini and applies it: empty when applied, else the German reason
    // (said once: message window and log). A recipe that cannot be read applies nothing and,
    // until another is chosen, blocks every start.
    QString selectRecipe(const QString &partNumber);
    // What blocks a start now: the chosen recipe could not be read or applied, or its file has
    // changed since it was applied. Empty without a recipe.
    QString startProblem() const;
    // The part numbers with a recipe file, sorted.
    QStringList partNumbers() const;
    const std::optional<production::Recipe> &current() const { return current_; }

    // Saves the station's current settings as the recipe of the part number (a new version of
    // it). Only for members of the engineer group; empty when saved, else the German reason.
    QString saveCurrentAs(const QString &partNumber, const QString &name, const QString &version);

signals:
    void recipeChanged();

private:
    QString refuse(const QString &text);

    QString folder_;
    std::function<TestParameters *()> params_;
    QCheckBox *compensation_;
    chart::CurveChart *chart_;
    ElementIdentity *identity_;
    std::optional<production::Recipe> current_;
    QString file_;    // the file of the chosen recipe
    QString problem_; // why the chosen recipe blocks starts
};

// Wires the service to the scanned part number, the chart's menu ("Rezept wählen…", "Rezept
// speichern…") and the start decision. The service lives as long as the main window.
struct ProgramWindows;
RecipeService *WireRecipes(const ProgramWindows &w);

} // namespace app
