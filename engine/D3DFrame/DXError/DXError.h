// Errors of the display, sound and input interfaces. Every failing call of
// those interfaces is raised as an EDirectXError (or a subclass) whose message
// names the result code symbolically.
#pragma once

#include "platform/Exceptions.h"
#include "platform/HResult.h"

namespace D3DFrame {
// The symbolic name of a result code ("OK" for 0, "???" for a code we do not
// know). Where several names share one value, the display name comes first.
const char* DXErrorName(HRESULT result);
// Inserts the result's name into a message format: the first "%s" becomes the
// name and "%%" a single "%"; everything else is copied as it stands (so a
// format without "%s" is the message itself).
AnsiString FormatDXError(const char* format, HRESULT result);
}  // namespace D3DFrame

class EDirectXError : public Exception {
public:
    // Message: the format with the result's name for its one "%s".
    EDirectXError(const char* format, HRESULT result)
        : Exception(D3DFrame::FormatDXError(format, result)), ErrorCode(result) {}
    // A message alone; the code is 0.
    explicit EDirectXError(AnsiString message) : Exception(std::move(message)), ErrorCode(0) {}

    HRESULT ErrorCode;
};

namespace D3DFrame {

class EDirect3DError : public EDirectXError {
public:
    using EDirectXError::EDirectXError;
};

// The 3D device could not be created; always built with a result code.
class ECreate3DDeviceError : public EDirect3DError {
public:
    ECreate3DDeviceError(const char* format, HRESULT result) : EDirect3DError(format, result) {}
};

class EDirectDrawError : public EDirectXError {
public:
    using EDirectXError::EDirectXError;
};

}  // namespace D3DFrame
