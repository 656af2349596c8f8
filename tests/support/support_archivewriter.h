#pragma once
// The record archive's writer thread as the program runs it, for tests that need records in a
// spill file: started on the queue, writing into `folder`, each series' head with the given
// units (empty: the station's present units, as the program's archive takes them).
#include "archive/archivewriter.h"
#include "core/sharedstate.h"

#include <memory>

namespace archivetest
{

inline std::unique_ptr<archive::ArchiveWriter> StartWriter(core::ArchiveQueue &q,
                                                           const QString &folder,
                                                           const QString &unitU = QString(),
                                                           const QString &unitI = QString())
{
    auto w = std::make_unique<archive::ArchiveWriter>(q, folder, [unitU, unitI](quint32 s) {
        archive::SpillInfo info;
        info.series = s;
        info.unitU = unitU.isEmpty() ? core::VoltageUnit.get() : unitU;
        info.unitI = unitI.isEmpty() ? core::CurrentUnit.get() : unitI;
        return info;
    });
    w->start();
    return w;
}

} // namespace archivetest
