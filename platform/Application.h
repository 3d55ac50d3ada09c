#pragma once

#include <QApplication>

#include <exception>
#include <utility>

// The application's default error handler: the exception's text in a message box with the error
// icon and one OK button, captioned with the application's title (the executable's name), with
// a full stop appended when the text's last character sorts after "."; the program carries on.
void ShowException(const std::exception& error);

// The message box's text for an exception text.
QString ExceptionMessage(const QString& text);

// Runs a handler; an exception it raises goes to the default error handler instead of
// unwinding through the toolkit.
template <typename Handler> void Guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// The application object. Its notify() is the last stop for an exception that a handler let
// escape, so none unwinds through the event loop.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
