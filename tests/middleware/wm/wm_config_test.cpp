// The workload settings reader against the installed configuration file and xq_value, inside the sandbox.
#include "mw_paths.h"
#include "wm_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

namespace {

// One row of WholeUnsignedNumbers: the text put inside BalanceIntervalSecs, the code
// get_xml_uint_value must return, and what it must leave in the value.
struct Case {
    const char *name;
    const char *text; // content of the BalanceIntervalSecs element; NULL: the element is missing
    int want_rc;
    unsigned int want_value; // what *value holds afterwards (it starts at 7)
};

// Reads the installed configuration file as it stands, so each number below is the value shipped
// in it; a change to the shipped file has to be made here too.
TEST(WmConfig, ShippedDefaults)
{
    const std::pair<const char *, unsigned int> defaults[] = {
        {"WorkloadManagerConfig/CollectionsManager/UpdateIntervalSecs", 10},
        {"WorkloadManagerConfig/LoadBalancer/BalanceIntervalSecs", 60},
        {"WorkloadManagerConfig/LoadBalancer/AfterBalanceSettlementSecs", 600},
        {"WorkloadManagerConfig/LoadBalancer/MaximumUnsuccessfulComponentStarts", 15},
        {"WorkloadManagerConfig/LoadBalancer/MaximumUnsuccessfulComponentPeriodSecs", 3600},
        {"WorkloadManagerConfig/ProcessManager/HealthCheckIntervalSecs", 10},
        {"WorkloadManagerConfig/ProcessManager/NumRequiredConsecutiveHealthyVerifies", 6},
        {"WorkloadManagerConfig/ProcessManager/LoadUnitBasedFailoverBackoffSecs", 10},
        {"WorkloadManagerConfig/ProcessManager/StartFailureBasedFailoverBackoffSecs", 2},
        {"WorkloadManagerConfig/ProcessManager/ProcessDeathSettlementPeriodSecs", 60},
    };
    for (const auto &[element, want] : defaults) {
        unsigned int value = 0;
        EXPECT_EQ(get_xml_uint_value(element, &value), 0) << element;
        EXPECT_EQ(value, want) << element;
    }
}

TEST(WmConfig, WholeUnsignedNumbers)
{
    // A refused text can still change the value: "30s" leaves 30, and too large or negative text
    // leaves UINT_MAX. Only the missing element keeps the starting 7.
    const Case cases[] = {
        {"a number", "45", 0, 45},
        {"zero", "0", 0, 0},
        {"the largest", "4294967295", 0, UINT_MAX},
        {"empty", "", -1, 0},
        {"a letter after the number is stored and refused", "30s", -1, 30},
        {"beyond an unsigned int", "4294967296", -1, UINT_MAX},
        {"negative wraps and is refused", "-1", -1, UINT_MAX},
        {"missing element leaves the value", nullptr, -1, 7},
    };
    // The installed file is saved before the cases overwrite it and written back at the end.
    // EXPECT is used rather than ASSERT, so a failing case cannot skip that restore.
    const std::string saved = [] {
        std::ifstream in(MW_WORKLOAD_CONFIG_FILE);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    for (const Case &c : cases) {
        // Each case replaces the whole file with just this one element, or with none.
        std::ofstream out(MW_WORKLOAD_CONFIG_FILE);
        out << "<WorkloadManagerConfig><LoadBalancer>";
        if (c.text != nullptr)
            out << "<BalanceIntervalSecs>" << c.text << "</BalanceIntervalSecs>";
        out << "</LoadBalancer></WorkloadManagerConfig>\n";
        out.close();
        // No row expects 7, so the missing-element row can tell an untouched value from one that
        // was written.
        unsigned int value = 7;
        EXPECT_EQ(get_xml_uint_value("WorkloadManagerConfig/LoadBalancer/BalanceIntervalSecs", &value), c.want_rc)
            << c.name;
        EXPECT_EQ(value, c.want_value) << c.name;
    }
    std::ofstream(MW_WORKLOAD_CONFIG_FILE) << saved;
}

} // namespace
