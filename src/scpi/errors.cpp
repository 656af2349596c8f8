/*
 * Gives each listed SCPI error number its text; StatusModel::popError puts it inside the quoted
 * part of its "number,\"text\"" answer, after the number itself.
 */
#include "scpi/errors.h"

namespace scpi
{

QString ErrorText(int number)
{
    switch (number) {
    // Reached only when asked directly: popError answers an empty queue with its own literal.
    case NoError:
        return QStringLiteral("No error");
    case CommandError:
        return QStringLiteral("Command error");
    case InvalidCharacter:
        return QStringLiteral("Invalid character");
    case SyntaxError:
        return QStringLiteral("Syntax error");
    case ParameterNotAllowed:
        return QStringLiteral("Parameter not allowed");
    case MissingParameter:
        return QStringLiteral("Missing parameter");
    case UndefinedHeader:
        return QStringLiteral("Undefined header");
    case HeaderSuffixOutOfRange:
        return QStringLiteral("Header suffix out of range");
    case CharacterDataError:
        return QStringLiteral("Character data error");
    case StringDataError:
        return QStringLiteral("String data error");
    case ExecutionError:
        return QStringLiteral("Execution error");
    case SettingsConflict:
        return QStringLiteral("Settings conflict");
    case DataOutOfRange:
        return QStringLiteral("Data out of range");
    case TooMuchData:
        return QStringLiteral("Too much data");
    case IllegalParameterValue:
        return QStringLiteral("Illegal parameter value");
    case QueueOverflow:
        return QStringLiteral("Queue overflow");
    case QueryInterrupted:
        return QStringLiteral("Query INTERRUPTED");
    case QueryUnterminated:
        return QStringLiteral("Query UNTERMINATED");
    // Any number without a case here, such as a positive or device-specific one, gets the generic
    // text; the caller still shows the number.
    default:
        return QStringLiteral("Error");
    }
}

} // namespace scpi
