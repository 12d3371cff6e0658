// Error records, as diag/error_record.h lays them out, on the pipe "\PIPE\ERRORPIPE".
#include "diag/error_report.h"

#include "diag/error_record.h"
#include "platform/os/dos.h"
#include "platform/os/semaphore_names.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace {

constexpr ULONG ERROR_PIPE_OPEN_FLAGS = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG ERROR_PIPE_OPEN_MODE = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_RANDOM |
                                       OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_WRITE_THROUGH;

const char* const ErrorMessages[] = {"Out of memory", "Invalid parameter",
                                     "Invalid value returned from subroutine", "Memory corrupt!"};
// A code outside the table gets a text of its own instead of reading past the table's end.
const char* const UNKNOWN_CODE_MESSAGE = "Unknown error code";

// The pipe's state is read and changed only under PipeMutex(): the consumer and the window both
// report, and an open, a write and a close from two threads must not interleave (two opens
// would leak a connection; a write could go to a handle just closed).
ULONG ErrorPipeOpen = 0;
HFILE ErrorPipeHandle = 0;

ULONG OpenErrorPipe() {
    if (ErrorPipeOpen == 1) return 1;
    ULONG action = 0;
    HFILE handle = 0;
    const APIRET rc = DosOpen("\\PIPE\\ERRORPIPE", &handle, &action, 0, FILE_NORMAL, ERROR_PIPE_OPEN_FLAGS,
                              ERROR_PIPE_OPEN_MODE, nullptr);
    if (rc == NO_ERROR) ErrorPipeHandle = handle;
    ErrorPipeOpen = rc == NO_ERROR ? 1 : 0;
    return ErrorPipeOpen;
}

void CloseErrorPipe() {
    if (ErrorPipeOpen != 1) return;
    DosClose(ErrorPipeHandle);
    ErrorPipeOpen = 0;
}

// Fills record (ERROR_RECORD_SIZE bytes) and keeps it well-formed whatever the arguments: a
// context too long for the buffer is cut so that the whole message text and the 0x00 still fit.
void ComposeRecord(CHAR* record, CHAR kind, PCSZ context, SHORT code) {
    const char* message = code >= 0 && code < static_cast<SHORT>(std::size(ErrorMessages))
                              ? ErrorMessages[code]
                              : UNKNOWN_CODE_MESSAGE;
    const std::size_t messageLength = std::strlen(message);
    const std::size_t contextLength =
        context == nullptr ? 0 : strnlen(context, ERROR_RECORD_SIZE - 3 - messageLength); // kind, LF, 0x00
    record[0] = kind;
    std::memcpy(record + 1, context, contextLength);
    record[1 + contextLength] = '\n';
    std::memcpy(record + 2 + contextLength, message, messageLength + 1);
}

// The kind byte alone, then the rest with its 0x00. After a failed first write the second is
// not tried: it would only wait out the same stalled or vanished listener again. A failed
// record is not sent again; the next report reopens the pipe.
void WriteErrorRecord(const CHAR* record) {
    const HFILE handle = ErrorPipeHandle;
    ULONG written = 0;
    if (DosWrite(handle, record, 1, &written) != NO_ERROR ||
        DosWrite(handle, record + 1, std::strlen(record + 1) + 1, &written) != NO_ERROR)
        CloseErrorPipe();
}

// The pipe is opened, written and closed under a lock of its own, never the engine's: a listener
// that stops reading holds a write for the pipe's whole send timeout, and the engine's timer must
// not wait behind it. This lock keeps two reports' bytes from interleaving and the pipe's state
// whole. Never destroyed: the exit list may still report while the process ends.
std::mutex& PipeMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Opens the pipe when it is not open and writes the record; nothing when no listener is there.
void SendRecord(CHAR kind, PCSZ context, SHORT code) {
    CHAR record[ERROR_RECORD_SIZE];
    ComposeRecord(record, kind, context, code);
    const std::lock_guard lock(PipeMutex());
    if (OpenErrorPipe() == 1) WriteErrorRecord(record);
}

} // namespace

std::string FatalLine(PCSZ context, SHORT code) {
    if (platform::SemaphoreNameRefused()) return "tarvo: another Tarvo is already running\n";
    const char* message = code >= 0 && code < static_cast<SHORT>(std::size(ErrorMessages))
                              ? ErrorMessages[code]
                              : UNKNOWN_CODE_MESSAGE;
    return std::string("tarvo: ") + message + " (" + (context != nullptr ? context : "") + ")\n";
}

void ReportError(PCSZ context, SHORT code) {
    SendRecord(RECORD_ERROR, context, code);
}

void FatalError(PCSZ context, SHORT code) {
    SendRecord(RECORD_FATAL, context, code);
    // A person who started the meter from a terminal sees why it ended; a started-from-menu
    // meter has no terminal, and the pipe record stays the only trace.
    if (isatty(STDERR_FILENO) == 1) {
        const std::string line = FatalLine(context, code);
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    }
    DosExit(EXIT_THREAD, 0);
}
