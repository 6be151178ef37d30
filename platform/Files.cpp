/*
 * Turns program paths into native ones and runs the file, folder and search operations on the
 * result. Operations that take a path resolve it through ResolvePath first, which corrects the
 * case of each component against the folder listing, while the name helpers and mask matching work
 * on the text alone. Both flush functions end in FlushToDisk, where failures set up by FailFlushes
 * are injected; that shared count sits behind a mutex.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const AnsiString& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
}

// The on-disk spelling of component in folder dir (which ends in "/" or is
// empty for the current folder), or the component itself.
AnsiString MatchComponent(const AnsiString& dir, const AnsiString& component) {
    if (component.empty() || component == "." || component == "..") return component;
    // An exact match wins before the folder is listed, so of "Map" and "map" side by side each
    // stays reachable under its own spelling.
    if (Exists(dir + component)) return component;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return component;
    AnsiString found = component;
    while (dirent* e = ::readdir(d)) {
        if (SameText(e->d_name, component)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Builds the path left to right, so each component is looked up in the already corrected folder
// before it. If the disk holds data/Maps, DATA\maps\\new.txt becomes data/Maps/new.txt: runs of
// separators shrink to one "/", and the unknown last name stays as given. A trailing separator
// survives as "/".
AnsiString ResolvePath(std::string_view path) {
    AnsiString result;
    size_t i = 0;
    if (!path.empty() && IsPathSeparator(path[0])) {
        result = "/";
        while (i < path.size() && IsPathSeparator(path[i])) ++i;
    }
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsPathSeparator(path[j])) ++j;
        AnsiString component(path.substr(i, j - i));
        result += MatchComponent(result, component);
        if (j < path.size()) result += '/';
        i = j;
        while (i < path.size() && IsPathSeparator(path[i])) ++i;
    }
    return result;
}

bool FileExists(std::string_view path) {
    struct stat st;
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    return !path.empty() && ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(std::string_view path) { return ::mkdir(ResolvePath(path).c_str(), 0755) == 0; }

bool ForceDirectories(std::string_view path) {
    AnsiString native = ResolvePath(path);
    // Starts at 1 so that the leading "/" of an absolute path never yields an empty part. For
    // "a/b" the parts tried are "a", then "a/b".
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            AnsiString part = native.substr(0, i);
            struct stat st;
            if (::stat(part.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) continue;
                errno = ENOTDIR;  // a file stands where a folder should be
                return false;
            }
            // EEXIST is let through because someone else may have made the folder since the stat;
            // the final DirectoryExists settles whether it really is one.
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return DirectoryExists(path);
}

bool DeleteFile(std::string_view path) { return ::unlink(ResolvePath(path).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
    return std::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0;
}

namespace {
std::mutex flushFailureLock;
int flushesBeforeFailures = 0;
int flushFailures = 0;

// True when this flush is to fail (and counts it off).
bool FlushFailureDue() {
    // The allowance is used up first, then the failures: FailFlushes(2, 1) lets one flush pass,
    // fails the next two, and later ones pass again. A negative count is never decremented, so it
    // goes on failing.
    std::lock_guard<std::mutex> hold(flushFailureLock);
    if (flushFailures == 0) return false;
    if (flushesBeforeFailures > 0) {
        --flushesBeforeFailures;
        return false;
    }
    if (flushFailures > 0) --flushFailures;
    return true;
}
}  // namespace

void FailFlushes(int count, int after) {
    std::lock_guard<std::mutex> hold(flushFailureLock);
    flushFailures = count;
    flushesBeforeFailures = after;
}

bool FlushToDisk(int descriptor) {
    if (FlushFailureDue()) {
        errno = EIO;  // what a failing disk reports
        return false;
    }
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FlushDirectory(std::string_view path) {
    const int descriptor = ::open(ResolvePath(path.empty() ? "." : path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool flushed = FlushToDisk(descriptor);
    ::close(descriptor);
    return flushed;
}

AnsiString ProgramDirectory() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return "./";
    // readlink adds no terminating zero, so the length comes from n.
    AnsiString exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// Index just past the last separator or colon: 5 for "maps\a.txt", 2 for "C:a.txt", and the full
// length when the path ends in a separator.
static size_t NameStart(std::string_view path) {
    size_t i = path.size();
    while (i > 0 && !IsPathSeparator(path[i - 1]) && path[i - 1] != ':') --i;
    return i;
}

AnsiString ExtractFileName(std::string_view path) { return AnsiString(path.substr(NameStart(path))); }

AnsiString ExtractFilePath(std::string_view path) { return AnsiString(path.substr(0, NameStart(path))); }

AnsiString ExtractFileExt(std::string_view path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start) return AnsiString();
    return AnsiString(path.substr(dot));
}

AnsiString ChangeFileExt(std::string_view path, std::string_view ext) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    // With no extension the cut falls at the end, so ext is appended. It brings its own dot:
    // "a.old" with ".new" gives "a.new".
    if (dot == std::string_view::npos || dot < start) dot = path.size();
    return AnsiString(path.substr(0, dot)) + AnsiString(ext);
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." ) return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

// Matches without recursion by remembering the latest "*" and the position in name where its run
// ends. On a mismatch that run grows by one character and matching resumes behind the star: "aab"
// against "*ab" fails at the second "a", lets the star take the first, then succeeds.
static bool MatchFrom(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || UpperCase(name.substr(n, 1)) == UpperCase(mask.substr(m, 1)))) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*" || mask == "*") return true;
    if (MatchFrom(name, mask)) return true;
    // As on Windows, "name.*" also matches "name" without an extension.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return MatchFrom(name, mask.substr(0, mask.size() - 2));
    return false;
}

std::vector<TSearchRec> FindFiles(std::string_view pathMask) {
    std::vector<TSearchRec> result;
    size_t start = NameStart(pathMask);
    std::string_view mask = pathMask.substr(start);
    AnsiString dir = ResolvePath(pathMask.substr(0, start));
    if (!dir.empty() && dir.back() != '/') dir += '/';
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return result;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesMask(name, mask)) continue;
        struct stat st;
        // stat follows links, so one without a target is left out, as is an entry deleted since
        // readdir.
        if (::stat((dir + e->d_name).c_str(), &st) != 0) continue;
        TSearchRec rec;
        rec.Name = e->d_name;
        rec.Size = static_cast<int64_t>(st.st_size);
        rec.Time = static_cast<int64_t>(st.st_mtime);
        rec.Directory = S_ISDIR(st.st_mode);
        result.push_back(std::move(rec));
    }
    ::closedir(d);
    std::sort(result.begin(), result.end(),
              [](const TSearchRec& a, const TSearchRec& b) { return CompareText(a.Name, b.Name) < 0; });
    return result;
}
