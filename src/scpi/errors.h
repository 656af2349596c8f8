#pragma once
// The standard error numbers and texts of SCPI that this station reports, and the bits of the
// IEEE 488.2 status registers they and the station's state set.
#include <QString>

namespace scpi
{

enum Error : int {
    NoError = 0,
    CommandError = -100,
    InvalidCharacter = -101,
    SyntaxError = -102,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    HeaderSuffixOutOfRange = -114,
    UndefinedHeader = -113,
    CharacterDataError = -140,
    StringDataError = -150,
    ExecutionError = -200,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    TooMuchData = -223,
    IllegalParameterValue = -224,
    QueueOverflow = -350,
    QueryInterrupted = -410,
    QueryUnterminated = -420,
};

// SCPI's text for a number ("Undefined header"); unknown numbers give "Error".
QString ErrorText(int number);

// Standard event status register (*ESR?).
enum EsrBit : quint8 {
    EsrOperationComplete = 0x01,
    EsrQueryError = 0x04,
    EsrDeviceError = 0x08,
    EsrExecutionError = 0x10,
    EsrCommandError = 0x20,
    EsrPowerOn = 0x80,
};

// Status byte (*STB?).
enum StbBit : quint8 {
    StbErrorQueue = 0x04,   // the error/event queue holds an entry
    StbMessage = 0x10,      // an answer waits to be read
    StbEventSummary = 0x20, // ESR & ESE
    StbMaster = 0x40,       // (STB & SRE) other than this bit
    StbOperation = 0x80,    // OPER:EVEN & OPER:ENAB
};

// Operation status register: the station measures a series.
enum OperationBit : quint16 { OperMeasuring = 0x0010 };

} // namespace scpi
