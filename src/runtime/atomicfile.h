#pragma once
// Whole-file rewrites that a crash cannot tear: the new content goes to a temp file beside
// the target, reaches the disk, and is renamed over the target. A process killed meanwhile
// leaves the old file intact plus a temp file, which RemoveStaleTempFiles clears later.
#include <QByteArray>
#include <QString>

namespace runtime
{

// False if the content could not be written; the target is then unchanged, no temp file is
// left, and `error` (when given) holds the errno of the failure.
bool WriteFileAtomically(const QString &path, const QByteArray &content, int *error = nullptr);

// Whether a write failed for want of room (a full disk, a quota, a file size limit).
bool IsNoSpaceError(int error);

// For files written by other means (a library) before they are renamed into place: the
// file's content, and then the folder's entries, reach the disk. False when the file could not
// be synced.
bool SyncFileToDisk(const QString &path);
void SyncFolderToDisk(const QString &folder);

// A fresh temp file name beside the target, recognised by RemoveStaleTempFiles.
QString TempFileNameFor(const QString &target);

// Removes our temp files in the folder that no running process is still writing.
// Returns how many were removed.
int RemoveStaleTempFiles(const QString &folder);

// The marker in our temp file names, for tests: "<target name>.~vrtsave-<pid>-<n>".
inline constexpr char TempFileMarker[] = ".~vrtsave-";

} // namespace runtime
