/*
 * Carries the message through std::runtime_error as UTF-8 and converts it back.
 */
#include "import_result.h"

ImportException::ImportException(const QString& message) : std::runtime_error(message.toStdString()) {}

QString ImportException::message() const {
    return QString::fromStdString(what());
}
