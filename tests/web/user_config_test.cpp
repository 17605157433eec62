// Each user's application, drives and options from the TOML configuration, and the
// mistakes in it named with their place.

#include "user_config.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace korvante::web {
namespace {

using korvante::testing::TempDir;
using korvante::testing::write_file;

TEST(UserConfig, GivesEachUserTheirApplicationDrivesAndOptions) {
    TempDir dir;
    write_file(dir / "c.toml", "[users.anna]\napp = \"/srv/ledger\"\ndrives = [\"D=/srv/shared\"]\n"
                               "options = [\"--country\", \"de\"]\n[users.bob]\n");
    const UserConfig config = UserConfig::load(dir / "c.toml");
    const std::vector<std::string> common = {"--mono"};
    EXPECT_EQ(config.arguments("anna", std::nullopt, common),
              (std::vector<std::string>{"--mono", "--drive", "D=/srv/shared", "--country", "de",
                                        "--", "/srv/ledger"}));
    EXPECT_EQ(config.arguments("bob", "/srv/all", common),
              (std::vector<std::string>{"--mono", "--", "/srv/all"}));
    EXPECT_EQ(config.arguments("carl", "/srv/all", {}), (std::vector<std::string>{"--", "/srv/all"}));
    EXPECT_EQ(config.arguments("bob", std::nullopt, {}), std::nullopt) << "no application at all";
}

TEST(UserConfig, MistakesAreNamedWithTheirPlace) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[users.anna\n", "line 1"},
        {"[people.anna]\n", "unknown table or key 'people'"},
        {"[users.anna]\napps = \"/x\"\n", "users.anna: unknown key 'apps'"},
        {"[users.anna]\napp = 3\n", "users.anna.app: expected a directory"},
        {"[users.anna]\noptions = \"--mono\"\n", "users.anna.options: expected a list of strings"},
        {"[users.anna]\ndrives = [1]\n", "users.anna.drives: expected a list of strings"},
        {"[users.\"a b\"]\n", "users.a b: not a user name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        write_file(dir / "c.toml", c.text);
        try {
            UserConfig::load(dir / "c.toml");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace korvante::web
