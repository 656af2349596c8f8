#pragma once
// Where the system's loader looks for a library named without a folder, in its order: the
// folders of LD_LIBRARY_PATH, those of /etc/ld.so.conf (with its includes), then /lib and
// /usr/lib. Used to tell the operator where the instrument library was looked for.
#include <QString>
#include <QStringList>

namespace scope
{

QStringList LibrarySearchFolders();
// The folders of one ld.so.conf file, its includes followed (glob, relative to its folder).
QStringList LoaderConfigFolders(const QString &confFile);
// The first of `folders` that holds `fileName` (the full path), or empty.
QString FindLibraryFile(const QString &fileName, const QStringList &folders);

} // namespace scope
