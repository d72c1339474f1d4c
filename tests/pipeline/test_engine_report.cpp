// The engine's answer file: decoding its entries and reading files the engine
// left behind with a byte limit, regular files only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CappedFile.h"
#include "EngineJobResult.h"
#include "FileError.h"
#include "test_files.h"

using namespace quorvane;

// Checks decodeEngineReport and encodeEngineReport on strings in memory, then readFileCapped and
// regularFileSize on real files in a temporary folder. The decoder answers with an optional list:
// one bad entry, key value or stray byte makes it refuse the whole report, so a caller gets no
// partial list. The file functions report refusal by throwing FileError instead, and its kind
// tells an unacceptable file from a failed system call. The two halves meet in
// kEngineReportMaxBytes, the limit given to the reader, and kEngineReportMaxDepth, the limit the
// decoder keeps on nesting.
TEST(EngineReport, DecodesEntriesAndRefusesAnythingElse) {
    using Entries = std::vector<EngineJobResult>;
    // A nullopt in expected means the text is refused, while an empty list is a successful decode
    // of no entries, so "[]" and "" have different answers. The number rows catch a decoder that
    // goes through double: 9007199254740993 is 2^53 + 1 and would come back as ...992, and
    // 4503599627370496.5 would lose its half and pass for an integer.
    struct Case {
        const char* text;
        std::optional<Entries> expected;
    } cases[] = {
        {"[]", Entries{}},
        {R"([{"originalSizeFallback":false,"inputBytes":1234}])", Entries{{std::nullopt, false, 1234}}},
        {R"( [ {"error":"图片尺寸超出处理范围","originalSizeFallback":false} ,
              {"originalSizeFallback":true} ] )",
         Entries{{"图片尺寸超出处理范围", false, std::nullopt}, {std::nullopt, true, std::nullopt}}},
        // Other keys are ignored whatever they hold; null counts as absent.
        {R"([{"originalSizeFallback":true,"extra":[1,{"a":null}],"error":null,"inputBytes":null}])",
         Entries{{std::nullopt, true, std::nullopt}}},
        {R"([{"originalSizeFallback":false,"inputBytes":5.0}])", Entries{{std::nullopt, false, 5}}},
        {R"([{"error":"\u00e9\ud83d\ude00\n","originalSizeFallback":false}])",
         Entries{{"é😀\n", false, std::nullopt}}},
        // originalSizeFallback is required and must be true or false.
        {R"([{"inputBytes":3}])", std::nullopt},
        {R"([{"originalSizeFallback":1}])", std::nullopt},
        {R"([{"originalSizeFallback":"true"}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"error":7}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":5.5}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":"5"}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":99999999999999999999}])", std::nullopt},
        {R"([{"originalSizeFallback":false}, 3])", std::nullopt},
        {R"({"originalSizeFallback":false})", std::nullopt},
        {R"([{"originalSizeFallback":false}] x)", std::nullopt},
        {R"([{"originalSizeFallback":false},])", std::nullopt},
        {R"([{"originalSizeFallback":tru}])", std::nullopt},
        {"[{\"error\":\"\xff\",\"originalSizeFallback\":false}]", std::nullopt},          // not UTF-8
        {"[{\"error\":\"\xed\xa0\x80\",\"originalSizeFallback\":false}]", std::nullopt},  // a raw surrogate
        {R"([{"error":"\ud800","originalSizeFallback":false}])", std::nullopt},   // an unpaired escape
        {"[{\"error\":\"a\nb\",\"originalSizeFallback\":false}]", std::nullopt},  // raw control character
        {"", std::nullopt},
        {"\xef\xbb\xbf[]", std::nullopt},  // a byte-order mark
        {"[] // note", std::nullopt},
        {R"([{"originalSizeFallback":false,"x":1e999}])", std::nullopt},  // not finite, even where ignored
        // A repeated key keeps its last value, whatever the earlier one held.
        {R"([{"originalSizeFallback":"no","error":"a","originalSizeFallback":true,"error":null}])",
         Entries{{std::nullopt, true, std::nullopt}}},
        {R"([{"originalSizeFallback":true,"inputBytes":1,"inputBytes":[1]}])", std::nullopt},
        // "inputBytes" is an integer exactly, however it is written, within 64 bits.
        {R"([{"originalSizeFallback":false,"inputBytes":-0}])", Entries{{std::nullopt, false, 0}}},
        {R"([{"originalSizeFallback":false,"inputBytes":12.5e1}])", Entries{{std::nullopt, false, 125}}},
        {R"([{"originalSizeFallback":false,"inputBytes":1250e-1}])", Entries{{std::nullopt, false, 125}}},
        {R"([{"originalSizeFallback":false,"inputBytes":9007199254740993.0}])",
         Entries{{std::nullopt, false, 9007199254740993}}},
        {R"([{"originalSizeFallback":false,"inputBytes":9223372036854775807}])",
         Entries{{std::nullopt, false, INT64_MAX}}},
        {R"([{"originalSizeFallback":false,"inputBytes":-9223372036854775808}])",
         Entries{{std::nullopt, false, INT64_MIN}}},
        {R"([{"originalSizeFallback":false,"inputBytes":4503599627370496.5}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":1251e-1}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":9223372036854775808}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":-9223372036854775809}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":1e19}])", std::nullopt},
        {R"([{"originalSizeFallback":false,"inputBytes":1e-400}])", std::nullopt},
    };
    // The text is streamed on failure because the rows carry no other name.
    for (const auto& c : cases) EXPECT_EQ(c.expected, decodeEngineReport(c.text)) << c.text;

    // A value may lie inside kEngineReportMaxDepth containers, and no deeper;
    // far deeper nesting is refused without exhausting anything.
    auto nested = [](int containers, const std::string& inner) {
        // The answer array and the entry object are two of the containers.
        return "[{\"originalSizeFallback\":false,\"x\":" + std::string(containers - 2, '[') + inner +
               std::string(containers - 2, ']') + "}]";
    };
    // The array and the object make two containers and the brackets add kEngineReportMaxDepth - 2,
    // so the 1 sits inside exactly the permitted number.
    EXPECT_TRUE(decodeEngineReport(nested(kEngineReportMaxDepth, "1")));
    // One bracket pair more, but empty: the innermost array is itself a value inside
    // kEngineReportMaxDepth containers and holds nothing deeper, so it still passes.
    EXPECT_TRUE(decodeEngineReport(nested(kEngineReportMaxDepth + 1, "")));
    // The same brackets with a 1 inside put that value one container too deep.
    EXPECT_FALSE(decodeEngineReport(nested(kEngineReportMaxDepth + 1, "1")));
    // A decoder that recursed through every level before checking the depth could run out of stack
    // here.
    EXPECT_FALSE(decodeEngineReport(nested(100000, "")));
}

TEST(EngineReport, EncodingLeavesOptionalFieldsOutAndReadsBack) {
    // Between them the two entries leave out each optional field once, and the quotes and Chinese
    // text exercise escaping and UTF-8.
    std::vector<EngineJobResult> entries = {{"坏了 \"quoted\"", false, std::nullopt},
                                            {std::nullopt, true, 42}};
    std::string text = encodeEngineReport(entries);
    EXPECT_EQ(
        R"([{"error":"坏了 \"quoted\"","originalSizeFallback":false},{"originalSizeFallback":true,"inputBytes":42}])",
        text);
    // Omitted keys must decode to nullopt again, or the round trip would not be equal.
    EXPECT_EQ(entries, decodeEngineReport(text));
}

TEST(CappedFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
    qvtest::TempDir dir;
    std::string path = dir.file("report.json");
    // Spaces are enough because the reader looks at the size and not at the content.
    qvtest::write_file(path, std::vector<uint8_t>(kEngineReportMaxBytes, ' '));
    // The limit is inclusive: a file of exactly that many bytes is returned in full.
    EXPECT_EQ(kEngineReportMaxBytes, readFileCapped(path, kEngineReportMaxBytes).size());
    qvtest::write_file(path, std::vector<uint8_t>(kEngineReportMaxBytes + 1, ' '));
    try {
        // The result is dropped, since reaching the next line already means that no exception
        // came.
        readFileCapped(path, kEngineReportMaxBytes);
        FAIL() << "a file over the limit was read";
    } catch (const FileError& e) {
        // Being too large counts as a corrupt file and not as a system error, so no errno is
        // involved.
        EXPECT_EQ(FileError::Kind::corruptFile, e.kind());
    }
    // An empty file is a valid read with an empty result, so refusing empty content is left to the
    // decoder.
    qvtest::write_file(path, {});
    EXPECT_TRUE(readFileCapped(path, 10).empty());
}

TEST(CappedFile, OnlyRegularFilesAreRead) {
    qvtest::TempDir dir;
    // The link below points to this readable file, so being a link is the only reason left for
    // refusing it.
    qvtest::write_file(dir.file("real"), {'[', ']'});
    ASSERT_EQ(0, symlink(dir.file("real").c_str(), dir.file("link").c_str()));
    // Nobody opens the writing end, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    for (const char* name : {"link", "fifo", "folder"}) {
        try {
            readFileCapped(dir.file(name), 100);
            // ADD_FAILURE lets the loop go on to the remaining names, where FAIL would leave the
            // test.
            ADD_FAILURE() << name << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(FileError::Kind::corruptFile, e.kind()) << name;
        }
        // Asking for the size follows the same rule as reading, so a link does not yield the size
        // of its target.
        EXPECT_THROW(regularFileSize(dir.file(name)), FileError) << name;
    }
    try {
        readFileCapped(dir.file("missing"), 100);
        FAIL() << "a missing file was read";
    } catch (const FileError& e) {
        // A missing file keeps its errno under the posix kind, which lets a caller tell "not
        // there" from "there but unacceptable".
        EXPECT_EQ(FileError::Kind::posix, e.kind());
        EXPECT_EQ(ENOENT, e.code());
    }
    EXPECT_EQ(2, regularFileSize(dir.file("real")));
}
