#pragma once

#include <exception>
#include <string>

// The base of every error this program raises. Only the message text is carried; it is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A text that is no valid number ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The system refused a resource, for instance a timer ("Not enough timers").
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// Raised inside a wait once the program has begun to close (TApplication::CancelWaits): the waiting work ends at
// once, sends nothing more and is reported nowhere.
class EWaitCancelled : public Exception {
public:
    EWaitCancelled() : Exception("The program is closing") {}
};
