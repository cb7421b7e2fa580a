// The plug-in base without a window: parameters, host notices, editor, state and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/iplug_plugin.h"

namespace {

using namespace iplug;

// Each notice becomes one line in `events`, so a test can compare kind, index, value and order at
// once. std::to_string prints a double with six decimals, which is why 1.0 is expected as
// "1.000000".
struct RecordingHost : IHostDelegate {
    bool IsStandalone() const override { return standalone; }
    void BeginInformHostOfParamChange(int index) override { events.push_back("begin " + std::to_string(index)); }
    void InformHostOfParamChange(int index, double normalized) override {
        events.push_back("value " + std::to_string(index) + " " + std::to_string(normalized));
    }
    void EndInformHostOfParamChange(int index) override { events.push_back("end " + std::to_string(index)); }
    void SendMidiMsg(const IMidiMsg& msg) override { events.push_back("midi " + std::to_string(msg.mStatus)); }
    void EditorResized(int width, int height) override {
        events.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    bool standalone = false;
    std::vector<std::string> events;
};

// Nothing is run or loaded here. Both lists only grow, in call order, so their sizes count exactly
// what the plug-in passed on to an open editor.
struct RecordingView : IEditorView {
    void LoadUri(const std::string& uri) override { loaded.push_back(uri); }
    void EvaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> loaded;
    std::vector<std::string> scripts;
};

Config testConfig() {
    Config c;
    // Must cover the indices 0 to 2 that the Plugin constructor below initialises.
    c.nParams = 3;
    c.channelIOStr = "0-2";
    c.plugWidth = 1340;
    c.plugHeight = 900;
    // The resize test depends on these limits: it asks for 300 by 5000 and expects 900 by 4096.
    c.plugMinWidth = 900;
    c.plugMinHeight = 500;
    c.plugMaxWidth = 4096;
    c.plugMaxHeight = 4096;
    return c;
}

struct Plugin : IPlugAPP {
    // The host is only borrowed. Each test declares it before the plug-in, so it is destroyed
    // after it.
    explicit Plugin(IHostDelegate* host) : IPlugAPP(InstanceInfo{host}, testConfig()) {
        GetParam(0)->InitDouble("Level", 0.5, 0.0, 1.0, 0.0001);
        GetParam(1)->InitBool("Loop", false);
        GetParam(2)->InitEnum("Range", 0, {"Short", "Medium", "Long"});
    }
    void OnParamChange(int index, EParamSource source, int) override {
        // Only kHost is told apart; a change from any other source is logged as "other".
        changes.push_back(std::to_string(index) + (source == kHost ? " host" : " other"));
    }
    void OnUIOpen() override { changes.push_back("open"); }
    void OnUIClose() override { changes.push_back("close"); }
    // The name is read inside the callback, so the expected "host Test Host" also proves that it
    // is stored before the callback runs.
    void OnHostIdentified() override { changes.push_back("host " + GetHostName()); }
    std::vector<std::string> changes;
};

TEST(IParamTest, NormalisedValuesFollowKindRangeAndStep) {
    IParam level;
    level.InitDouble("Level", 0.25, 0.0, 1.0, 0.0001);
    EXPECT_DOUBLE_EQ(level.GetNormalized(), 0.25);
    // 0.123456 is 1234.56 steps of 0.0001, so it rounds to 1235 steps, or 0.1235. The comparison
    // has a tolerance because such a multiple is not exact in binary.
    level.SetNormalized(0.123456);
    EXPECT_NEAR(level.Value(), 0.1235, 1e-12);  // rounded to the step
    level.SetNormalized(1.7);
    EXPECT_DOUBLE_EQ(level.GetNormalized(), 1.0);
    // NaN compares false with every number, so a clamp made of comparisons alone need not catch
    // it. The rule fixed here is that it gives the bottom of the range.
    level.SetNormalized(std::nan(""));
    EXPECT_DOUBLE_EQ(level.GetNormalized(), 0.0);

    IParam range;
    range.InitEnum("Range", 2, {"Short", "Medium", "Long"});
    EXPECT_DOUBLE_EQ(range.GetNormalized(), 1.0);
    // Three entries span the indices 0 to 2: 0.3 * 2 = 0.6 rounds to index 1, which then reads
    // back as 1 / 2 = 0.5 and not as 0.3.
    range.SetNormalized(0.3);  // nearest entry
    EXPECT_DOUBLE_EQ(range.Value(), 1.0);
    EXPECT_DOUBLE_EQ(range.GetNormalized(), 0.5);
    EXPECT_EQ(range.GetDisplayText(2), "Long");
    EXPECT_EQ(range.GetDisplayText(3), "");
    // Set takes a plain value, here an index, and limits it to the last entry.
    range.Set(9.0);
    EXPECT_DOUBLE_EQ(range.Value(), 2.0);

    IParam loop;
    loop.InitBool("Loop", true);
    EXPECT_DOUBLE_EQ(loop.GetNormalized(), 1.0);
    // Just below one half still rounds down to off.
    loop.SetNormalized(0.49);
    EXPECT_DOUBLE_EQ(loop.Value(), 0.0);
    EXPECT_EQ(loop.GetDisplayText(1), "on");
}

TEST(IPlugAPIBaseTest, PlugInChangesAreBracketedForTheHostAndHostMovesReachThePlugIn) {
    RecordingHost host;
    Plugin plugin(&host);
    // SetParameterValue reports the value alone; the caller must put the begin and end notices
    // around it.
    plugin.BeginInformHostOfParamChange(2);
    plugin.SetParameterValue(2, 1.0);
    plugin.EndInformHostOfParamChange(2);
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin 2", "value 2 1.000000", "end 2"}));
    plugin.SetParameterValue(7, 0.5);  // no such parameter
    plugin.BeginInformHostOfParamChange(-1);
    EXPECT_EQ(host.events.size(), 3u);

    plugin.HostSetParameterNormalized(0, 0.75);
    EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetNormalized(), 0.75);
    // The missing parameter 7 left no entry, so the refused call did not reach OnParamChange
    // either.
    EXPECT_EQ(plugin.changes, (std::vector<std::string>{"2 other", "0 host"}));
    EXPECT_FALSE(plugin.IsStandalone());
    // Changed after construction on purpose: the plug-in has to ask the host again, not keep its
    // first answer.
    host.standalone = true;
    EXPECT_TRUE(plugin.IsStandalone());
    plugin.HostIdentified("Test Host");
    EXPECT_EQ(plugin.changes.back(), "host Test Host");
    EXPECT_EQ(plugin.NOutputChannels(), 2);
}

TEST(IPlugAPIBaseTest, EditorOpensLoadsThePageAndKeepsItsSizeWithinLimits) {
    RecordingHost host;
    Plugin plugin(&host);
    plugin.SetCustomUrlScheme("orvel6");
    // The function runs when the window opens, not when it is set, since there is no view to load
    // into before OpenWindow. The address it loads uses the scheme set above.
    plugin.SetEditorInitFunc([&] { plugin.LoadIndexHtml("index.html", ""); });
    // Dropped, not queued: the open below yields three scripts, one for each parameter, where a
    // queued call would make a fourth.
    plugin.EvaluateJavaScript("dropped()");  // no editor yet
    RecordingView view;
    plugin.OpenWindow(view);
    EXPECT_EQ(view.loaded, std::vector<std::string>{"orvel6://localhost/index.html"});
    EXPECT_EQ(plugin.changes, std::vector<std::string>{"open"});
    // The framework's own page learns every value on open.
    ASSERT_EQ(view.scripts.size(), 3u);
    // rfind with position 0 tests for a prefix: it gives 0 on a match and npos otherwise. The
    // value that follows the index is not compared.
    EXPECT_EQ(view.scripts[0].rfind("SPVFD(0,", 0), 0u);

    plugin.EditorResize(300, 5000);
    EXPECT_EQ(host.events.back(), "resize 900x4096");
    EXPECT_EQ(plugin.GetEditorWidth(), 900);
    // A size that comes from the host is stored but not reported back, so the one event is still
    // the earlier EditorResize.
    plugin.HostResizedEditor(1000, 700);
    EXPECT_EQ(plugin.GetEditorHeight(), 700);
    EXPECT_EQ(host.events.size(), 1u);

    plugin.CloseWindow();
    // The second close finds no open editor and must not log "close" again.
    plugin.CloseWindow();
    EXPECT_EQ(plugin.changes, (std::vector<std::string>{"open", "close"}));
    plugin.EvaluateJavaScript("dropped()");
    EXPECT_EQ(view.scripts.size(), 3u);
}

TEST(IPlugAPIBaseTest, FrameworkMessagesAreTakenAndOthersDeclined) {
    RecordingHost host;
    Plugin plugin(&host);
    // The three kinds map to the begin, value and end notices for `paramIdx`. The return value
    // tells only whether the message was one of the framework's, not whether it changed anything.
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"BPCFUI","paramIdx":1})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":1,"value":1})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"EPCFUI","paramIdx":1})"));
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin 1", "value 1 1.000000", "end 1"}));
    // The kind is known, so the message counts as taken although parameter 99 does not exist. The
    // same holds below for an index given as text; neither adds a host event.
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":99,"value":1})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":"1"})"));
    // In turn: an unknown kind, text that is not JSON, a root that is no object, a kind that is no
    // string, and empty text.
    for (const char* other : {R"({"msg":"ORVEL6"})", "not json", "[1]", R"({"msg":5})", ""}) {
        EXPECT_FALSE(plugin.OnMessageFromWebView(other)) << other;
    }
    EXPECT_FALSE(plugin.OnMessageFromWebView(nullptr));
    EXPECT_EQ(host.events.size(), 3u);
}

TEST(EditorSize, StaysWithinLimitsAndAZeroMaximumSetsNone) {
    EXPECT_EQ(LimitEditorSize(300, 900, 4096), 900);
    EXPECT_EQ(LimitEditorSize(5000, 900, 4096), 4096);
    EXPECT_EQ(LimitEditorSize(1200, 900, 4096), 1200);
    EXPECT_EQ(LimitEditorSize(5000, 0, 0), 5000);
    // Only the upper limit is switched off by zero; a minimum of 0 still raises -5 to 0.
    EXPECT_EQ(LimitEditorSize(-5, 0, 0), 0);
}

TEST(IByteChunkTest, AppendsBytes) {
    IByteChunk chunk;
    chunk.PutBytes("ab", 2);
    // Null data adds nothing whatever length comes with it, so the size is 2 + 0 + 1 = 3.
    chunk.PutBytes(nullptr, 4);
    chunk.PutBytes("c", 1);
    EXPECT_EQ(chunk.Size(), 3);
    // The length is given because the chunk holds bare bytes with no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.GetData()), 3), "abc");
}

}  // namespace
