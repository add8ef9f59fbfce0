#include "platform/dos/list_line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gleaner {
namespace {

// The lines of bytes fed in pieces of size bytes (the last piece shorter), then the end.
std::vector<std::string> linesFedInPieces(const std::string& bytes, std::size_t size) {
    ListLineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        splitter.feed(std::string_view(bytes).substr(at, size));
        while (const auto line = splitter.next()) lines.push_back(*line);
    }
    splitter.end();
    while (const auto line = splitter.next()) lines.push_back(*line);
    EXPECT_TRUE(splitter.finished());
    return lines;
}

// Every row holds however the bytes come: whole, byte by byte, or in pieces of 2 and 3.
TEST(ListLineSplitterTest, LinesAreTheSameWhereverTheReadsCutThem) {
    struct Row {
        const char* label;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows{
        {"nothing", "", {}},
        {"line ends", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a last line end adds no line", "a\r\n", {"a"}},
        {"empty lines count", "\r\n\n\r\r\n", {"", "", "", ""}},
        {"a CR LF cut between its bytes is one end", "a\r\nb", {"a", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"a Ctrl-Z ends the list",
         "a\r\nb\x1A"
         "c\r\n",
         {"a", "b"}},
        {"a Ctrl-Z at a line's start",
         "a\r\n\x1A"
         "b",
         {"a"}},
        {"a Ctrl-Z after a CR", "a\r\x1A\n", {"a"}},
        {"a Ctrl-Z first",
         "\x1A"
         "a",
         {}},
        {"other bytes are the line's", std::string("a\tb \0c\x0c", 7), {std::string("a\tb \0c\x0c", 7)}},
        {"a long line keeps its start", std::string(70000, 'x') + "\r\ny", {std::string(65535, 'x'), "y"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (const std::size_t size : {row.bytes.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(linesFedInPieces(row.bytes, size), row.lines);
        }
    }
}

// A line is handed over only once its end has come: a read boundary never splits it.
TEST(ListLineSplitterTest, ALineWaitsForItsEnd) {
    ListLineSplitter splitter;
    splitter.feed("a.txt.b");
    EXPECT_FALSE(splitter.ready());
    EXPECT_FALSE(splitter.finished());
    splitter.feed("ak\r");
    ASSERT_TRUE(splitter.ready());
    EXPECT_EQ(splitter.next(), "a.txt.bak");
    splitter.feed("\n");
    EXPECT_FALSE(splitter.ready());
    splitter.end();
    EXPECT_TRUE(splitter.finished());
    EXPECT_EQ(splitter.next(), std::nullopt);
}

}  // namespace
}  // namespace gleaner
