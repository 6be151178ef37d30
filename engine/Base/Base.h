// Module Base: the program directory, the allocation-failure rule, the owning
// single-object pointer and the helpers for fixed-size character fields, file
// enumeration and binary-digit text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/Files.h"
#include "platform/Strings.h"

namespace Base {

// The executable's folder, ending in "/" (the file layer accepts "/" and "\"
// alike). Set before main runs, ahead of ordinary static initialisers. Write
// it qualified (Base::ProgramDirectory): the file layer's ::ProgramDirectory()
// gives the same text.
extern AnsiString ProgramDirectory;

// Installs the allocation-failure rule: a failed operator new raises the class
// library's EOutOfMemory. Runs before main; calling it again does no harm.
void InstallOutOfMemoryHandler();

// Owns one object (or none); destroying the holder deletes it.
template <class T>
class AutoPtr {
public:
    AutoPtr() = default;
    explicit AutoPtr(T* object) : object_(object) {}
    ~AutoPtr() { delete object_; }
    AutoPtr(const AutoPtr&) = delete;
    AutoPtr& operator=(const AutoPtr&) = delete;
    AutoPtr(AutoPtr&& other) noexcept : object_(other.Release()) {}
    AutoPtr& operator=(AutoPtr&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives up ownership without deleting.
    T* Release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    // Deletes the held object (unless it is the new one) and holds the new one.
    void Reset(T* object = nullptr) {
        if (object == object_) return;
        T* old = object_;
        object_ = object;
        delete old;
    }

private:
    T* object_ = nullptr;
};

// Copies at most size - 1 characters of source (up to its first NUL) into
// dest and fills the rest of the field with NUL bytes; the last byte is always
// NUL. Size 0 writes nothing.
void SafeStrCopy(char* dest, std::string_view source, size_t size);

// printf-style formatting of at most size - 1 characters, always terminated;
// size 0 writes nothing. Returns the characters written.
size_t SafeFormat(char* dest, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t SafeFormatV(char* dest, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// True when a NUL byte occurs within the first n bytes of field.
bool IsTerminated(const void* field, size_t n);

// A text of "0" and "1" digits as a number; the rightmost digit is bit 0 and
// digits beyond the 64th from the right add nothing. An empty text or any
// other character raises EConvertError "'%s' is not a valid binary value.".
int64_t BinaryToInt64(std::string_view text);

// The longest path mask EnumerateFiles accepts.
inline constexpr size_t kMaxPathMask = 260;

using TEnumerateFilesCallback = void (*)(const AnsiString& fileName, const TSearchRec& rec, void* userData);

// Calls the callback for every file (not directory) matching the mask, with
// the mask's directory part followed by the found name, and returns how many
// it reported. A mask longer than kMaxPathMask characters reports nothing.
int32_t EnumerateFiles(std::string_view pathMask, TEnumerateFilesCallback callback, void* userData);
int32_t EnumerateFiles(std::string_view pathMask,
                       const std::function<void(const AnsiString& fileName, const TSearchRec& rec)>& callback);

// The file name without directory and extension.
AnsiString ExtractFileTitle(std::string_view path);
// Appends "\" to a non-empty text that does not end in one.
void AddTrailingBackslash(AnsiString& path);

}  // namespace Base
