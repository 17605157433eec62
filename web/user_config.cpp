#include "user_config.h"

#include <stdexcept>
#include <toml++/toml.h>

#include "users_file.h"

namespace korvante::web {
namespace {

std::vector<std::string> strings(const toml::table& table, const char* key, const std::string& where) {
    std::vector<std::string> out;
    const toml::node* node = table.get(key);
    if (!node)
        return out;
    const toml::array* array = node->as_array();
    if (!array)
        throw std::runtime_error(where + "." + key + ": expected a list of strings");
    for (const toml::node& item : *array) {
        const auto text = item.value<std::string>();
        if (!text)
            throw std::runtime_error(where + "." + key + ": expected a list of strings");
        out.push_back(*text);
    }
    return out;
}

}  // namespace

UserConfig UserConfig::load(const std::filesystem::path& path) {
    toml::table root;
    try {
        root = toml::parse_file(path.string());
    } catch (const toml::parse_error& e) {
        throw std::runtime_error(path.string() + ": " + std::string(e.description()) + " (line " +
                                 std::to_string(e.source().begin.line) + ")");
    }
    UserConfig config;
    for (const auto& [key, node] : root) {
        if (key.str() != "users")
            throw std::runtime_error(path.string() + ": unknown table or key '" +
                                     std::string(key.str()) + "' (expected [users.NAME])");
    }
    const toml::table* users = root["users"].as_table();
    if (!users)
        return config;
    for (const auto& [name_key, node] : *users) {
        const std::string name(name_key.str());
        const std::string where = path.string() + ": users." + name;
        if (!valid_user_name(name))
            throw std::runtime_error(where + ": not a user name");
        const toml::table* table = node.as_table();
        if (!table)
            throw std::runtime_error(where + ": expected a table");
        UserSetup setup;
        for (const auto& [k, v] : *table)
            if (k.str() != "app" && k.str() != "drives" && k.str() != "options")
                throw std::runtime_error(where + ": unknown key '" + std::string(k.str()) +
                                         "' (app, drives, options)");
        if (const toml::node* app = table->get("app")) {
            const auto text = app->value<std::string>();
            if (!text || text->empty())
                throw std::runtime_error(where + ".app: expected a directory");
            setup.app = *text;
        }
        setup.drives = strings(*table, "drives", where);
        setup.options = strings(*table, "options", where);
        config.users_[name] = std::move(setup);
    }
    return config;
}

std::optional<std::vector<std::string>> UserConfig::arguments(
    const std::string& user, const std::optional<std::filesystem::path>& default_app,
    const std::vector<std::string>& common_options) const {
    std::vector<std::string> args = common_options;
    std::optional<std::filesystem::path> app = default_app;
    if (const auto found = users_.find(user); found != users_.end()) {
        for (const std::string& drive : found->second.drives) {
            args.push_back("--drive");
            args.push_back(drive);
        }
        args.insert(args.end(), found->second.options.begin(), found->second.options.end());
        if (found->second.app)
            app = found->second.app;
    }
    if (!app)
        return std::nullopt;
    args.push_back("--");
    args.push_back(app->string());
    return args;
}

}  // namespace korvante::web
