// The connection a run host's child writes its answer through: every byte
// or a failure, the whole-answer mark, the bound on a client that reads
// nothing, and the end of the answer.
#include "Server/Mongoose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A connected pair: the server's end (non-blocking, as the library leaves
// its sockets) and the client's.
struct Pair {
    // Owns both descriptors. In the tests the pair is declared before the connection, so the
    // connection is destroyed first and never outlives the socket it writes to.
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server = fds[0];
        client = fds[1];
        fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
    }
    ~Pair() {
        close(server);
        // A test that closes the client early sets it to -1; closing the same number twice could
        // hit a descriptor opened since.
        if (client >= 0)
            close(client);
    }
    // Everything the client receives until the server's end shuts.
    std::string receiveToEnd() const {
        // The client's end blocks, so this returns only once the server's end is shut or reading
        // fails. Call it after mg_finish, or on a thread of its own.
        std::string received;
        char buffer[65536];
        ssize_t got;
        while ((got = read(client, buffer, sizeof(buffer))) > 0)
            received.append(buffer, static_cast<size_t>(got));
        return received;
    }
    int server = -1;
    int client = -1;
};

// Announces a body of 10 bytes, which the first test sends in two halves of 5.
const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

} // namespace

TEST(SocketConnection, SendsEveryByteMarksTheWholeAnswerAndEndsIt) {
    Pair pair;
    Mongoose::SocketConnection connection(pair.server, 1000);
    std::atomic<int> whole{0};
    Mongoose::mg_mark_when_whole(connection.get(), &whole, 42);
    EXPECT_EQ(Mongoose::mg_socket(connection.get()), pair.server);
    EXPECT_EQ(Mongoose::mg_write(connection.get(), (head + "01234").data(), head.size() + 5),
              static_cast<int>(head.size() + 5));
    // The mark depends on the announced length: with the head and 5 of 10 body bytes written it is
    // still 0, and the write that completes the body sets it to 42.
    EXPECT_EQ(whole.load(), 0);
    EXPECT_EQ(Mongoose::mg_printf(connection.get(), "%s", "56789"), 5);
    EXPECT_EQ(whole.load(), 42);
    EXPECT_FALSE(Mongoose::mg_failed(connection.get()));
    EXPECT_FALSE(Mongoose::mg_client_gone(connection.get()));
    // Without this the server's end would stay open and the read below would wait for ever.
    Mongoose::mg_finish(connection.get());
    EXPECT_EQ(pair.receiveToEnd(), head + "0123456789");
}

// Larger than any socket buffer: the writes wait for room.
TEST(SocketConnection, WaitsForAClientThatReadsSlowly) {
    Pair pair;
    const std::string body(4 << 20, 'x');
    Mongoose::SocketConnection connection(pair.server, 5000);
    std::string received;
    // Reading must run beside the write: 4 MiB do not fit the socket's buffers, so the write can
    // finish only while someone drains them.
    std::thread reader([&] { received = pair.receiveToEnd(); });
    EXPECT_EQ(Mongoose::mg_write(connection.get(), body.data(), body.size()),
              static_cast<int>(body.size()));
    // Ends the stream, which is what lets the reader leave its loop; joining before this would
    // hang.
    Mongoose::mg_finish(connection.get());
    reader.join();
    EXPECT_EQ(received.size(), body.size());
    EXPECT_EQ(received, body);
}

TEST(SocketConnection, AFailedOrUnfinishedWriteFailsEveryLaterOne) {
    struct Case {
        const char* name;
        bool clientCloses;
    };
    // The two ways a write can fail: the peer has closed, or it stays open and never reads, so
    // that the buffers fill and the time bound runs out.
    for (const Case& c : {Case{"client gone", true}, Case{"client reads nothing", false}}) {
        SCOPED_TRACE(c.name);
        Pair pair;
        if (c.clientCloses) {
            close(pair.client);
            pair.client = -1;
        }
        Mongoose::SocketConnection connection(pair.server, 200);
        std::atomic<int> whole{0};
        Mongoose::mg_mark_when_whole(connection.get(), &whole, 7);
        const std::string announced =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(8 << 20) + "\r\n\r\n";
        // At 8 MiB the answer exceeds what the socket buffers without a reader, so the second case
        // cannot succeed by buffering alone.
        const std::string answer = announced + std::string(8 << 20, 'y');
        const auto started = std::chrono::steady_clock::now();
        const int written = Mongoose::mg_write(connection.get(), answer.data(), answer.size());
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_LT(written, static_cast<int>(answer.size()));
        // Generous next to the bound of 200 given above, so a busy machine does not fail the test
        // while an endless wait does.
        EXPECT_LT(waited, std::chrono::seconds(2));
        EXPECT_TRUE(Mongoose::mg_failed(connection.get()));
        EXPECT_EQ(whole.load(), 0);
        // Even one byte is refused after a failure, since sending it would leave a gap in the
        // answer the client sees.
        EXPECT_EQ(Mongoose::mg_write(connection.get(), "z", 1), -1);
        // Tells the two failures apart: a client that merely reads nothing has failed the write
        // but is not gone.
        EXPECT_EQ(Mongoose::mg_client_gone(connection.get()), c.clientCloses);
    }
}
