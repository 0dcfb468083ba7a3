#include "Server/RunHost.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Orvane {

namespace {

// The fixed part of a run's record; the texts follow it in one message.
struct RequestHeader {
    std::int32_t servlet;
    std::int32_t slot;
    std::int32_t remotePort;
    std::int32_t hasQuery;
    std::int64_t remoteIp;
    std::uint32_t lengths[4];
};

struct LaunchAnswer {
    std::int32_t pid;
    std::int32_t error;
};

// A request head is at most 16 KiB, so its texts are too.
constexpr std::size_t maxRecord = sizeof(RequestHeader) + 64 * 1024;
// The longest a worker waits for the host to fork or reap: it forks within
// milliseconds, so only a host that is stuck takes this long.
constexpr int answerTimeoutMs = 10000;

int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void killByPidfd(int pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

void reap(pid_t pid, int* status) {
    int ignored = 0;
    while (waitpid(pid, status != nullptr ? status : &ignored, 0) < 0 && errno == EINTR) {
    }
}

// Waits until `fd` is readable, at most `timeoutMs`; false on the time-out.
bool awaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&entry, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// Sends `data` with `fds` attached; false (errno set) when it was not sent.
bool sendWithDescriptors(int socket, iovec* parts, std::size_t count, const int* fds,
                         std::size_t fdCount) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdCount > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, fdCount * sizeof(int));
    }
    ssize_t sent;
    while ((sent = sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent >= 0;
}

// Receives one message and up to `fdCount` descriptors (-1 where none came);
// the message's length, 0 at the end, -1 on an error.
ssize_t receiveWithDescriptors(int socket, void* data, std::size_t length, int* fds,
                               std::size_t fdCount, bool& truncated) {
    iovec part{data, length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    for (std::size_t i = 0; i < fdCount; ++i)
        fds[i] = -1;
    ssize_t got;
    while ((got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    std::size_t taken = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (taken < fdCount)
                fds[taken++] = fd;
            else
                close(fd);
        }
    }
    return got;
}

// A run the host has forked, until its worker has it reaped.
struct Hosted {
    int socket;
    pid_t pid;
    int pidfd;
};

} // namespace

RunHost::~RunHost() {
    Stop();
}

bool RunHost::Start(RunChild run, std::function<void()> begin, std::function<void()> end) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // Anything still buffered would otherwise be printed by both processes.
    std::cout.flush();
    std::fflush(stdout);
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(pair[0]);
        close(pair[1]);
        errno = error;
        return false;
    }
    if (pid == 0) {
        // Ends with the server, however that ends; its children follow.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != server)
            _exit(1);
        close(pair[0]);
        requests = pair[1];
        // Free memory that the server's start left written in the arenas
        // would be copied (its page tables) by every fork from here on.
        malloc_trim(0);
        begin();
        Serve(run, end);
    }
    close(pair[1]);
    requests = pair[0];
    host = pid;
    return true;
}

void RunHost::Serve(const RunChild& run, const std::function<void()>& end) {
    // Named so that an operator tells it from the server and the runs; each
    // run takes the server's name back.
    char name[17] = {};
    prctl(PR_GET_NAME, name);
    prctl(PR_SET_NAME, "run host");
    const pid_t self = getpid();
    std::vector<Hosted> runs;
    std::vector<pollfd> watched;
    std::vector<char> record(maxRecord);
    for (;;) {
        watched.assign(1, pollfd{requests, POLLIN, 0});
        for (const Hosted& hosted : runs)
            watched.push_back({hosted.socket, POLLIN, 0});
        int ready;
        while ((ready = poll(watched.data(), watched.size(), -1)) < 0 && errno == EINTR) {
        }
        if (ready < 0)
            break;
        // A run's worker asks for the reap once it has seen the child end,
        // so waitpid does not block; a worker that has gone without asking
        // has its child killed first.
        for (std::size_t i = watched.size(); i-- > 1;) {
            if (watched[i].revents == 0)
                continue;
            Hosted& hosted = runs[i - 1];
            char ask = 0;
            ssize_t got;
            while ((got = recv(hosted.socket, &ask, 1, 0)) < 0 && errno == EINTR) {
            }
            if (got != 1)
                killByPidfd(hosted.pidfd);
            std::int32_t status = 0;
            int waited = 0;
            reap(hosted.pid, &waited);
            status = waited;
            if (got == 1)
                send(hosted.socket, &status, sizeof(status), MSG_NOSIGNAL);
            close(hosted.socket);
            close(hosted.pidfd);
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
        if (watched[0].revents == 0)
            continue;
        int fds[2];
        bool truncated = false;
        const ssize_t got =
            receiveWithDescriptors(requests, record.data(), record.size(), fds, 2, truncated);
        if (got <= 0) {
            // The end of the server (or of its socket): nothing more comes.
            for (const int fd : fds)
                if (fd >= 0)
                    close(fd);
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            continue;
        }
        const int client = fds[0];
        const int answer = fds[1];
        if (answer < 0) {
            if (client >= 0)
                close(client);
            continue;
        }
        RequestHeader header{};
        bool readable =
            !truncated && client >= 0 && static_cast<std::size_t>(got) >= sizeof(header);
        if (readable) {
            std::memcpy(&header, record.data(), sizeof(header));
            std::size_t total = sizeof(header);
            for (const std::uint32_t length : header.lengths)
                total += length;
            readable = total == static_cast<std::size_t>(got);
        }
        LaunchAnswer launched{-1, readable ? 0 : EPROTO};
        pid_t pid = -1;
        if (readable) {
            std::cout.flush();
            std::fflush(stdout);
            pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != self)
                    _exit(1);
                prctl(PR_SET_NAME, name);
                Request request;
                const char* text = record.data() + sizeof(header);
                std::string* const parts[] = {&request.method, &request.uri, &request.version,
                                              &request.query};
                for (int part = 0; part < 4; ++part) {
                    parts[part]->assign(text, header.lengths[part]);
                    text += header.lengths[part];
                }
                request.servlet = header.servlet;
                request.slot = header.slot;
                request.hasQuery = header.hasQuery != 0;
                request.remoteIp = static_cast<long>(header.remoteIp);
                request.remotePort = header.remotePort;
                // The client's socket is the child's only descriptor beyond
                // the standard ones: no other run's client, no request
                // socket, nothing the host's threads opened.
                int socket = client;
                if (socket != 3) {
                    socket = dup2(client, 3);
                    if (socket < 0)
                        _exit(1);
                }
                syscall(SYS_close_range, 4U, ~0U, 0U);
                run(request, socket);
                _exit(1);
            }
            launched.error = pid < 0 ? errno : 0;
        }
        close(client);
        int pidfd = -1;
        if (pid > 0) {
            pidfd = pidfdOpen(pid);
            if (pidfd < 0) {
                // Unwatchable by its worker: it does not run.
                launched.error = errno;
                kill(pid, SIGKILL);
                reap(pid, nullptr);
                pid = -1;
            }
        }
        launched.pid = pid;
        iovec part{&launched, sizeof(launched)};
        const bool told = sendWithDescriptors(answer, &part, 1, &pidfd, pidfd >= 0 ? 1 : 0);
        if (pid > 0 && told) {
            runs.push_back({answer, pid, pidfd});
            continue;
        }
        if (pid > 0) {
            killByPidfd(pidfd);
            reap(pid, nullptr);
        }
        if (pidfd >= 0)
            close(pidfd);
        close(answer);
    }
    for (const Hosted& hosted : runs) {
        killByPidfd(hosted.pidfd);
        reap(hosted.pid, nullptr);
        close(hosted.socket);
        close(hosted.pidfd);
    }
    close(requests);
    end();
    std::cout.flush();
    std::fflush(stdout);
    // The server's exit handlers and static objects are the server's.
    _exit(0);
}

RunHost::Launch RunHost::Run(const Request& request, int socket) {
    Launch launch;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        launch.error = errno;
        return launch;
    }
    RequestHeader header{};
    header.servlet = request.servlet;
    header.slot = request.slot;
    header.remotePort = request.remotePort;
    header.hasQuery = request.hasQuery ? 1 : 0;
    header.remoteIp = request.remoteIp;
    const std::string* const texts[] = {&request.method, &request.uri, &request.version,
                                        &request.query};
    iovec parts[5];
    parts[0] = {&header, sizeof(header)};
    std::size_t total = sizeof(header);
    for (int i = 0; i < 4; ++i) {
        header.lengths[i] = static_cast<std::uint32_t>(texts[i]->size());
        parts[i + 1] = {const_cast<char*>(texts[i]->data()), texts[i]->size()};
        total += texts[i]->size();
    }
    if (total > maxRecord) {
        close(pair[0]);
        close(pair[1]);
        launch.error = E2BIG;
        return launch;
    }
    const int fds[2] = {socket, pair[1]};
    const bool sent = sendWithDescriptors(requests, parts, 5, fds, 2);
    const int sendError = errno;
    close(pair[1]);
    if (!sent) {
        close(pair[0]);
        launch.error = sendError == EPIPE || sendError == ECONNRESET || sendError == EBADF ||
                               sendError == ENOTCONN
                           ? hostGone
                           : sendError;
        return launch;
    }
    LaunchAnswer answer{-1, 0};
    int pidfd = -1;
    bool truncated = false;
    const ssize_t got =
        awaitReadable(pair[0], answerTimeoutMs)
            ? receiveWithDescriptors(pair[0], &answer, sizeof(answer), &pidfd, 1, truncated)
            : -1;
    if (got != static_cast<ssize_t>(sizeof(answer)) || (answer.error == 0 && pidfd < 0)) {
        // Closing the run's socket tells a host that forked meanwhile to
        // kill the child.
        if (pidfd >= 0)
            close(pidfd);
        close(pair[0]);
        launch.error = hostGone;
        return launch;
    }
    if (answer.error != 0) {
        close(pair[0]);
        launch.error = answer.error;
        return launch;
    }
    launch.pid = answer.pid;
    launch.pidfd = pidfd;
    launch.socket = pair[0];
    return launch;
}

int RunHost::Reap(Launch& launch) {
    int status = -1;
    const char ask = 'r';
    std::int32_t answer = 0;
    if (send(launch.socket, &ask, 1, MSG_NOSIGNAL) == 1 &&
        awaitReadable(launch.socket, answerTimeoutMs)) {
        ssize_t got;
        while ((got = recv(launch.socket, &answer, sizeof(answer), 0)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof(answer)))
            status = answer;
    }
    close(launch.socket);
    close(launch.pidfd);
    launch.socket = -1;
    launch.pidfd = -1;
    return status;
}

void RunHost::Stop() {
    if (host < 0)
        return;
    close(requests);
    requests = -1;
    // The host kills and reaps its runs and stops its work; one that does
    // not end soon is killed, so that the server's stop never hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(host, &status, WNOHANG);
        if (ended == host || (ended < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(host, SIGKILL);
            reap(host, nullptr);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    host = -1;
}

} // namespace Orvane
