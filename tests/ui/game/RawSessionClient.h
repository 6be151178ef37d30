// A participant of a network session that is no game at all: it speaks the
// session layer's frames over plain sockets (a discovery query for the
// host's game port, the hello, one player of its own) and then sends
// whatever bytes a test gives it as that player's messages. Frames the host
// sends back are read and dropped, so its connection never fills; its
// keep-alives are answered whenever they are read, so a client that drains
// at least once each silence bound stays in the session.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/Wire.h"

namespace nettest {

class TRawSessionClient {
public:
    using TClock = std::chrono::steady_clock;

    TRawSessionClient() = default;
    TRawSessionClient(const TRawSessionClient&) = delete;
    TRawSessionClient& operator=(const TRawSessionClient&) = delete;
    ~TRawSessionClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Joins the session hosted on 127.0.0.1 at the discovery port and
    // creates one player; false when any step fails before the deadline.
    bool Join(uint16_t discoveryPort, const ::GUID& application, const std::string& name, TClock::time_point deadline) {
        const uint16_t gamePort = FindGamePort(discoveryPort, application, deadline);
        if (gamePort == 0 || !Connect(gamePort)) return false;
        std::vector<uint8_t> hello;
        net::TWireWriter w(hello);
        w.U32(net::proto::kHelloMagic);
        w.U32(net::proto::kVersion);
        w.Guid(application);
        w.Str("");
        if (!SendFrame(net::proto::kHello, hello)) return false;
        std::vector<uint8_t> create;
        net::TWireWriter c(create);
        c.U32(kRequest);
        c.Str(name);
        c.Str(name);
        if (!SendFrame(net::proto::kCreatePlayer, create)) return false;
        // The welcome, the players that exist, then our own player's answer.
        std::vector<uint8_t> frame;
        while (ReadFrame(frame, deadline)) {
            AnswerKeepAlive(frame);
            if (frame[0] == net::proto::kRefuse || frame[0] == net::proto::kCreateFailed) return false;
            if (frame[0] == net::proto::kPlayerExists && frame.size() >= 5) {
                net::TWireReader r(frame.data() + 1, frame.size() - 1);
                others_.push_back(r.U32());
            }
            if (frame[0] != net::proto::kPlayerCreated) continue;
            net::TWireReader r(frame.data() + 1, frame.size() - 1);
            if (r.U32() != kRequest) continue;
            id_ = r.U32();
            return id_ != 0;
        }
        return false;
    }

    uint32_t PlayerId() const { return id_; }
    // The players that were in the session when we joined, oldest first.
    const std::vector<uint32_t>& OtherPlayers() const { return others_; }

    // One message from our player to another (or to every player).
    bool Send(uint32_t to, const uint8_t* data, size_t size) { return SendAs(id_, to, data, size); }

    // The same under any player ID: the host closes the connection of a
    // machine that speaks for a player not its own.
    bool SendAs(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
        Drain();
        std::vector<uint8_t> body;
        net::TWireWriter w(body);
        w.U32(from);
        w.U32(to);
        w.U32(0);
        w.Bytes(data, size);
        return SendFrame(net::proto::kSend, body);
    }

    // Our player's shared data (every machine is told).
    bool SetData(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body;
        net::TWireWriter w(body);
        w.U32(id_);
        w.Bytes(data.data(), data.size());
        return SendFrame(net::proto::kSetData, body);
    }

    // Reads and drops whatever the host has sent meanwhile; false once the
    // host has closed the connection.
    bool Drain() {
        std::vector<uint8_t> frame;
        while (fd_ >= 0 && Readable(0)) {
            if (!ReadFrame(frame, TClock::now() + std::chrono::seconds(5))) {
                ::close(fd_);
                fd_ = -1;
            } else {
                AnswerKeepAlive(frame);
            }
        }
        return fd_ >= 0;
    }

private:
    static constexpr uint32_t kRequest = 1;

    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        return sa;
    }

    static int MsLeft(TClock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        return left < 0 ? 0 : int(left);
    }

    // Queries the discovery port until a host of the application answers.
    static uint16_t FindGamePort(uint16_t discoveryPort, const ::GUID& application, TClock::time_point deadline) {
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (udp < 0) return 0;
        std::vector<uint8_t> query;
        net::TWireWriter w(query);
        w.U32(net::proto::kQueryMagic);
        w.U32(net::proto::kVersion);
        w.Guid(application);
        query.resize(net::proto::kQuerySize, 0);
        const sockaddr_in to = Loopback(discoveryPort);
        uint16_t port = 0;
        while (port == 0 && TClock::now() < deadline) {
            ::sendto(udp, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            pollfd p{udp, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            uint8_t reply[2048];
            const ssize_t n = ::recv(udp, reply, sizeof reply, 0);
            if (n < 10) continue;
            try {
                net::TWireReader r(reply, size_t(n));
                if (r.U32() != net::proto::kReplyMagic || r.U32() != net::proto::kVersion) continue;
                port = r.U16();
            } catch (const net::EInvalidFrame&) {
            }
        }
        ::close(udp);
        return port;
    }

    bool Connect(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        const sockaddr_in sa = Loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    bool SendFrame(uint8_t type, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> frame;
        net::TWireWriter w(frame);
        w.U32(uint32_t(body.size() + 1));
        w.U8(type);
        w.Bytes(body.data(), body.size());
        size_t done = 0;
        while (done < frame.size()) {
            const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    void AnswerKeepAlive(const std::vector<uint8_t>& frame) {
        if (frame[0] == net::proto::kKeepAlive) SendFrame(net::proto::kKeepAlive, {});
    }

    bool Readable(int timeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    bool ReadExact(uint8_t* out, size_t size, TClock::time_point deadline) {
        while (size > 0) {
            if (!Readable(MsLeft(deadline))) return false;
            const ssize_t n = ::recv(fd_, out, size, 0);
            if (n <= 0) return false;
            out += n;
            size -= size_t(n);
        }
        return true;
    }

    // One frame: its type byte and body; false on a closed connection, a
    // length out of range or the deadline.
    bool ReadFrame(std::vector<uint8_t>& frame, TClock::time_point deadline) {
        uint8_t length[4];
        if (!ReadExact(length, 4, deadline)) return false;
        net::TWireReader r(length, 4);
        const uint32_t n = r.U32();
        if (n == 0 || n > net::proto::kMaxFrame) return false;
        frame.resize(n);
        return ReadExact(frame.data(), n, deadline);
    }

    int fd_ = -1;
    uint32_t id_ = 0;
    std::vector<uint32_t> others_;
};

}  // namespace nettest
