/*
 * Gives a test its own folder under the system's temporary path and reads and writes whole files
 * there byte for byte.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A fresh folder for one test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const char* tag) {
        // The process id keeps test programs running at once apart.
        path = std::filesystem::temp_directory_path() / (std::string("ost_") + tag + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
    void Write(const char* name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes can be read back
        // at once.
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string Read(const char* name) const {
        std::ifstream f(path / name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};
