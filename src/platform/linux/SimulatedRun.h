#pragma once
// A simulated run (--sim-scenario) is no display's instance and may run beside
// one, or beside other simulated runs: what it publishes for velkorctl and the
// browser host goes under a name of its own ("sim-<pid>"), never under its
// display's. A client is pointed at one by that name in VELKOR_SIM_RUN.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::SimulatedRun {

inline constexpr const char* variable = "VELKOR_SIM_RUN";

// The run's name, which is also its folder's name beside the displays' folders.
std::string name(int32_t pid);
// Only names this program gives: "sim-" and a process number.
bool validName(std::string_view name);

// VELKOR_SIM_RUN as set: none when unset or empty; the text as given
// otherwise, valid or not (the caller says what is wrong with it).
std::optional<std::string> fromEnvironment();

}  // namespace velkor::SimulatedRun
