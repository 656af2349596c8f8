/*
 * Holds the status state behind the status byte: a bounded error queue, the event status register
 * and the operation event register, with their enable masks. pushError queues an error and sets
 * its ESR class bit; popError gives the oldest entry as "number,\"text\"". takeEsr and
 * takeOperationEvent read and clear their registers, and statusByte combines the state with the
 * enable masks.
 */
#include "scpi/status.h"

#include "scpi/errors.h"

namespace scpi
{

namespace
{
quint8 esrBitFor(int number)
{
    // By hundreds: -113 sets the command bit, -222 the execution bit, -350 the device bit, -410
    // the query bit; other numbers set none.
    if (number <= -100 && number > -200) return EsrCommandError;
    if (number <= -200 && number > -300) return EsrExecutionError;
    if (number <= -300 && number > -400) return EsrDeviceError;
    if (number <= -400 && number > -500) return EsrQueryError;
    return 0;
}

QString quoted(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

void StatusModel::pushError(int number, const QString &detail)
{
    esr_ |= esrBitFor(number);
    // When full, the newest entry becomes -350 and the new error is lost, though its ESR bit was
    // already set.
    if (int(queue_.size()) >= QueueCapacity) {
        queue_.back() = {QueueOverflow, {}};
        return;
    }
    queue_.push_back({number, detail});
}

QString StatusModel::popError()
{
    if (queue_.empty()) return QStringLiteral("0,\"No error\"");
    const Entry e = queue_.front();
    queue_.pop_front();
    QString text = ErrorText(e.number);
    // Example: -222 with detail "x" gives -222,"Data out of range;x".
    if (!e.detail.isEmpty()) text += QLatin1Char(';') + e.detail;
    return QString::number(e.number) + QLatin1Char(',') + quoted(text);
}

void StatusModel::clear()
{
    queue_.clear();
    esr_ = 0;
    // The enable masks and the operation condition are kept.
    operEvent_ = 0;
}

quint8 StatusModel::takeEsr()
{
    const quint8 v = esr_;
    esr_ = 0;
    return v;
}

void StatusModel::setOperationCondition(quint16 cond)
{
    // Only bits going from 0 to 1 latch: setting OperMeasuring twice records one event, and
    // clearing it records none.
    operEvent_ |= quint16(cond & ~operCond_);
    operCond_ = cond;
}

quint16 StatusModel::takeOperationEvent()
{
    const quint16 v = operEvent_;
    operEvent_ = 0;
    return v;
}

quint8 StatusModel::statusByte(bool messageAvailable) const
{
    quint8 stb = 0;
    if (!queue_.empty()) stb |= StbErrorQueue;
    if (messageAvailable) stb |= StbMessage;
    if (esr_ & ese_) stb |= StbEventSummary;
    if (operEvent_ & operEnable_) stb |= StbOperation;
    // Master summary comes last, from the other bits only.
    if (stb & sre_) stb |= StbMaster;
    return stb;
}

} // namespace scpi
