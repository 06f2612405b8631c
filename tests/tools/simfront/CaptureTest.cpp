// The capture writer, read back record by record as a pcap reader would.
#include "tools/simfront/Capture.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ByteOrder.h"

namespace simfront {
namespace {

// One captured TCP segment as Parse reads it back: addresses and ports in host order, sequence and
// acknowledgement numbers, the TCP flags byte, the payload after a 20-byte TCP header, and whether
// each checksum folds to all ones.
struct Segment {
    uint32_t From = 0, To = 0;
    uint16_t FromPort = 0, ToPort = 0;
    uint32_t Seq = 0, Ack = 0;
    uint8_t Flags = 0;
    std::vector<uint8_t> Data;
    bool IpSumOk = false, TcpSumOk = false;
};

// Reads four bytes in the machine's own order, as the pcap headers are written; the network-order
// fields inside the frame go through be::Load32 instead.
uint32_t Host32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Ones'-complement sum of big-endian 16-bit words over n bytes, starting from sum; an odd last
// byte counts as the high half of a word, and carries are folded back in until 16 bits remain. A
// header whose checksum field is right sums to 0xffff. Example: words 0x1234 and 0xff00 give
// 0x11134, folded to 0x1134 + 1 = 0x1135.
uint16_t Fold(const uint8_t* p, size_t n, uint32_t sum) {
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n % 2) sum += static_cast<uint32_t>(p[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// Parses the file; fails the test on a malformed record.
std::vector<Segment> Parse(const std::vector<uint8_t>& file) {
    std::vector<Segment> out;
    // The pcap global header is 24 bytes: the magic number at offset 0, read in host order, and
    // the link type at offset 20.
    EXPECT_GE(file.size(), 24u);
    EXPECT_EQ(Host32(&file[0]), 0xa1b2c3d4u);
    EXPECT_EQ(Host32(&file[20]), 1u);  // Ethernet
    // Each record is a 16-byte header, with the captured length at 8 and the original length at
    // 12, followed by a 14-byte Ethernet header, a 20-byte IPv4 header and a 20-byte TCP header,
    // with no options allowed for.
    for (size_t at = 24; at < file.size();) {
        const uint32_t caught = Host32(&file[at + 8]);
        EXPECT_EQ(caught, Host32(&file[at + 12]));
        EXPECT_LE(at + 16 + caught, file.size());
        const uint8_t* eth = &file[at + 16];
        EXPECT_EQ(be::Load16(eth + 12), 0x0800);
        const uint8_t* ip = eth + 14;
        const uint8_t* tcp = ip + 20;
        Segment s;
        s.From = be::Load32(ip + 12);
        s.To = be::Load32(ip + 16);
        // The IP total length covers everything after the 14-byte Ethernet header.
        EXPECT_EQ(be::Load16(ip + 2), caught - 14);
        s.IpSumOk = Fold(ip, 20, 0) == 0xffff;
        s.FromPort = be::Load16(tcp);
        s.ToPort = be::Load16(tcp + 2);
        s.Seq = be::Load32(tcp + 4);
        s.Ack = be::Load32(tcp + 8);
        s.Flags = tcp[13];
        // The TCP header plus its data: the frame less 14 Ethernet and 20 IP bytes.
        const size_t tcpLength = caught - 34;
        // Pseudo-header sum: both addresses as 16-bit halves, protocol 6 for TCP and the TCP
        // length, used as the starting sum for folding the segment itself.
        const uint32_t pseudo = (s.From >> 16) + (s.From & 0xffff) + (s.To >> 16) + (s.To & 0xffff) + 6 +
                                static_cast<uint32_t>(tcpLength);
        s.TcpSumOk = Fold(tcp, tcpLength, pseudo) == 0xffff;
        s.Data.assign(tcp + 20, tcp + tcpLength);
        out.push_back(s);
        at += 16 + caught;
    }
    return out;
}

TEST(Capture, HandshakeSegmentsAndCloseKeepSequenceNumbersConsistent) {
    std::vector<uint8_t> file;
    std::vector<bool> flushes;
    // The sink receives bytes to append, or a null pointer that stands for a flush; the two are
    // recorded apart so that the test can count flushes.
    CCapture capture([&](const uint8_t* data, size_t n) {
        if (data == nullptr)
            flushes.push_back(true);
        else
            file.insert(file.end(), data, data + n);
    });
    const uint32_t client = 0x7f000001, server = 0x7f000002;
    // Open writes a three-way handshake for connection 7, so three segments come before any data.
    capture.Open(7, {client, 40000}, {server, 17001});
    std::vector<uint8_t> request(54, 0x11);
    std::vector<uint8_t> reply(3000);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(i);
    capture.Data(7, true, request.data(), request.size());
    capture.Data(7, false, reply.data(), reply.size());
    capture.Data(8, true, request.data(), request.size());  // unknown connection: nothing
    capture.Close(7);
    capture.Data(7, true, request.data(), request.size());  // closed: nothing

    const std::vector<Segment> s = Parse(file);
    // 3 handshake segments, 1 request, 3 reply segments (3000 = 1460 + 1460 + 80) and 3 closing
    // segments.
    ASSERT_EQ(s.size(), 3u + 1 + 3 + 3);
    // SYN, SYN-ACK, ACK
    EXPECT_EQ(s[0].Flags, 0x02);
    EXPECT_EQ(s[1].Flags, 0x12);
    EXPECT_EQ(s[1].Ack, s[0].Seq + 1);
    EXPECT_EQ(s[2].Flags, 0x10);
    EXPECT_EQ(s[2].Seq, s[0].Seq + 1);
    EXPECT_EQ(s[2].Ack, s[1].Seq + 1);
    // The request, then the reply in segments of 1460, 1460 and 80 bytes that join up.
    EXPECT_EQ(s[3].Data, request);
    EXPECT_EQ(s[3].Seq, s[2].Seq);
    EXPECT_EQ(s[3].FromPort, 40000);
    EXPECT_EQ(s[3].ToPort, 17001);
    std::vector<uint8_t> joined;
    // The reply's first byte follows the SYN-ACK, which uses up one sequence number.
    uint32_t next = s[1].Seq + 1;
    for (int i = 4; i < 7; ++i) {
        EXPECT_EQ(s[i].From, server);
        EXPECT_EQ(s[i].To, client);
        EXPECT_EQ(s[i].Seq, next);
        // Every reply segment acknowledges the whole 54-byte request.
        EXPECT_EQ(s[i].Ack, s[3].Seq + request.size());
        next += static_cast<uint32_t>(s[i].Data.size());
        joined.insert(joined.end(), s[i].Data.begin(), s[i].Data.end());
    }
    EXPECT_EQ(s[4].Data.size(), CCapture::MaxSegment);
    EXPECT_EQ(s[6].Data.size(), 3000u - 2 * CCapture::MaxSegment);
    EXPECT_EQ(joined, reply);
    // FIN from the front, FIN-ACK from the client, last ACK; the close flushes the sink.
    EXPECT_EQ(s[7].Flags, 0x11);
    // The FIN takes the sequence number after the reply's last byte, and the client's FIN-ACK
    // acknowledges that FIN as one more number.
    EXPECT_EQ(s[7].Seq, next);
    EXPECT_EQ(s[8].Flags, 0x11);
    EXPECT_EQ(s[8].Ack, next + 1);
    EXPECT_EQ(s[9].Ack, s[8].Seq + 1);
    EXPECT_EQ(flushes.size(), 1u);
    for (const Segment& seg : s) {
        EXPECT_TRUE(seg.IpSumOk);
        EXPECT_TRUE(seg.TcpSumOk);
    }
}

TEST(Capture, FileSinkRefusesAPathItCannotCreate) {
    EXPECT_THROW(CCapture::FileSink("/nonexistent-folder/x.pcap"), std::runtime_error);
}

}  // namespace
}  // namespace simfront
