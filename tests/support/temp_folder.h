// Folders and environment a test borrows and gives back: a fresh folder under the system's
// temporary folder, removed after; environment variables set for the test and put back as
// they were. What the game keeps (scores, settings, replays) then goes where the test looks,
// never to the real home, on Linux and under wine alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace testfs {

inline void setVariable(const std::string &name, const std::string *value)
{
#if defined(_WIN32)
    _putenv_s(name.c_str(), value != nullptr ? value->c_str() : "");
#else
    if (value != nullptr) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

// A folder of the test's own: made on construction, removed with everything in it after.
class TempFolder {
public:
    explicit TempFolder(const char *prefix)
    {
        std::random_device entropy;
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
            const auto candidate = base / (std::string(prefix) + "-" + std::to_string(entropy()));
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
        }
        EXPECT_FALSE(path_.empty()) << "no temporary folder could be made under " << base.string();
    }
    ~TempFolder()
    {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (std::filesystem::path(path_) / name).string(); }

private:
    std::string path_;
};

// Environment variables changed for the test's length only.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() { restore(); }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const std::string &name, const std::string &value)
    {
        keep(name);
        setVariable(name, &value);
    }
    void unset(const std::string &name)
    {
        keep(name);
        setVariable(name, nullptr);
    }

    // Everything changed put back as it was, now.
    void restore()
    {
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            setVariable(it->first, it->second.first ? &it->second.second : nullptr);
        }
        kept_.clear();
    }

    // Put back after the test, whatever the test itself does to it meanwhile.
    void keep(const std::string &name)
    {
        const char *now = std::getenv(name.c_str());
        kept_.emplace_back(name, std::make_pair(now != nullptr, std::string(now != nullptr ? now : "")));
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> kept_;
};

// The game's data folder pointed at a fresh temporary folder for one test.
class DataFolder {
public:
    explicit DataFolder(const char *prefix) : folder_(prefix) { environment_.set("BOTTLEBAT_DATA_DIR", folder_.path()); }

    const std::string &path() const { return folder_.path(); }
    std::string operator/(const std::string &name) const { return folder_ / name; }

private:
    TempFolder folder_;
    ScopedEnvironment environment_;
};

} // namespace testfs
