#pragma once
// The spill file: the records of the running series as the writer receives them, appended
// without fsync. Each record is a frame (marker, size, header, codes of both channels, CRC-32 of
// all before it), so a process killed in the middle of a write leaves complete frames and one
// torn tail, which the reader drops; it never drops a whole file.
#include "core/archivequeue.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <vector>

namespace archive
{

// What the file keeps once, at its start: the series' number, units and station settings.
struct SpillInfo {
    quint32 series = 0;
    QString unitU, unitI; // the values' units (the factors convert codes into these)
    QByteArray settings;  // the program INI as it was when the series began
    // The unit's element at the series' start (the test parameters' PotiMesselement value) and
    // what the program made of it; element -1: not known (a file of an earlier version).
    qint32 element = -1;
    bool acMode = false;
    bool negativePolarity = false;
    QString elementId; // the element's ID ("Prüfling"), empty: none given or an earlier file
};

// One record as read back.
struct SpillRecord {
    core::ArchiveRecordHeader h;
    std::vector<quint16> u, i;
};

// The writer holds an advisory lock (flock) on its file while it has it open, so another
// process's recovery waits for it (archive/recovery).
class SpillWriter
{
public:
    ~SpillWriter() { close(); }
    // Creates (or replaces) the file and writes its head; false with `error()` on failure.
    bool open(const QString &path, const SpillInfo &info);
    // Appends one record's frame in one write; false with `error()` on failure, the file then
    // as before the call (a part written to a full disk is cut off again).
    bool append(const core::ArchiveRecordHeader &h, const quint16 *u, const quint16 *i);
    // Where the frame of the last successful append starts (SpillReader::seek takes it).
    qint64 lastFrameOffset() const { return lastFrame_; }
    // Opens an existing spill file again to append to it (the writer was stopped meanwhile).
    bool reopen(const QString &path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    QString error() const { return error_; }
    // The errno of the last failure (ENOSPC: the disk is full).
    int errorCode() const { return errno_; }

private:
    bool writeAll(const char *p, size_t n);
    int fd_ = -1;
    int errno_ = 0;
    QString path_;
    QString error_;
    std::vector<char> frame_; // reused: no allocation per record after the first
    qint64 lastFrame_ = -1;
};

class SpillReader
{
public:
    ~SpillReader();
    // False when the file cannot be opened or its head is not a spill file's.
    bool open(const QString &path);
    const SpillInfo &info() const { return info_; }
    // The next complete record; false at the end or at a torn or damaged frame (the rest of
    // the file is dropped, `tornBytes()` says how much), and at a frame no writer leaves: its
    // size impossible, or its record's length below 1, above core::MaxRecordLength or not its
    // frame's (`refused()`, `error()` says where).
    bool next(SpillRecord &r);
    // Offset of the next frame, and seeking back to one `next` returned.
    qint64 position() const { return pos_; }
    bool seek(qint64 pos);
    qint64 tornBytes() const { return torn_; }
    bool refused() const { return refused_; }
    QString error() const { return error_; }

private:
    std::FILE *f_ = nullptr;
    SpillInfo info_;
    qint64 pos_ = 0;
    qint64 size_ = 0;
    qint64 torn_ = 0;
    bool refused_ = false;
    QString error_;
    std::vector<char> buf_;
};

// One record of a spill file read from its frame at `offset` (ArchiveWriter::locate), with the
// file's head in `info` when not null; false with a German `error`.
bool ReadSpillRecordAt(const QString &path, qint64 offset, SpillRecord &out, SpillInfo *info,
                       QString *error);

// Whether the file is the start of a spill file's head cut short (a kill right at its
// creation), as opposed to a file of another kind.
bool SpillHeadTorn(const QString &path);

// The spill file's name in the data folder.
inline constexpr char SpillFileName[] = "vrt900_archiv.spill";

} // namespace archive
