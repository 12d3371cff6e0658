/*
 * Checks that a byte stream yields the same records wherever it is split, and that a record
 * becomes one printable line. The splitting test feeds each input to a fresh stream at several
 * piece sizes; the formatting test passes whole records directly, with no stream. Both take a
 * record as a kind byte, then text up to a closing zero byte.
 */
#include "diag/report_contexts.h"
#include "tools/errorpipe/record_stream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The s suffix keeps the zero bytes; a plain literal would stop at the first one.
const std::string ERROR_BYTES =
    "\0"s + CONTEXT_CLIENT_WM_CLOSE + "\nInvalid value returned from subroutine\0"s;
const std::string FATAL_BYTES = "\1"s + CONTEXT_INIT_MEMORY_POOL + "\nOut of memory\0"s;

// Bytes still unfinished at the end show only as a missing record. A piece of 0 would loop
// forever.
std::vector<std::string> FeedInPieces(const std::string& bytes, std::size_t piece) {
    errorpipe::RecordStream stream;
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        for (std::string& record : stream.Feed(std::string_view(bytes).substr(at, piece)))
            records.push_back(std::move(record));
    return records;
}

TEST(RecordStream, SplitsRecordsHoweverTheBytesArrive) {
    // 1 + 200 + 14 + 1 = 216 bytes, well over the 104 still kept below.
    const std::string overlong = "\0"s + std::string(200, 'x') + "\nOut of memory\0"s;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"one error record", ERROR_BYTES, {ERROR_BYTES}},
        {"error then fatal", ERROR_BYTES + FATAL_BYTES, {ERROR_BYTES, FATAL_BYTES}},
        {"empty context and text", "\0\n\0"s, {"\0\n\0"s}},
        {"unfinished record is held back", ERROR_BYTES + "\1Init"s, {ERROR_BYTES}},
        {"kind byte alone is held back", "\0"s, {}},
        {"overlong record dropped, the next one kept", overlong + FATAL_BYTES, {FATAL_BYTES}},
        {"record of exactly 104 bytes kept",
         "\0"s + std::string(101, 'c') + "\n\0"s,
         {"\0"s + std::string(101, 'c') + "\n\0"s}},
    };
    for (const Case& c : cases) {
        // Size 1 parts a zero kind byte from its text; size() + 1 delivers everything in one Feed.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.bytes.size() + 1}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", pieces of " << piece);
            EXPECT_EQ(FeedInPieces(c.bytes, piece), c.records);
        }
    }
}

TEST(RecordStream, FormatsOneLinePerRecord) {
    struct Case {
        std::string record;
        std::string line;
    };
    // The last line feed divides context from text, so earlier ones are escaped as \x0a; without
    // one, the text is empty.
    const Case cases[] = {
        {ERROR_BYTES, "error\t"s + CONTEXT_CLIENT_WM_CLOSE + "\tInvalid value returned from subroutine\n"},
        {FATAL_BYTES, "fatal\t"s + CONTEXT_INIT_MEMORY_POOL + "\tOut of memory\n"},
        {"\7Ctx\nText\0"s, "unknown\tCtx\tText\n"},
        {"\0no line feed\0"s, "error\tno line feed\t\n"},
        {"\0two\nlines\nText\0"s, "error\ttwo\\x0alines\tText\n"},
        {"\0tab\there\nbell\a\0"s, "error\ttab\\x09here\tbell\\x07\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorpipe::FormatRecord(c.record), c.line);
}

} // namespace
