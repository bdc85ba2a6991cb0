// A kept inspection result read back: used only for the runner and the text
// it names, and what is used reads as a reply or a script error that writes
// out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "plugins/PluginInspectionStore.h"

VELKOR_FUZZ_TARGET(PluginInspectionEntry) {
  using namespace velkor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string runner = "1:2:3:4.000000005:6.000000007";
  const std::string script = "var shortcut = 'k';";
  auto outcome = PluginInspectionStore::decodeEntry(text, runner, script);
  if (!outcome) return 0;
  if (!PluginInspectionStore::keepable(*outcome)) __builtin_trap();
  if (outcome->ok() && outcome->value().contains("error")) __builtin_trap();
  auto again =
      PluginInspectionStore::decodeEntry(PluginInspectionStore::encodeEntry(runner, script, *outcome), runner, script);
  if (!again || again->ok() != outcome->ok()) __builtin_trap();
  if (outcome->ok() ? again->value() != outcome->value() : !(again->error() == outcome->error())) __builtin_trap();
  // Another runner or another text never gets it.
  if (PluginInspectionStore::decodeEntry(text, runner + "x", script)) __builtin_trap();
  if (PluginInspectionStore::decodeEntry(text, runner, script + " ")) __builtin_trap();
  return 0;
}
