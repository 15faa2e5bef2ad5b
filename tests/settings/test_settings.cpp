// The settings file: a table of good and bad lines, what a first start and a damaged
// file come to, where the file lives, and that what is changed is there at the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "temp_folder.h"

namespace {

// Every message parseSettings sends through collect lands in said; each test clears it before
// parsing.
std::vector<std::string> said;
void collect(const char *line) { said.emplace_back(line); }

TEST(SettingsFile, EachLineIsTakenOrIgnoredWithALine)
{
    struct Case {
        const char *line;
        bool taken;
        const char *name;
        int volume;
        bool muted, fullscreen, reduced;
        int width, height;
        // Defaults here let most cases leave out the online and board fields.
        bool online = false;
        const char *board = "";
    };
    // Each case starts from the defaults: ANN, volume 10, nothing on, no window size.
    const Case cases[] = {
        {"name = BOB", true, "BOB", 10, false, false, false, 0, 0},
        {"name=bob", true, "BOB", 10, false, false, false, 0, 0},
        {"  name   =   Zed99  \r", true, "ZED99", 10, false, false, false, 0, 0},
        {"name = ABCDEFGHIJKL", true, "ABCDEFGHIJKL", 10, false, false, false, 0, 0},
        {"name = ABCDEFGHIJKLM", false, "ANN", 10, false, false, false, 0, 0},
        {"name = J\xc3\xbcrgen", false, "ANN", 10, false, false, false, 0, 0},
        {"name = A B", false, "ANN", 10, false, false, false, 0, 0},
        {"name =", false, "ANN", 10, false, false, false, 0, 0},
        {"volume = 0", true, "ANN", 0, false, false, false, 0, 0},
        {"volume = 7", true, "ANN", 7, false, false, false, 0, 0},
        {"volume = 11", false, "ANN", 10, false, false, false, 0, 0},
        {"volume = -1", false, "ANN", 10, false, false, false, 0, 0},
        {"volume = 0.5", false, "ANN", 10, false, false, false, 0, 0},
        {"volume = 99999999999999", false, "ANN", 10, false, false, false, 0, 0},
        {"muted = yes", true, "ANN", 10, true, false, false, 0, 0},
        {"muted = on", true, "ANN", 10, true, false, false, 0, 0},
        {"muted = maybe", false, "ANN", 10, false, false, false, 0, 0},
        {"fullscreen = true", true, "ANN", 10, false, true, false, 0, 0},
        {"fullscreen = 1", true, "ANN", 10, false, true, false, 0, 0},
        {"reduced_motion = yes", true, "ANN", 10, false, false, true, 0, 0},
        {"reduced_motion = YES", false, "ANN", 10, false, false, false, 0, 0},
        {"window_width = 1600", true, "ANN", 10, false, false, false, 1600, 0},
        {"window_height = 240", true, "ANN", 10, false, false, false, 0, 240},
        {"window_width = 100", false, "ANN", 10, false, false, false, 0, 0},
        {"window_height = 20000", false, "ANN", 10, false, false, false, 0, 0},
        {"online = yes", true, "ANN", 10, false, false, false, 0, 0, true, ""},
        {"online = perhaps", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://127.0.0.1:8412", true, "ANN", 10, false, false, false, 0, 0, false, "http://127.0.0.1:8412"},
        {"board = http://scores.example-bar.net:80/", true, "ANN", 10, false, false, false, 0, 0, false,
         "http://scores.example-bar.net:80/"},
        {"board =", true, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = https://scores.example.net:443", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://scores.example.net", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://:8412", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://host:0", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://host:65536", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://host:8412/api/v1", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://me@host:8412", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://ho st:8412", false, "ANN", 10, false, false, false, 0, 0, false, ""},
        {"board = http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:1", false, "ANN",
         10, false, false, false, 0, 0, false, ""},
        {"colour = blue", false, "ANN", 10, false, false, false, 0, 0},
        {"volume", false, "ANN", 10, false, false, false, 0, 0},
        {"= 5", false, "ANN", 10, false, false, false, 0, 0},
        {"# volume = 3", true, "ANN", 10, false, false, false, 0, 0},
        {"; muted = yes", true, "ANN", 10, false, false, false, 0, 0},
        {"", true, "ANN", 10, false, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        // The lower-case "ann" comes out as ANN, so the default name is upper-cased as well.
        Settings s = defaultSettings("ann");
        said.clear();
        // The result is the number of lines refused.
        const int refused = parseSettings(c.line, std::strlen(c.line), &s, collect);
        EXPECT_EQ(refused, c.taken ? 0 : 1) << c.line;
        EXPECT_EQ(said.size(), c.taken ? 0u : 1u) << c.line;
        if (!said.empty()) {
            EXPECT_NE(said[0].find("line 1 is ignored"), std::string::npos) << said[0];
        }
        EXPECT_STREQ(s.name, c.name) << c.line;
        EXPECT_EQ(s.volume, c.volume) << c.line;
        EXPECT_EQ(s.muted, c.muted) << c.line;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.line;
        EXPECT_EQ(s.reducedMotion, c.reduced) << c.line;
        EXPECT_EQ(s.windowWidth, c.width) << c.line;
        EXPECT_EQ(s.windowHeight, c.height) << c.line;
        EXPECT_EQ(s.online, c.online) << c.line;
        EXPECT_STREQ(s.board, c.board) << c.line;
    }
}

TEST(SettingsFile, BadLinesDoNotSpoilTheGoodOnesAndAFileReadsBackAsWritten)
{
    // Refused lines: 3 (unknown key), 5 (300 x's), 7 (a volume that is not a number) and 8 (a NUL
    // inside the line), four in all.
    const std::string text = "# mine\nvolume = 3\ncolour = red\nmuted = yes\n" + std::string(300, 'x') +
                             "\nname = DOT\nvolume = loud\n" + std::string("fullscreen = yes\0no", 19) +
                             "\nwindow_width = 800\nwindow_height = 600";
    Settings s = defaultSettings("ANN");
    said.clear();
    EXPECT_EQ(parseSettings(text.data(), text.size(), &s, collect), 4);
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("line 3"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("line 5"), std::string::npos) << said[1];
    EXPECT_EQ(s.volume, 3) << "the bad volume on line 7 leaves the good one of line 2";
    EXPECT_TRUE(s.muted);
    EXPECT_FALSE(s.fullscreen) << "a line with a NUL in it is not half-read";
    EXPECT_STREQ(s.name, "DOT");
    EXPECT_EQ(s.windowWidth, 800);
    EXPECT_EQ(s.windowHeight, 600) << "the last line needs no line end";

    // Set before writing, so the round trip covers online and board as well.
    s.online = true;
    std::snprintf(s.board, sizeof s.board, "http://10.0.0.2:8412");
    char image[SETTINGS_FILE_MAX];
    const size_t size = formatSettings(s, image, sizeof image);
    ASSERT_GT(size, 0u);
    // Starting from defaults for another name means every field in back has to come from the
    // written image.
    Settings back = defaultSettings("OTHER");
    EXPECT_EQ(parseSettings(image, size, &back, collect), 0);
    EXPECT_TRUE(sameSettings(back, s));
}

// Runs the store in a temporary folder, with the environment changed so that every path it can
// choose falls under root.
class SettingsStore : public ::testing::Test {
protected:
    testfs::TempFolder folder{"bottlebat-settings"};
    const std::string root = folder.path();
    testfs::ScopedEnvironment environment;

    void SetUp() override
    {
        // Never the real home: every folder the store could choose is under root.
        environment.set("HOME", root + "/home");
        // Without these, the path could come from the tester's own machine rather than from HOME.
        environment.unset("XDG_CONFIG_HOME");
        environment.unset("BOTTLEBAT_DATA_DIR");
        // A first start takes its name from USER, cleaned to TESTER.
        environment.set("USER", "tester");
    }
    void TearDown() override
    {
        // Restored before the reload so loadSettings picks its folder from the tests' own
        // environment again.
        environment.restore();
        loadSettings(); // back to the tests' own folder
    }
};

TEST_F(SettingsStore, TheFileLivesInTheConfigFolderAndIsThereAtTheNextStart)
{
    struct Case {
        const char *xdg;
        std::string expected;
    };
    // An unset or relative XDG_CONFIG_HOME falls back to HOME/.config; only an absolute one is
    // used. "/ABS" is a marker the loop turns into root/xdg.
    const Case cases[] = {
        {nullptr, root + "/home/.config/bottlebat/settings.ini"},
        {"relative/dir", root + "/home/.config/bottlebat/settings.ini"},
        {"/ABS", root + "/xdg/bottlebat/settings.ini"},
    };
    for (const Case &c : cases) {
        if (c.xdg == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", std::strcmp(c.xdg, "/ABS") == 0 ? (root + "/xdg").c_str() : c.xdg, 1);
        }
        loadSettings();
        EXPECT_EQ(std::string(settingsPath()), c.expected);
        EXPECT_STREQ(currentSettings().name, "TESTER") << "a first start takes the account's name";
        Settings changed = currentSettings();
        changed.volume = 4;
        changed.reducedMotion = true;
        // The changes must outlive the reload that follows.
        changeSettings(changed);
        loadSettings();
        EXPECT_EQ(currentSettings().volume, 4);
        EXPECT_TRUE(currentSettings().reducedMotion);
    }
}

// A valid line followed by binary bytes: the whole file is refused and volume stays at its default
// of 10, not 3.
TEST_F(SettingsStore, AFileThatIsNotTextIsSetAsideAndTheDefaultsUsed)
{
    setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    loadSettings();
    const std::string path = settingsPath();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The length is given because the bytes hold a NUL; 11 bytes of text, then 6 of binary.
    fwrite("volume = 3\n\x89PNG\x00\x01", 1, 17, f);
    fclose(f);
    // The store reports that the file was set aside on stdout, so stdout is captured to check it.
    testing::internal::CaptureStdout();
    loadSettings();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(currentSettings().volume, 10);
    EXPECT_NE(log.find("set aside as"), std::string::npos) << log;
    // Counts files starting with settings.ini.broken-; exactly one must have been set aside.
    int asides = 0;
    DIR *dir = opendir((root + "/xdg/bottlebat").c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir)) asides += std::strncmp(e->d_name, "settings.ini.broken-", 20) == 0;
    closedir(dir);
    EXPECT_EQ(asides, 1);
}

} // namespace
