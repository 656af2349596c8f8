#pragma once
// The settings dialog: display colours, storage switches, capture times.
#include "dialogs/toolwindow.h"

namespace settings {

class TFoVRTSetup : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    explicit TFoVRTSetup(QWidget *parent = nullptr);
};

} // namespace settings
