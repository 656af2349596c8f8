#pragma once
// One test parameter as the operator panel's knobs move it.
#include <QtGlobal>

namespace app {

struct TDigiPoti {
    qint32 Max = 0;
    qint32 Min = 0;
    qint32 Value = 0;
};

} // namespace app
