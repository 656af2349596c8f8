#include "settings/tfovrtsetup.h"

namespace settings {

TFoVRTSetup::TFoVRTSetup(QWidget *parent) : dialogs::ToolWindow(QStringLiteral("TFoVRTSetup"), QStringLiteral("Einstellungen VRT900"), parent)
{
    setCentredPlacement(820, 246);
    setSwallowKeys(false);
}

} // namespace settings
