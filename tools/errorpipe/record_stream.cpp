/*
 * Cuts a byte stream at its zero bytes and renders records as lines of text. Feed carries an
 * unfinished or skipped record over between calls, so each client needs its own RecordStream.
 */
#include "tools/errorpipe/record_stream.h"

#include "diag/error_record.h"

#include <cstdio>

namespace errorpipe {

namespace {

void AppendPrintable(std::string* line, std::string_view text) {
    for (const char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged instead of comparing as
        // negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            *line += escaped;
        } else {
            *line += c;
        }
    }
}

} // namespace

std::vector<std::string> RecordStream::Feed(std::string_view bytes) {
    std::vector<std::string> records;
    while (!bytes.empty()) {
        // At the start of a record the first byte is its kind, which may itself be 0x00.
        const bool atStart = !discarding_ && pending_.empty();
        // A lone kind byte finds no end from 1 and waits in pending_; the next call searches from
        // 0.
        const std::size_t end = bytes.find('\0', atStart ? 1 : 0);
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!discarding_) pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // Counts the terminator and runs before the push, so an oversized record is dropped even
        // when its end has arrived.
        if (pending_.size() > ERROR_RECORD_SIZE) {
            pending_.clear();
            discarding_ = true;
        }
        if (end == std::string_view::npos) break;
        if (!discarding_) records.push_back(std::move(pending_));
        pending_.clear();
        discarding_ = false;
    }
    return records;
}

std::string FormatRecord(std::string_view record) {
    std::string line;
    if (record.empty()) return line;
    const char kind = record.front();
    line = kind == RECORD_ERROR ? "error" : kind == RECORD_FATAL ? "fatal" : "unknown";
    record.remove_prefix(1);
    if (!record.empty() && record.back() == '\0') record.remove_suffix(1);
    const std::size_t split = record.rfind('\n');
    line += '\t';
    // Without a line feed, split is npos: all the text becomes the context and the message stays
    // empty.
    AppendPrintable(&line, record.substr(0, split));
    line += '\t';
    if (split != std::string_view::npos) AppendPrintable(&line, record.substr(split + 1));
    line += '\n';
    return line;
}

} // namespace errorpipe
