// Where the game looks for its data: beside the binary (an unpacked release), in the
// installed layout's share folder (the Debian package), else the current folder (the
// repository, where developers and the window tests run it).
// Linux only: Windows and the browser read the current folder, which the other tests cover.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/asset_location.h"

namespace {

class AssetLocation : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        char folder[] = "/tmp/bottlebat-assets-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }

    // Makes root/FOLDER/gfx/tex_title.png (a data folder as the game recognises it).
    void dataIn(const std::string &folder)
    {
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/" + folder + "/gfx'").c_str()), 0);
        FILE *f = std::fopen((root + "/" + folder + "/gfx/tex_title.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
};

TEST_F(AssetLocation, FindsTheDataWhereEachLayoutKeepsIt)
{
    struct Case {
        const char *what;
        const char *dataAt;  // folder (under root) given a data folder, or nullptr
        const char *binary;  // the binary's path under root
        const char *expected; // the answer under root, or "" for the current folder
    };
    const Case cases[] = {
        {"unpacked tarball: beside the binary", "bottlebat-1.0", "bottlebat-1.0/bottlebat", "bottlebat-1.0/"},
        {"installed: PREFIX/games and PREFIX/share/games/bottlebat", "usr/share/games/bottlebat",
         "usr/games/bottlebat", "usr/share/games/bottlebat/"},
        {"a build folder with no data: the current folder", nullptr, "repo/build/bottlebat", ""},
        {"data two levels off is no one's layout", "share/games/bottlebat", "usr/games/bottlebat", ""},
        {"a folder named gfx with no title picture is not the data", nullptr, "half/bottlebat", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case in a folder of its own under this test's root.
        const std::string at = "case" + std::to_string(n++) + "/";
        if (c.dataAt != nullptr) dataIn(at + c.dataAt);
        const std::string binary = root + "/" + at + c.binary;
        ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + binary + "')\"").c_str()), 0);
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/" + at + "half/gfx'").c_str()), 0);
        const std::string expected = c.expected[0] == '\0' ? "" : root + "/" + at + c.expected;
        EXPECT_EQ(findAssetFolder(binary), expected) << c.what;
    }
}

TEST_F(AssetLocation, BesideTheBinaryWinsOverAnInstalledCopy)
{
    // A release unpacked inside a prefix that also has an installed game keeps its own data.
    dataIn("usr/games");
    dataIn("usr/share/games/bottlebat");
    EXPECT_EQ(findAssetFolder(root + "/usr/games/bottlebat"), root + "/usr/games/");
}

TEST(AssetLocationPaths, ABinaryWithNoFolderReadsTheCurrentFolder)
{
    EXPECT_EQ(findAssetFolder("bottlebat"), "");
    // The unit tests' own binary has no data beside it: paths stay as the catalogue has them,
    // relative to the repository the tests run in.
    EXPECT_EQ(assetPath("gfx/tex_title.png"), "gfx/tex_title.png");
}

} // namespace

#endif
