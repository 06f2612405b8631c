// A capture of the front's traffic as a classic pcap file (Ethernet link type) that Wireshark and
// tshark read: every connection opens with a synthesised SYN, SYN-ACK, ACK, every chunk of bytes
// received or sent becomes TCP segments of at most MaxSegment bytes with consistent sequence and
// acknowledgement numbers, and a close ends with FIN, FIN-ACK, ACK. Addresses and ports are the
// connection's own (IPv6 endpoints are written as 127.0.0.1, the link type carrying IPv4 only).
// Records go to a sink; the file sink buffers them in memory, so that the I/O thread, which calls
// every operation, only copies bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace simfront {

class CCapture {
  public:
    using Sink = std::function<void(const uint8_t* data, size_t length)>;
    static constexpr uint32_t MaxSegment = 1460;  // TCP payload bytes per synthesised segment

    struct Endpoint {
        uint32_t Address = 0;  // IPv4, host order
        uint16_t Port = 0;
    };

    // Writes the file header to the sink at once.
    explicit CCapture(Sink sink);
    // A capture file at path; throws std::runtime_error when it cannot be created.
    static Sink FileSink(const std::string& path);

    void Open(uint32_t connection, Endpoint client, Endpoint server);
    // Bytes the client sent (fromClient) or the front sent; nothing for an unknown connection.
    void Data(uint32_t connection, bool fromClient, const uint8_t* data, size_t length);
    void Close(uint32_t connection);

  private:
    struct Flow {
        Endpoint Client;
        Endpoint Server;
        uint32_t ClientSeq = 0;  // next sequence number of each side
        uint32_t ServerSeq = 0;
    };
    void Segment(const Flow& flow, bool fromClient, uint8_t flags, const uint8_t* data, uint32_t length);

    Sink Out;
    std::map<uint32_t, Flow> Flows;
    uint16_t IpID = 0;
};

}  // namespace simfront
