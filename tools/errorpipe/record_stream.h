// Splitting the error pipe's byte stream into records and presenting them. Pure: no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace errorpipe {

// Collects one client's bytes and hands out whole records (each with its 0x00). A record that
// runs past ERROR_RECORD_SIZE (diag/error_record.h) is not ours: it is dropped up to its
// terminator. Bytes of an unfinished record stay here; dropping the stream drops them.
class RecordStream {
  public:
    // The records completed by these bytes, in order, each exactly as it travelled.
    std::vector<std::string> Feed(std::string_view bytes);

  private:
    std::string pending_;
    bool discarding_ = false;
};

// "error" or "fatal", a tab, the context, a tab, the message text, a line feed. The context
// ends at the last line feed (message texts hold none); control characters in either part are
// shown as \xNN so that one record stays one line. A kind other than 0 or 1 shows as "unknown".
std::string FormatRecord(std::string_view record);

} // namespace errorpipe
