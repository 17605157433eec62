#pragma once
// Which application directory, drives and korvante options each user gets: a TOML file,
// read with toml++. Every table under [users] names a user:
//
//   [users.anna]
//   app = "/srv/ledger"              # else --app
//   drives = ["D=/srv/shared"]       # korvante --drive, each
//   options = ["--country", "de"]    # korvante options, after those of the command line
//
// A user without a table gets --app and the command line's options.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvante::web {

struct UserSetup {
    std::optional<std::filesystem::path> app;
    std::vector<std::string> drives;
    std::vector<std::string> options;
};

class UserConfig {
public:
    UserConfig() = default;
    // Throws std::runtime_error naming the file, the place and what is wrong.
    static UserConfig load(const std::filesystem::path& path);

    // korvante's arguments for the user after --remote-fd: the common options, the
    // user's drives and options, and the application directory; nothing when the user has
    // no application directory.
    std::optional<std::vector<std::string>> arguments(
        const std::string& user, const std::optional<std::filesystem::path>& default_app,
        const std::vector<std::string>& common_options) const;

    const std::map<std::string, UserSetup>& users() const { return users_; }

private:
    std::map<std::string, UserSetup> users_;
};

}  // namespace korvante::web
