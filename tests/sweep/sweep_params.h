// Parameters shared by the sweeps: every entry path over every coverage.
#ifndef TESTS_SWEEP_PARAMS_H
#define TESTS_SWEEP_PARAMS_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

#include "sweep_harness.h"

namespace sweep {

using PathAndCoverage = std::tuple<PathInfo, Coverage>;

inline std::string TestName(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

inline std::string PathAndCoverageName(const ::testing::TestParamInfo<PathAndCoverage>& info) {
    return TestName(std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name);
}

inline ::testing::internal::ParamGenerator<PathAndCoverage> EveryPathOverEveryCoverage() {
    return ::testing::Combine(::testing::ValuesIn(AllPaths()),
                              ::testing::ValuesIn(SweepCoverages()));
}

// Printed for the record of how much each sweep covered.
inline void Report(const char* sweep, const PathAndCoverage& param, int32_t points,
                   const std::string& detail) {
    std::printf("[ sweep    ] %s %s %s: %d failure points%s\n", sweep,
                std::get<0>(param).name, std::get<1>(param).name.c_str(), points,
                detail.c_str());
}

}  // namespace sweep

#endif
