// The library and change-log views the page asks for.
#include "model/device_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "model/json_out.h"
#include "model/shipped_texts.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

// A JSON value that was never assigned would be null in nlohmann::json, so the second check
// matters: a library that is loaded but holds no entries must still give an array.
TEST(LibraryView, BeforeAnythingWasRead) {
    DeviceModel m;
    EXPECT_EQ(dumpJson(m.libraryJson()),
              R"({"entries":[],"export":{"data":"","fileName":"","seq":0},"loaded":false,"version":0})");
    m.libraryLoaded = true;
    EXPECT_EQ(m.libraryJson()["entries"], json::array());
}

TEST(LibraryView, EntriesInListOrderAndTheLatestExport) {
    DeviceModel m;
    m.libraryLoaded = true;
    m.libraryVersion = 3;
    manifest::Entry full{1, 2, 3, "Pad", "soft", "me", 7, false};
    manifest::Entry empty{5, 5, 5, "", "", "", 0, true};
    m.presetList = {full, empty};
    m.libraryExport = {"2-3-4 Pad.orv6", "AAEC", 4};
    // The comparison is on exact text, so key order counts: the keys stand alphabetically, as
    // nlohmann's default object keeps them. The slot marked empty stays in the list with its place
    // 5/5/5 instead of being filtered out.
    EXPECT_EQ(dumpJson(m.libraryJson()),
              R"({"entries":[)"
              R"({"author":"me","bank":1,"category":7,"description":"soft","empty":false,"name":"Pad","num":3,"sub":2},)"
              R"({"author":"","bank":5,"category":0,"description":"","empty":true,"name":"","num":5,"sub":5}],)"
              R"("export":{"data":"AAEC","fileName":"2-3-4 Pad.orv6","seq":4},"loaded":true,"version":3})");
}

TEST(ChangelogView, ShippedTextsUntilFetchedEachOnItsOwn) {
    DeviceModel m;
    json v = m.changelogsJson();
    EXPECT_EQ(v["configurator"], std::string(configuratorChangelog()));
    EXPECT_EQ(v["firmware"], std::string(firmwareChangelogShipped()));
    EXPECT_EQ(v["firmwareShipped"], true);
    EXPECT_EQ(v["shippedList"], std::string(firmwareListShipped()));
    EXPECT_EQ(v["versions"], json::array());
    EXPECT_EQ(v["firmwareError"], "");
    // Pins the whole key set, so a key added to the view has to be added here too.
    EXPECT_EQ(v.size(), 6u);

    m.firmwareUpdate.changelog = "# fetched firmware log";
    m.firmwareUpdate.list = {{"2.0.0", "a.bin", false}, {"1.2.1", "b.bin", true}};
    // The error sits beside a fetched text and list; neither hides the other.
    m.firmwareUpdate.changelogError = "no connection";
    v = m.changelogsJson();
    EXPECT_EQ(v["firmware"], "# fetched firmware log");
    EXPECT_EQ(v["firmwareShipped"], false);
    EXPECT_EQ(v["configurator"], std::string(configuratorChangelog()));
    // Each version carries just its number and beta flag; the file name "a.bin" stays out of the
    // view.
    EXPECT_EQ(v["versions"], json::parse(R"([{"beta":false,"version":"2.0.0"},{"beta":true,"version":"1.2.1"}])"));
    EXPECT_EQ(v["firmwareError"], "no connection");

    // The two logs fall back separately: the fetched firmware log above left the configurator text
    // on the shipped one.
    m.firmwareUpdate.configuratorChangelog = "# fetched program log";
    EXPECT_EQ(m.changelogsJson()["configurator"], "# fetched program log");
}

}  // namespace
}  // namespace orvel6
