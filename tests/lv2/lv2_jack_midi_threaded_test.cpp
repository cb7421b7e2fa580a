// The host's MIDI through the plug-in to the instrument over real ports: the plug-in, run by lilv
// with the MIDI transport, finds the simulated instrument on the tests' private JACK server, and
// the MIDI events of its atom input reach the instrument with their lengths (2 bytes for 0xC0 to
// 0xDF, 3 otherwise).
#include <gtest/gtest.h>

#include "lilv_host.h"
#include "support/jack_instrument.h"
#include "support/jack_server.h"
#include "support/test_shell.h"

namespace orvel6::lv2test {
namespace {

using Message = JackInstrument::Message;

TEST(Lv2JackMidi, TheHostsMidiReachesTheInstrument) {
    unsetenv("ORVEL6_SIMULATE");
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd with the dummy driver did not start";
    JackInstrument instrument(testInitImage());
    ASSERT_TRUE(instrument.ready());
    {
        PluginHost host;
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(host.openEditor());
        ASSERT_TRUE(host.runUntil([&] { return host.connected(); }, std::chrono::seconds(60)));
        host.page({{"type", "hostMidi"}, {"on", true}});
        ASSERT_TRUE(host.runUntil([&] { return host.model().value("hostMidiIn", false); }));

        const std::vector<Message> events = {{0xC5, 0x10}, {0xD3, 0x40}, {0x95, 61, 90}, {0xB5, 1, 33}, {0xE5, 0, 70}};
        for (const Message& m : events) host.midi(m);
        host.run();
        auto channelMessages = [](const std::vector<Message>& got) {
            std::vector<Message> out;
            for (const Message& m : got)
                if (!m.empty() && m[0] >= 0x80 && m[0] < 0xF0) out.push_back(m);
            return out;
        };
        const bool arrived = instrument.waitFor([&](const std::vector<Message>& got) {
            const std::vector<Message> c = channelMessages(got);
            return std::search(c.begin(), c.end(), events.begin(), events.end()) != c.end();
        });
        EXPECT_TRUE(arrived) << "received " << channelMessages(instrument.received()).size() << " channel messages";
        EXPECT_EQ(host.sent, events) << "and passed on to the host's MIDI output";
    }
}

}  // namespace
}  // namespace orvel6::lv2test
