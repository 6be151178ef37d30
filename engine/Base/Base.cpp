#include "engine/Base/Base.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"

namespace Base {

namespace {

[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory(); }

// Runs ahead of ordinary static initialisers so that every later one may use
// the program directory and relies on the allocation-failure rule.
struct ModuleInit {
    ModuleInit() { InstallOutOfMemoryHandler(); }
};

}  // namespace

__attribute__((init_priority(200))) AnsiString ProgramDirectory = ::ProgramDirectory();
__attribute__((init_priority(200))) static ModuleInit moduleInit;

void InstallOutOfMemoryHandler() { std::set_new_handler(RaiseOutOfMemory); }

void SafeStrCopy(char* dest, std::string_view source, size_t size) {
    if (size == 0) return;
    size_t n = 0;
    while (n < source.size() && n < size - 1 && source[n] != '\0') ++n;
    std::memcpy(dest, source.data(), n);
    std::memset(dest + n, 0, size - n);
}

size_t SafeFormat(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = SafeFormatV(dest, size, format, args);
    va_end(args);
    return n;
}

size_t SafeFormatV(char* dest, size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    int n = std::vsnprintf(dest, size, format, args);
    if (n < 0) {
        dest[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

bool IsTerminated(const void* field, size_t n) { return n > 0 && std::memchr(field, 0, n) != nullptr; }

int64_t BinaryToInt64(std::string_view text) {
    if (text.empty()) throw EConvertError(Format("'%s' is not a valid binary value.", AnsiString(text).c_str()));
    uint64_t value = 0;
    size_t bit = 0;
    for (size_t i = text.size(); i-- > 0; ++bit) {
        char c = text[i];
        if (c != '0' && c != '1')
            throw EConvertError(Format("'%s' is not a valid binary value.", AnsiString(text).c_str()));
        if (c == '1' && bit < 64) value |= uint64_t{1} << bit;
    }
    return static_cast<int64_t>(value);
}

int32_t EnumerateFiles(std::string_view pathMask, TEnumerateFilesCallback callback, void* userData) {
    return EnumerateFiles(pathMask, [&](const AnsiString& fileName, const TSearchRec& rec) {
        if (callback) callback(fileName, rec, userData);
    });
}

int32_t EnumerateFiles(std::string_view pathMask,
                       const std::function<void(const AnsiString& fileName, const TSearchRec& rec)>& callback) {
    if (pathMask.size() > kMaxPathMask) return 0;
    AnsiString directory = ExtractFilePath(pathMask);
    int32_t reported = 0;
    for (const TSearchRec& rec : FindFiles(pathMask)) {
        if (rec.Directory) continue;
        if (callback) callback(directory + rec.Name, rec);
        ++reported;
    }
    return reported;
}

AnsiString ExtractFileTitle(std::string_view path) {
    AnsiString name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == AnsiString::npos ? name : name.substr(0, dot);
}

void AddTrailingBackslash(AnsiString& path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
}

}  // namespace Base

// Referenced by the link options of every program that uses this module, so
// that the module's initialisation is always linked in.
extern "C" void OstBaseModuleInit() { Base::InstallOutOfMemoryHandler(); }

#if defined(__SANITIZE_ADDRESS__)
// Address-sanitizer builds only. The runtime's interception of __tls_get_addr
// (GCC up to 13) takes a dynamic TLS block that happens to start 16 bytes
// into a page for the header of a glibc older than 2.25 and reads its bounds
// from the words before it; the leak check at exit then scans garbage and
// dies ("Tracer caught signal 11"), as often as the heap's layout happens to
// put such a block there. Dynamic TLS belongs to the libraries SDL loads.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
