#include "users_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dos/eintr_retry.h"

namespace korvante::web {
namespace {

void need_sodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// Verified against for unknown users, so that they take as long as known ones.
const std::string& stand_in_hash() {
    static const std::string hash = [] {
        char out[crypto_pwhash_STRBYTES];
        const char password[] = "no such user";
        if (crypto_pwhash_str(out, password, sizeof password - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            throw std::runtime_error("out of memory for a password hash");
        return std::string(out);
    }();
    return hash;
}

}  // namespace

bool valid_user_name(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

UsersFile UsersFile::load(const std::filesystem::path& path, bool missing_is_empty) {
    need_sodium();
    UsersFile users;
    users.path_ = path;
    std::ifstream in(path);
    if (!in) {
        if (missing_is_empty && errno == ENOENT)
            return users;
        throw std::runtime_error(path.string() + ": cannot read: " + std::strerror(errno));
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t colon = line.find(':');
        const std::string where = path.string() + ", line " + std::to_string(number) + ": ";
        if (colon == std::string::npos || !valid_user_name(line.substr(0, colon)))
            throw std::runtime_error(where + "expected NAME:HASH");
        const std::string hash = line.substr(colon + 1);
        if (!hash.starts_with("$argon2id$") || hash.size() >= crypto_pwhash_STRBYTES)
            throw std::runtime_error(where + "the hash is not an Argon2id hash "
                                             "(korvante-web passwd makes one)");
        if (!users.hashes_.emplace(line.substr(0, colon), hash).second)
            throw std::runtime_error(where + "user " + line.substr(0, colon) + " again");
    }
    return users;
}

bool UsersFile::verify(std::string_view user, std::string_view password) const {
    const auto found = hashes_.find(std::string(user));
    const std::string& hash = found == hashes_.end() ? stand_in_hash() : found->second;
    const bool matches =
        crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    return matches && found != hashes_.end();
}

void UsersFile::set_password(std::string_view user, std::string_view password) {
    need_sodium();
    if (!valid_user_name(user))
        throw std::runtime_error("a user name is 1 to 64 letters, digits, '.', '_' and '-'");
    if (password.empty())
        throw std::runtime_error("an empty password");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory for a password hash");
    hashes_[std::string(user)] = out;
}

void UsersFile::save() const {
    std::string text;
    for (const auto& [user, hash] : hashes_)
        text += user + ":" + hash + "\n";
    const std::string temporary = path_.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto fail = [&](const char* what) {
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw std::runtime_error(path_.string() + ": cannot " + what + ": " + why);
    };
    if (fd < 0)
        fail("write");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = dos::retry_on_eintr(
            [&] { return ::write(fd, text.data() + done, text.size() - done); });
        if (n <= 0)
            fail("write");
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0)
        fail("write");
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(path_.string() + ": cannot write: " + std::strerror(errno));
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw std::runtime_error(path_.string() + ": cannot replace: " + why);
    }
}

}  // namespace korvante::web
