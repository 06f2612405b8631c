// A capture of the front's traffic read by tshark with the generated dissector: the demo program and a
// test client against a front started with a capture file, then the decoded text and fields checked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/TestClient.h"
#include "tools/simfront/Packages.h"
#include "tools/simfront/SimFront.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

// Runs a shell command and returns what it printed on stdout and stderr.
std::string Output(const std::string& command) {
    std::string text;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    pclose(pipe);
    return text;
}

class CaptureDissect : public ::testing::Test {
  protected:
    // Each test runs in a process of its own (ctest), so the capture is made once per test; a failure
    // here fails the test.
    void SetUp() override {
        char folder[] = "/tmp/kdx-capture-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        Folder = folder;
        const std::string capture = Folder + "/front.pcap";

        simfront::NetworkOptions network;
        network.QuoteInterval = 100ms;
        network.CapturePath = capture;
        simfront::CoreOptions core;
        simfront::CSimFront front(simfront::DefaultSetup(), core, network);
        front.Start();
        const auto ports = front.Ports();
        const std::string trade = "tcp://127.0.0.1:" + std::to_string(ports.Trade);
        const std::string quote = "tcp://127.0.0.1:" + std::to_string(ports.Quote);
        // The demo's own verdict is not the point here: what it sent and received is.
        DemoOutput = Output(std::string(DEMO_PROGRAM) + " " + trade + " " + quote + " 10001 123456 5");

        CTestClient client(ports.Trade);
        client.SendPayload(LoginRequest("10002"));
        ASSERT_TRUE(client.NextOf(117, 5s));
        // An order and the order list, whatever the demo managed.
        client.SendPayload(FlowSubscription({{1, 0}, {2, 0}}));
        client.SendPayload(Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1, "7"), 4));
        ASSERT_TRUE(client.NextOf(1, 5s)) << "the order's notification on the private flow";
        client.SendPayload(Request<137>(trade::OrderQueryReq{}, 5));
        ASSERT_TRUE(client.NextOf(138, 5s));
        // The instrument list: a reply frame longer than one segment.
        client.SendPayload(Request<145>(trade::InstrumentQueryReq{}, 2));
        ASSERT_TRUE(client.NextOf(146, 5s));
        client.SendPayload(simfront::COutPackage(0, 0).Bytes());  // a heartbeat
        client.SendRaw(Hex("00 00 00 00"));                       // an empty frame
        // A head whose first element announces more bytes than the frame holds.
        client.SendRaw(Hex("00 00 00 10  03 f1 00 00 00 00 ff 00  03 f0 00 00 00 00 00 02"));
        trade::LoginReq login{};  // the front goes on; its product text is GBK
        std::strcpy(login.InvestorID, "10002");
        std::strcpy(login.InvestorPassword, "123456");
        std::strcpy(login.UserProductInfo, "\xd6\xd0\xce\xc4");  // "中文" in GBK
        client.SendPayload(Request<116>(login, 3));
        ASSERT_TRUE(client.NextOf(117, 5s));
        front.Stop();

        const std::string decode = std::string(TSHARK_PROGRAM) + " -r " + capture +
                                   " -X lua_script:" + KDX_DISSECTOR +
                                   " -d tcp.port==" + std::to_string(ports.Trade) +
                                   ",kdx -d tcp.port==" + std::to_string(ports.Quote) + ",kdx";
        Decode = decode;
        Verbose = Output(decode + " -V");
        Heuristic = Output(std::string(TSHARK_PROGRAM) + " -r " + capture +
                           " -X lua_script:" + KDX_DISSECTOR + " -o tcp.try_heuristic_first:TRUE");
    }
    void TearDown() override {
        if (!Folder.empty()) (void)std::system(("rm -rf " + Folder).c_str());
    }

    std::string Folder, DemoOutput, Decode, Verbose, Heuristic;
};

TEST_F(CaptureDissect, ShowsServicesFieldsByNameAndTypedValues) {
    EXPECT_NE(Verbose.find("ServiceNo: SubmitLogin (116)"), std::string::npos) << DemoOutput;
    EXPECT_NE(Verbose.find("ServiceNo: OnLoginRsp (117)"), std::string::npos);
    EXPECT_NE(Verbose.find("Service: SubmitInputOrder (122)"), std::string::npos);
    EXPECT_NE(Verbose.find("Service name: PrivateFlow OnOrderNty"), std::string::npos);
    EXPECT_NE(Verbose.find("BSFlag: B (buy)\n"), std::string::npos) << "a code with its meaning";
    EXPECT_NE(Verbose.find("OCFlag: O (open)\n"), std::string::npos);
    EXPECT_NE(Verbose.find("PriceType: L (limit)\n"), std::string::npos);
    EXPECT_NE(Verbose.find("InstrumentID: cu2409"), std::string::npos);
    EXPECT_NE(Verbose.find("OrderStatus: "), std::string::npos);
    EXPECT_NE(Verbose.find("Price: 70000\n"), std::string::npos) << "a double shown as a number";
    EXPECT_NE(Verbose.find("InvestorName: "), std::string::npos);
    EXPECT_NE(Verbose.find("UserProductInfo: 中文\n"), std::string::npos) << "GBK shown as UTF-8";
    EXPECT_NE(Verbose.find("PrivateFlow OnOrderNty"), std::string::npos);
    EXPECT_NE(Verbose.find("OnQuot"), std::string::npos) << "the market-data port too";
    EXPECT_NE(Verbose.find("KDX gateway protocol, Heartbeat\n"), std::string::npos);
    EXPECT_NE(Verbose.find("KDX gateway protocol, Empty frame\n"), std::string::npos);
    EXPECT_NE(Verbose.find("KDX gateway protocol, No service number\n"), std::string::npos)
        << "the broken head";
}

// Every login of the capture (the demo's and the client's, both with 123456) shows its password masked.
TEST_F(CaptureDissect, PasswordsAreMaskedByDefault) {
    EXPECT_NE(Verbose.find("InvestorPassword: ******\n"), std::string::npos) << Verbose.substr(0, 4000);
    EXPECT_EQ(Verbose.find("123456"), std::string::npos);
    EXPECT_NE(Verbose.find("InvestorID: 10002"), std::string::npos) << "the rest of the login as sent";
}

TEST_F(CaptureDissect, NeverRaisesALuaErrorAndFlagsTheMalformedFrameAlone) {
    for (const char* error : {"Lua Error", "KDX dissector error", "Malformed Packet", "attempt to"})
        EXPECT_EQ(Verbose.find(error), std::string::npos) << error;
    const std::string flagged = Output(Decode + " -Y kdx.malformed -T fields -e frame.number");
    std::istringstream lines(flagged);
    std::string line;
    int frames = 0;
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ++frames;
    EXPECT_EQ(frames, 1) << flagged;
    EXPECT_NE(Verbose.find("runs past its container"), std::string::npos);
}

TEST_F(CaptureDissect, AFrameSplitAcrossSegmentsDecodesWhole) {
    const std::string fields = Output(Decode +
                                      " -Y 'kdx.service == 146 && tcp.reassembled.length' "
                                      "-T fields -e tcp.reassembled.length -e kdx.InstrumentID");
    // Every line is a reassembled frame: its length, then the instruments it lists.
    ASSERT_NE(fields.find("cu2409"), std::string::npos) << fields;
    for (const char* code : {"au2410", "SR409", "IF2409", "IO2409-P-3500"})
        EXPECT_NE(fields.find(code), std::string::npos) << code << " in " << fields;
}

TEST_F(CaptureDissect, FindsTheProtocolOnAnyPortByItsFirstFrame) {
    EXPECT_NE(Heuristic.find("SubmitLogin"), std::string::npos) << Heuristic;
    EXPECT_NE(Heuristic.find("OnQuot"), std::string::npos);
}

}  // namespace
}  // namespace simtest
