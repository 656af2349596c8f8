#pragma once
// The oscilloscope's settings (section "ADCSetup" of the program INI) and its state.
//
// InitScope fills the record on the UI thread before the acquisition thread exists; after that
// the thread is its only user, except for the fields that are SharedValue: the sample rates
// (the settings dialog shows and replaces them, the thread stores the rates the instrument
// really uses) and the current record length (the status line shows it). The UI thread still
// reads SerialNumber and CalibrationDate (each results row), which only InitScope writes. The
// calibration zeros (Offset_Ch1/2), SampleFrequencyMax and the Applied* pair are written by the
// thread at its start and per record and read by it alone; a field both threads come to use
// must become a SharedValue.
#include "core/sharedvalue.h"

#include <QString>
#include <QtGlobal>

namespace scope
{

inline const QString AdcSetupSection = QStringLiteral("ADCSetup");

struct ScopeSettings {
    QString DeviceName;
    qint32 RecordLengthMax = 0;
    double SampleFrequencyMax = 0; // Hz
    qint32 TriggerInputIndex = 0;  // 16-bit value
    quint8 Resolution = 12;        // bits, applied by StartScope
    quint8 Kopplung_A = 1;         // coupling code of channel 0 (voltage)
    quint8 Kopplung_B = 1;         // coupling code of channel 1 (current)
    quint8 Triggerdir = 1;         // trigger kind code
    double Sense_A = 8;            // input range of channel 0, volts
    double Sense_B = 8;            // input range of channel 1, volts
    double Offset_A = 0;           // kept, not used
    double Offset_B = 0;
    qint32 Offset_Ch1 = 0; // raw zero code of the current channel; replaced at calibration
    qint32 Offset_Ch2 = 0; // raw zero code of the voltage channel; replaced at calibration
    double Gain_Ch1 = 1.0; // correction of the current channel
    double Gain_Ch2 = 1.0; // correction of the voltage channel

    // Further state.
    quint32 ScopeHandle = 0; // 0 = none
    quint32 SerialNumber = 0;
    quint32 CalibrationDate = 0; // as the library gives it: year << 16 | month << 8 | day
    qint32 Pretrigger = 0; // percent
    core::SharedValue<double> SamplefreqAC = 127000;
    core::SharedValue<double> SamplefreqDC = 312500;
    core::SharedValue<qint32> RecordLength = 0; // current record length, samples
    // The timing SetScopeTiming applied last (acquisition thread): what the next start arms.
    double AppliedFrequency = 0;
    qint32 AppliedLength = 0;
};

ScopeSettings &scopeSettings();

// Reads the "ADCSetup" keys in their fixed order; a missing key is written with its default.
// UI thread, while no acquisition thread runs.
void ReadScopeSettings(ScopeSettings &s);

} // namespace scope
