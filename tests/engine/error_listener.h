// A listener on the error pipe for tests: a socket at $XDG_RUNTIME_DIR/PIPE/ERRORPIPE in a private
// runtime directory, and the records that arrived on it.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

struct ErrorRecord {
    int kind; // 0 error, 1 fatal
    std::string context;
    std::string message;
    bool operator==(const ErrorRecord&) const = default;
};

// Set up before the first report of the process: the reporting side keeps its pipe open.
class ErrorListener {
  public:
    ErrorListener() {
        char runtimeTemplate[] = "/tmp/tarvo-engine-runtime-XXXXXX";
        runtime_ = mkdtemp(runtimeTemplate);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        mkdir((runtime_ + "/PIPE").c_str(), 0700);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = runtime_ + "/PIPE/ERRORPIPE";
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 16);
    }
    ~ErrorListener() {
        for (int client : clients_)
            close(client);
        close(listener_);
    }

    // Every complete record that has arrived since the last call. Reports are written before the
    // reporting call returns, so whatever a finished call sent is here.
    std::vector<ErrorRecord> Take() {
        for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            clients_.push_back(client);
        char buffer[4096];
        for (int client : clients_)
            for (ssize_t got; (got = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
                bytes_.append(buffer, static_cast<std::size_t>(got));
        std::vector<ErrorRecord> records;
        for (std::size_t end; (end = bytes_.find('\0', 1)) != std::string::npos;) {
            const std::string body = bytes_.substr(1, end - 1);
            const std::size_t newline = body.find('\n');
            records.push_back({bytes_[0], body.substr(0, newline), body.substr(newline + 1)});
            bytes_.erase(0, end + 1);
        }
        return records;
    }

  private:
    std::string runtime_;
    int listener_ = -1;
    std::vector<int> clients_;
    std::string bytes_;
};
