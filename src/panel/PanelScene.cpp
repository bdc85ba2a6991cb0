/*
 * Finds scene nodes by part name, depth first, a parent before its children. Both lookups share
 * one recursive walk, and the pointers they return lead into the caller's tree, so they must not
 * outlive it.
 */
#include "panel/PanelScene.h"

namespace velkor {
namespace {

void collect(const PanelNode& node, const std::string& part, std::vector<const PanelNode*>& out, bool firstOnly) {
  if (node.part == part) {
    out.push_back(&node);
    if (firstOnly) return;
  }
  for (const auto& child : node.children) {
    // Stops the remaining siblings once an earlier subtree held the match.
    if (firstOnly && !out.empty()) return;
    collect(child, part, out, firstOnly);
  }
}

}  // namespace

const PanelNode* findNode(const PanelNode& root, const std::string& part) {
  std::vector<const PanelNode*> out;
  collect(root, part, out, true);
  return out.empty() ? nullptr : out.front();
}

std::vector<const PanelNode*> findNodes(const PanelNode& root, const std::string& part) {
  std::vector<const PanelNode*> out;
  collect(root, part, out, false);
  return out;
}

}  // namespace velkor
