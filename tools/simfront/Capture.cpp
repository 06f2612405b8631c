// The pcap records: file header, then per segment a record header, Ethernet, IPv4 and TCP headers and
// the bytes. Multi-byte header fields are big-endian on the wire; the pcap headers are in host order
// (readers tell the order from the magic number).
#include "tools/simfront/Capture.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/ByteOrder.h"

namespace simfront {

namespace {

constexpr uint32_t PcapMagic = 0xa1b2c3d4;  // microsecond timestamps
constexpr uint32_t LinkTypeEthernet = 1;
constexpr uint32_t SnapLength = 65535;
constexpr size_t EthernetSize = 14, IpSize = 20, TcpSize = 20;
constexpr size_t HeadersSize = EthernetSize + IpSize + TcpSize;
constexpr uint8_t Fin = 0x01, Syn = 0x02, Psh = 0x08, Ack = 0x10;
// Initial sequence numbers: fixed, so that captures of the same run compare equal.
constexpr uint32_t ClientIsn = 1000, ServerIsn = 500000;

void PutHost32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
void PutHost16(uint8_t* at, uint16_t value) {
    std::memcpy(at, &value, 2);
}

// The Internet checksum of the bytes, folded, starting from sum.
uint16_t Checksum(const uint8_t* data, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// A locally administered MAC address from the IPv4 address, so each side keeps one.
void PutMac(uint8_t* at, uint32_t address) {
    at[0] = 0x02;
    at[1] = 0x00;
    be::Store32(at + 2, address);
}

}  // namespace

CCapture::CCapture(Sink sink) : Out(std::move(sink)) {
    uint8_t header[24];
    PutHost32(header, PcapMagic);
    PutHost16(header + 4, 2);
    PutHost16(header + 6, 4);
    PutHost32(header + 8, 0);   // time zone
    PutHost32(header + 12, 0);  // accuracy
    PutHost32(header + 16, SnapLength);
    PutHost32(header + 20, LinkTypeEthernet);
    Out(header, sizeof header);
}

CCapture::Sink CCapture::FileSink(const std::string& path) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (raw == nullptr) throw std::runtime_error("cannot create the capture file " + path);
    std::shared_ptr<std::FILE> file(raw, [](std::FILE* f) { std::fclose(f); });
    std::setvbuf(raw, nullptr, _IOFBF, 1 << 20);
    // A null chunk asks for the buffer to be written out (a connection ended).
    return [file](const uint8_t* data, size_t length) {
        if (data == nullptr)
            std::fflush(file.get());
        else
            std::fwrite(data, 1, length, file.get());
    };
}

void CCapture::Open(uint32_t connection, Endpoint client, Endpoint server) {
    Flow& flow = Flows[connection] = Flow{client, server, ClientIsn, ServerIsn};
    Segment(flow, true, Syn, nullptr, 0);
    ++flow.ClientSeq;
    Segment(flow, false, Syn | Ack, nullptr, 0);
    ++flow.ServerSeq;
    Segment(flow, true, Ack, nullptr, 0);
}

void CCapture::Data(uint32_t connection, bool fromClient, const uint8_t* data, size_t length) {
    const auto it = Flows.find(connection);
    if (it == Flows.end()) return;
    Flow& flow = it->second;
    uint32_t& seq = fromClient ? flow.ClientSeq : flow.ServerSeq;
    while (length > 0) {
        const uint32_t n = static_cast<uint32_t>(length < MaxSegment ? length : MaxSegment);
        Segment(flow, fromClient, Psh | Ack, data, n);
        seq += n;
        data += n;
        length -= n;
    }
}

void CCapture::Close(uint32_t connection) {
    const auto it = Flows.find(connection);
    if (it == Flows.end()) return;
    Flow& flow = it->second;
    Segment(flow, false, Fin | Ack, nullptr, 0);
    ++flow.ServerSeq;
    Segment(flow, true, Fin | Ack, nullptr, 0);
    ++flow.ClientSeq;
    Segment(flow, false, Ack, nullptr, 0);
    Flows.erase(it);
    Out(nullptr, 0);
}

void CCapture::Segment(const Flow& flow, bool fromClient, uint8_t flags, const uint8_t* data,
                       uint32_t length) {
    const Endpoint& from = fromClient ? flow.Client : flow.Server;
    const Endpoint& to = fromClient ? flow.Server : flow.Client;
    const uint32_t seq = fromClient ? flow.ClientSeq : flow.ServerSeq;
    const uint32_t ack = (flags & Ack) != 0 ? (fromClient ? flow.ServerSeq : flow.ClientSeq) : 0;

    std::vector<uint8_t> record(16 + HeadersSize + length);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    PutHost32(&record[0], static_cast<uint32_t>(now / 1000000));
    PutHost32(&record[4], static_cast<uint32_t>(now % 1000000));
    PutHost32(&record[8], static_cast<uint32_t>(HeadersSize + length));
    PutHost32(&record[12], static_cast<uint32_t>(HeadersSize + length));

    uint8_t* eth = &record[16];
    PutMac(eth, to.Address);
    PutMac(eth + 6, from.Address);
    be::Store16(eth + 12, 0x0800);

    uint8_t* ip = eth + EthernetSize;
    ip[0] = 0x45;
    be::Store16(ip + 2, static_cast<uint16_t>(IpSize + TcpSize + length));
    be::Store16(ip + 4, ++IpID);
    be::Store16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;                   // time to live
    ip[9] = 6;                    // TCP
    be::Store32(ip + 12, from.Address);
    be::Store32(ip + 16, to.Address);
    be::Store16(ip + 10, Checksum(ip, IpSize));

    uint8_t* tcp = ip + IpSize;
    be::Store16(tcp, from.Port);
    be::Store16(tcp + 2, to.Port);
    be::Store32(tcp + 4, seq);
    be::Store32(tcp + 8, ack);
    tcp[12] = (TcpSize / 4) << 4;
    tcp[13] = flags;
    be::Store16(tcp + 14, 65535);  // window
    if (length > 0) std::memcpy(tcp + TcpSize, data, length);
    // Pseudo-header: addresses, protocol and TCP length.
    const uint32_t pseudo = (from.Address >> 16) + (from.Address & 0xffff) + (to.Address >> 16) +
                            (to.Address & 0xffff) + 6 + static_cast<uint32_t>(TcpSize + length);
    be::Store16(tcp + 16, Checksum(tcp, TcpSize + length, pseudo));

    Out(record.data(), record.size());
}

}  // namespace simfront
