// The exception hierarchy of our class library: every error of the program is
// an Exception carrying a fixed English message.
#pragma once

#include <exception>
#include <utility>

#include "platform/Strings.h"

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

// Streams and files.
class EStreamError : public Exception { using Exception::Exception; };
class EFileStreamError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EFCreateError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

// Text to number conversion.
class EConvertError : public Exception { using Exception::Exception; };

// Allocation failure.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory.") {}
};

// Fixed messages of the class library.
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

// The message of any exception, ours or the standard library's.
inline AnsiString ExceptionMessage(const std::exception& e) { return e.what(); }
