#pragma once
// The IEEE 488.2 status model of one remote session: the error/event queue, the standard
// event register with its enable mask, the service request enable, and the operation
// register whose condition the station's state sets. Pure; the session owns one.
#include <QString>
#include <deque>

namespace scpi
{

class StatusModel
{
public:
    // SCPI keeps at least two entries; on overflow the newest entry becomes -350.
    static constexpr int QueueCapacity = 16;

    // An error with SCPI's text and an optional detail ("-222,\"Data out of range;1..5\"");
    // sets the event register's bit of its class.
    void pushError(int number, const QString &detail = {});
    // The oldest entry as SYSTem:ERRor? answers it, "0,\"No error\"" when empty.
    QString popError();
    int errorCount() const { return int(queue_.size()); }

    // *CLS: queue and event registers cleared (enables kept).
    void clear();
    // *ESR?: read and cleared.
    quint8 takeEsr();
    quint8 esr() const { return esr_; }
    void setEsrBits(quint8 bits) { esr_ |= bits; }

    void setEse(int v) { ese_ = quint8(v); }
    int ese() const { return ese_; }
    void setSre(int v) { sre_ = quint8(v & ~0x40); } // bit 6 cannot be enabled
    int sre() const { return sre_; }

    // The operation condition follows the station; a rising bit sets its event.
    void setOperationCondition(quint16 cond);
    quint16 operationCondition() const { return operCond_; }
    quint16 takeOperationEvent();
    void setOperationEnable(int v) { operEnable_ = quint16(v); }
    int operationEnable() const { return operEnable_; }

    // *STB?: the summary bits, MAV from the caller (an answer waiting to be read).
    quint8 statusByte(bool messageAvailable) const;

private:
    struct Entry {
        int number;
        QString detail;
    };
    std::deque<Entry> queue_;
    quint8 esr_ = 0, ese_ = 0, sre_ = 0;
    quint16 operCond_ = 0, operEvent_ = 0, operEnable_ = 0;
};

} // namespace scpi
