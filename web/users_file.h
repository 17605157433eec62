#pragma once
// The users of korvante-web: a text file of one "NAME:HASH" line a user, HASH an Argon2id
// password hash in libsodium's string form (crypto_pwhash_str). Names are letters, digits
// and . _ -, at most 64 of them. The file is written whole, beside itself, and put in
// place with a rename, readable by its owner only.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace korvante::web {

class UsersFile {
public:
    // Reads the file; throws std::runtime_error naming the file and line at fault. A file
    // that does not exist is an empty list when `missing_is_empty`.
    static UsersFile load(const std::filesystem::path& path, bool missing_is_empty = false);

    // Whether the password is the user's; false for an unknown user (after as much work
    // as a known one takes, so that the time does not tell names apart).
    bool verify(std::string_view user, std::string_view password) const;

    // Hashes the password and sets it; throws std::runtime_error for a bad name or an
    // empty password.
    void set_password(std::string_view user, std::string_view password);
    void save() const;

    bool has(std::string_view user) const { return hashes_.count(std::string(user)) != 0; }
    std::size_t size() const { return hashes_.size(); }

private:
    std::filesystem::path path_;
    std::map<std::string, std::string> hashes_;
};

bool valid_user_name(std::string_view name);

}  // namespace korvante::web
