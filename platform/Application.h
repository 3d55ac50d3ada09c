#pragma once

#include "platform/ExceptionText.h"

#include <QApplication>

#include <exception>
#include <new>
#include <utility>

// The application's default error handler: the exception's text in a message box with the error
// icon and one OK button, captioned with the application's title (the executable's name), with
// a full stop appended when the text's last character sorts after "."; the program carries on.
// Running out of memory reads "Out of memory.".
void ShowException(const std::exception& error);

// Runs a handler; an exception it raises goes to the default error handler instead of
// unwinding through the toolkit, which is not built to pass exceptions on. Every call from the
// toolkit into a handler of ours goes through here: it is the one place exceptions are caught.
template <typename Handler> void Guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// As Guarded, but running out of memory goes to onOutOfMemory instead of the message box: for
// handlers after which the state they worked on cannot be trusted (a frame the GL driver was
// drawing).
template <typename Handler, typename OutOfMemory>
void Guarded(Handler&& handler, OutOfMemory&& onOutOfMemory) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::bad_alloc&) {
        std::forward<OutOfMemory>(onOutOfMemory)();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// The busy pointer over every window of the program while it lives; restored however the scope
// is left.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The application object.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
};
