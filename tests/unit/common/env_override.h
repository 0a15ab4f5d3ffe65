// Sets or unsets environment variables for the life of the object and restores them afterwards.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

class EnvOverride {
public:
    EnvOverride() = default;
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    // Undoes the changes newest first. If one name was changed twice, its oldest entry holds the
    // value from before this object and must be the last one applied.
    ~EnvOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet)
                platform::SetEnv(it->name.c_str(), it->value.c_str());
            else
                platform::UnsetEnv(it->name.c_str());
        }
    }
    void set(const char* name, const std::string& value) {
        save(name);
        platform::SetEnv(name, value.c_str());
    }
    void unset(const char* name) {
        save(name);
        platform::UnsetEnv(name);
    }

private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    // Must run before the variable changes. wasSet keeps an unset variable apart from one set to
    // empty text, since both store an empty value.
    void save(const char* name) {
        const char* value = platform::GetEnv(name);
        saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    std::vector<Saved> saved_;
};
