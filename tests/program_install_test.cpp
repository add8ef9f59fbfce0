// The program as a user gets it: the manual page, an install into a prefix, the Debian package.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "run/program_version.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::dosName;
using testing::readFileBytes;
using testing::shellQuoted;
using testing::TempDir;

// The page as it stands in the source tree. One test renders it from here, and the install test
// compares the installed copy with its bytes.
const fs::path manualPage = fs::path(GLEANER_SOURCE_DIR) / "man" / "gleaner.1";

// The lookup needs a shell because command is built into it. A tool that is not found prints
// nothing there, so empty output is the answer and the status is not looked at.
bool onPath(const std::string& tool) { return commandOutput({"sh", "-c", "command -v " + shellQuoted(tool)}) != ""; }

// The first of the tools that is not installed, or "".
std::string missingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (!onPath(tool)) return tool;
    }
    return "";
}

// What the shell command wrote to standard output and standard error, and its status.
std::string everythingFrom(const std::string& command) {
    // The echo runs whether or not the command failed, so a silent success gives exactly "status
    // 0\n" and callers compare the whole string. When a command ends in "> /dev/null", the 2>&1
    // after it sends standard error there too, and only the status line is left.
    return commandOutput({"sh", "-c", command + " 2>&1; echo \"status $?\""});
}

TEST(ManualPageTest, RendersWithoutWarningsAndNamesTheVersion) {
    if (!onPath("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    // A page that renders on a plain ASCII terminal holds no glyph that one lacks.
    for (const char* device : {"utf8", "ascii"}) {
        SCOPED_TRACE(device);
        const std::string page = shellQuoted(manualPage.string());
        // -z drops the formatted page and -ww turns on every warning, so anything before the
        // status line is a complaint from groff.
        EXPECT_EQ(everythingFrom(std::string("LC_ALL=C groff -man -ww -z -T") + device + " " + page), "status 0\n");
    }
    // The -P options tell the terminal driver to use no colour escapes, overstriking or
    // underlining. Without them control characters could stand between the letters and the
    // searches below would miss.
    const std::string shown =
        commandOutput({"sh", "-c", "LC_ALL=C groff -man -Tascii -P-cbou " + shellQuoted(manualPage.string())});
    EXPECT_NE(shown.find("gleaner " + std::string(programVersion)), std::string::npos) << shown;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "FILES", "NOTES"}) {
        // The line breaks on both sides accept the word only as a heading alone on its line at the
        // left margin, not within running text.
        EXPECT_NE(shown.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

TEST(InstallTest, InstalledProgramSearchesAndHasItsPageAndReadme) {
    TempDir prefix;
    // Installs from the existing build directory and compiles nothing. It is an ASSERT because all
    // that follows reads files under the prefix.
    ASSERT_EQ(everythingFrom(shellQuoted(GLEANER_CMAKE) + " --install " + shellQuoted(GLEANER_BUILD_DIR) +
                             " --prefix " + shellQuoted(prefix.path().string()) + " > /dev/null"),
              "status 0\n");
    for (const char* installed : {"bin/gleaner", "share/man/man1/gleaner.1.gz", "share/doc/gleaner/README.md",
                                  "share/doc/gleaner/changelog.gz", "share/doc/gleaner/copyright"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.path() / installed)) << installed;
    }
    const std::string page = commandOutput({"gzip", "-dc", (prefix.path() / "share/man/man1/gleaner.1.gz").string()});
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not both pages.
    EXPECT_TRUE(page == readFileBytes(manualPage)) << "the installed page is not man/gleaner.1";
    const std::string program = (prefix.path() / "bin" / "gleaner").string();
    EXPECT_EQ(commandOutput({program, "--version"}), "gleaner " + std::string(programVersion) + "\n");

    TempDir dir;
    const fs::path notes = dir.write("notes.txt", "first line\nsays hello\n");
    const std::string report = commandOutput({program, dosName(notes), "HELLO"});
    std::string header = "FILE: " + dosName(notes);
    // The report shows the path in capitals. The cast to unsigned char is needed because toupper
    // is undefined for negative values, which a plain char may hold.
    for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(report.find(header + "\n"), std::string::npos) << report;
    // The file's 22 bytes fit in one 70-byte block, which is shown as one line without its line
    // breaks, so "first line" and "says hello" run together. The phrase was given as HELLO, so
    // this also shows that case is ignored.
    EXPECT_NE(report.find("--  first linesays hello"), std::string::npos) << report;
}

std::string debianArchitecture() {
    std::string architecture = commandOutput({"dpkg", "--print-architecture"});
    // Cuts the line break that ends the output: for "amd64\n" the last other character is at 4, so
    // erasing starts at 5. With empty output npos + 1 wraps to 0 and the string stays empty.
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    return architecture;
}

// The Debian package that cpack makes of the build, in out.
fs::path debianPackage(const TempDir& out) {
    // ASSERT cannot be used in a function that returns a value, so a failed cpack is only recorded
    // here and each caller asserts that the package file exists.
    EXPECT_EQ(everythingFrom(shellQuoted(GLEANER_CPACK) + " -G DEB --config " +
                             shellQuoted((fs::path(GLEANER_BUILD_DIR) / "CPackConfig.cmake").string()) + " -B " +
                             shellQuoted(out.path().string()) + " > /dev/null"),
              "status 0\n");
    return out.path() / ("gleaner_" + std::string(programVersion) + "_" + debianArchitecture() + ".deb");
}

TEST(PackageTest, DebianPackageHoldsTheProgramItsPageAndItsLibraries) {
    // The test itself runs only dpkg-deb. The other two are for cpack, which uses them to work out
    // the libraries the package depends on.
    const std::string missing = missingTool({"dpkg-deb", "dpkg-shlibdeps", "file"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (Debian packages dpkg-dev, file)";
    TempDir out;
    const fs::path package = debianPackage(out);
    ASSERT_TRUE(fs::is_regular_file(package)) << package;

    const std::string contents = commandOutput({"dpkg-deb", "--contents", package.string()});
    for (const char* file :
         {"./usr/bin/gleaner", "./usr/share/man/man1/gleaner.1.gz", "./usr/share/doc/gleaner/README.md",
          "./usr/share/doc/gleaner/changelog.gz", "./usr/share/doc/gleaner/copyright"}) {
        // The space before and the line break after make the path match as a whole, not as part of
        // a longer one.
        EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << contents;
    }
    auto field = [&](const std::string& name) {
        return commandOutput({"dpkg-deb", "--field", package.string(), name});
    };
    EXPECT_EQ(field("Package"), "gleaner\n");
    EXPECT_EQ(field("Version"), std::string(programVersion) + "\n");
    // debianArchitecture strips the line break that dpkg-deb prints after a field, so it is put
    // back here.
    EXPECT_EQ(field("Architecture"), debianArchitecture() + "\n");
    EXPECT_EQ(field("Section"), "utils\n");
    const std::string depends = field("Depends");
    // The version numbers are left out because they depend on the system the build was made on.
    for (const char* library : {"libc6 (>= ", "libstdc++6 (>= "}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    const std::string description = field("Description");
    EXPECT_TRUE(description.starts_with("Block-by-block phrase finder")) << description;
    // In a control file the lines after the first of a description begin with a space, hence the
    // one after the line break.
    EXPECT_NE(description.find("\n Every file is read in fixed 70-byte blocks"), std::string::npos) << description;
}

// Only an optimised build without a sanitizer is hardened and so made as a release package.
TEST(PackageTest, LintianFindsNothingToSayAndTheProgramIsHardened) {
    if (!GLEANER_HARDENED) GTEST_SKIP() << "this build is not hardened: the release, ci and similar presets are";
    const std::string missing = missingTool({"dpkg-deb", "dpkg-shlibdeps", "file", "lintian", "nm"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing << " is not installed (Debian packages dpkg-dev, file, lintian, binutils)";
    }
    TempDir out;
    const fs::path package = debianPackage(out);
    ASSERT_TRUE(fs::is_regular_file(package)) << package;
    // Every tag, down to the pedantic and experimental ones. Run as root, as CI is, lintian says
    // so; that is no tag.
    std::string said =
        everythingFrom("lintian --display-info --display-experimental --pedantic " + shellQuoted(package.string()));
    const std::string asRoot = "running with root privileges is not recommended!\n";
    // The notice is erased together with its line break, so that a run as root and one as another
    // user compare equal below.
    if (const size_t at = said.find(asRoot); at != std::string::npos) said.erase(at, asRoot.size());
    EXPECT_EQ(said, "status 0\n");
    // lintian checks the checked functions, the read-only GOT bound at start and the PIE, but not
    // the stack canaries.
    TempDir unpacked;
    // Unpacks the files only: nothing is installed and no package script runs.
    ASSERT_EQ(
        everythingFrom("dpkg-deb -x " + shellQuoted(package.string()) + " " + shellQuoted(unpacked.path().string())),
        "status 0\n");
    // -D reads the dynamic symbols, which stay in a stripped program. Code with stack canaries
    // calls __stack_chk_fail from the C library, and the @ begins the symbol's version.
    const std::string symbols = commandOutput({"nm", "-D", (unpacked.path() / "usr/bin/gleaner").string()});
    EXPECT_NE(symbols.find(" __stack_chk_fail@"), std::string::npos) << symbols;
}

}  // namespace
}  // namespace gleaner
