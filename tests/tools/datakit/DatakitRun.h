// Runs the datakit program and keeps its output; a scratch folder per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit_test {

struct TRun {
    int exitCode = -1;  // the program's exit code; -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;
    std::string err;
    std::vector<std::string> Lines() const;
};

TRun RunDatakit(const std::vector<std::string>& args);

// A fresh folder removed with its files when the object goes.
class TScratch {
public:
    TScratch();
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    // The path of a file in the folder.
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace datakit_test
