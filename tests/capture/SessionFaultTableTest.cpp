// Paginor Capture tests. The fault table on the capture session alone, every cell of it: each
// camera fault at each stage of a pair, on either side, followed by each thing an operator may
// press next.
#include "SessionFixture.h"

namespace sessiontest {
namespace {

using namespace faults;

class FaultTable : public SessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(FaultTable, NoPageIsLostOverwrittenOrSwapped) {
  RunRow(*this, kFaults[GetParam()], [](Stage stage, FollowUp followUp) {
    // Timed capture pauses the same way whatever comes next: two follow-ups show it.
    return stage != Stage::kTimed || followUp == FollowUp::kEnter ||
           followUp == FollowUp::kDoubleReplaceTwice;
  });
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable,
                         ::testing::Range(0, static_cast<int>(std::size(kFaults))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kFaults[info.param].name);
                         });

}  // namespace
}  // namespace sessiontest
