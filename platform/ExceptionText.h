#pragma once

#include <QString>

#include <exception>

// The message box's text for an exception text.
QString ExceptionMessage(const QString& text);

// The text shown for an exception, before the full stop rule.
QString ExceptionText(const std::exception& error);
