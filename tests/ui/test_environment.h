// What the window tests share: private configuration and runtime directories for the process
// (tests run in parallel and must neither meet on one semaphore nor touch the user's files),
// the window system for the main thread, and a listener on the error pipe.
#pragma once

#include "platform/pm/pm.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_test {

inline std::filesystem::path MakePrivateDirectory(const char* pattern) {
    std::string name = (std::filesystem::temp_directory_path() / pattern).string();
    if (mkdtemp(name.data()) == nullptr) return {};
    return name;
}

// Receives the records of the error pipe: the listening socket exists before the first report,
// and the one connection the reporter keeps open is accepted at the first read.
class ErrorPipeListener {
  public:
    explicit ErrorPipeListener(const std::filesystem::path& runtime) {
        std::filesystem::create_directories(runtime / "PIPE");
        chmod((runtime / "PIPE").c_str(), 0700);
        const std::string path = (runtime / "PIPE" / "ERRORPIPE").string();
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
    }
    ~ErrorPipeListener() {
        if (connection_ >= 0) close(connection_);
        close(listener_);
    }

    // The next record as "context\nmessage" behind its kind ('E' error, 'F' fatal), waiting at
    // most a few seconds for it; nothing when none arrives.
    std::optional<std::string> NextRecord() {
        for (;;) {
            if (auto record = TakeBuffered()) return record;
            const int fd = connection_ >= 0 ? connection_ : listener_;
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 5000) <= 0) return std::nullopt;
            if (connection_ < 0) {
                connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char bytes[256];
            const ssize_t got = read(connection_, bytes, sizeof bytes);
            if (got <= 0) return std::nullopt;
            buffer_.append(bytes, static_cast<std::size_t>(got));
        }
    }

  private:
    std::optional<std::string> TakeBuffered() {
        if (buffer_.size() < 2) return std::nullopt;
        const std::size_t end = buffer_.find('\0', 1);
        if (end == std::string::npos) return std::nullopt;
        std::string record = (buffer_[0] == 1 ? "F" : "E") + buffer_.substr(1, end - 1);
        buffer_.erase(0, end + 1);
        return record;
    }

    int listener_ = -1;
    int connection_ = -1;
    std::string buffer_;
};

// Set up once per test program, before the first test.
class WindowEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        config_ = MakePrivateDirectory("tarvo-config-XXXXXX");
        runtime_ = MakePrivateDirectory("tarvo-runtime-XXXXXX");
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        Errors = new ErrorPipeListener(runtime_);
        Hab = WinInitialize(0);
        Queue = WinCreateMsgQueue(Hab, 0);
    }
    void TearDown() override {
        delete Errors;
        std::filesystem::remove_all(config_);
        std::filesystem::remove_all(runtime_);
    }

    static std::filesystem::path ConfigFile(const char* name) {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "tarvo" / name;
    }

    static inline ErrorPipeListener* Errors = nullptr;
    static inline HAB Hab = 0;
    static inline HMQ Queue = 0;

  private:
    std::filesystem::path config_;
    std::filesystem::path runtime_;
};

} // namespace tarvo_test
