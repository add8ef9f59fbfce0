// The program as a user gets it: the manual page, an install into a prefix, the Debian package.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "run/program_version.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::dosName;
using testing::shellQuoted;
using testing::TempDir;

const fs::path manualPage = fs::path(GLEANER_SOURCE_DIR) / "man" / "gleaner.1";

bool onPath(const std::string& tool) { return commandOutput({"sh", "-c", "command -v " + shellQuoted(tool)}) != ""; }

// What the shell command wrote to standard output and standard error, and its status.
std::string everythingFrom(const std::string& command) {
    return commandOutput({"sh", "-c", command + " 2>&1; echo \"status $?\""});
}

TEST(ManualPageTest, RendersWithoutWarningsAndNamesTheVersion) {
    if (!onPath("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    // A page that renders on a plain ASCII terminal holds no glyph that one lacks.
    for (const char* device : {"utf8", "ascii"}) {
        SCOPED_TRACE(device);
        const std::string page = shellQuoted(manualPage.string());
        EXPECT_EQ(everythingFrom(std::string("LC_ALL=C groff -man -ww -z -T") + device + " " + page), "status 0\n");
    }
    const std::string shown =
        commandOutput({"sh", "-c", "LC_ALL=C groff -man -Tascii -P-cbou " + shellQuoted(manualPage.string())});
    EXPECT_NE(shown.find("gleaner " + std::string(programVersion)), std::string::npos) << shown;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "FILES", "NOTES"}) {
        EXPECT_NE(shown.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

TEST(InstallTest, InstalledProgramSearchesAndHasItsPageAndReadme) {
    TempDir prefix;
    ASSERT_EQ(everythingFrom(shellQuoted(GLEANER_CMAKE) + " --install " + shellQuoted(GLEANER_BUILD_DIR) +
                             " --prefix " + shellQuoted(prefix.path().string()) + " > /dev/null"),
              "status 0\n");
    for (const char* installed : {"bin/gleaner", "share/man/man1/gleaner.1", "share/doc/gleaner/README.md"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.path() / installed)) << installed;
    }
    const std::string program = (prefix.path() / "bin" / "gleaner").string();
    EXPECT_EQ(commandOutput({program, "--version"}), "gleaner " + std::string(programVersion) + "\n");

    TempDir dir;
    const fs::path notes = dir.write("notes.txt", "first line\nsays hello\n");
    const std::string report = commandOutput({program, dosName(notes), "HELLO"});
    std::string header = "FILE: " + dosName(notes);
    for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(report.find(header + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("--  first linesays hello"), std::string::npos) << report;
}

TEST(PackageTest, DebianPackageHoldsTheProgramItsPageAndItsLibraries) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"}) {
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (Debian packages dpkg-dev, file)";
    }
    TempDir out;
    ASSERT_EQ(everythingFrom(shellQuoted(GLEANER_CPACK) + " -G DEB --config " +
                             shellQuoted((fs::path(GLEANER_BUILD_DIR) / "CPackConfig.cmake").string()) + " -B " +
                             shellQuoted(out.path().string()) + " > /dev/null"),
              "status 0\n");
    std::string architecture = commandOutput({"dpkg", "--print-architecture"});
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    const fs::path package = out.path() / ("gleaner_" + std::string(programVersion) + "_" + architecture + ".deb");
    ASSERT_TRUE(fs::is_regular_file(package)) << package;

    const std::string contents = commandOutput({"dpkg-deb", "--contents", package.string()});
    for (const char* file :
         {"./usr/bin/gleaner", "./usr/share/man/man1/gleaner.1", "./usr/share/doc/gleaner/README.md"}) {
        EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << contents;
    }
    auto field = [&](const std::string& name) {
        return commandOutput({"dpkg-deb", "--field", package.string(), name});
    };
    EXPECT_EQ(field("Package"), "gleaner\n");
    EXPECT_EQ(field("Version"), std::string(programVersion) + "\n");
    EXPECT_EQ(field("Architecture"), architecture + "\n");
    EXPECT_EQ(field("Section"), "utils\n");
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 (>= ", "libstdc++6 (>= "}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    const std::string description = field("Description");
    EXPECT_TRUE(description.starts_with("Block-by-block phrase finder")) << description;
    EXPECT_NE(description.find("\n Every file is read in fixed 70-byte blocks"), std::string::npos) << description;
}

}  // namespace
}  // namespace gleaner
