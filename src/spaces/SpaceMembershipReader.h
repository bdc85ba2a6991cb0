#pragma once
// Strict reader of the window server's Space data. Every answer that does not
// have exactly the expected shape is rejected whole: callers get a trustworthy
// value or nothing, never a partial layout.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/SpacesSource.h"
#include "spaces/DesktopSpaces.h"

namespace velkor {

class SpaceMembershipReader {
 public:
  // None when the source lacks the layout or membership function, or its
  // connection id is below 1. Made once by its owner and handed to callers;
  // never rebuilt, so Space data stays unavailable for the life of the owner.
  static std::optional<SpaceMembershipReader> create(std::shared_ptr<const SpacesSource> source);

  int32_t connection() const { return connection_; }

  // The Space each display shows now (repeats collapse); never empty when present.
  std::optional<SpaceIdSet> activeSpaces() const;
  // The Spaces one window lives on; none for window 0 (without asking) and for
  // an empty answer.
  std::optional<SpaceIdSet> spaces(uint32_t windowID) const;
  // spaces(id) of each window, read together; the unknown ones left out.
  std::map<uint32_t, SpaceIdSet> spacesOfEach(const std::vector<uint32_t>& windowIDs) const;
  // Per display, its Spaces whose type is in `allowing`, in the server's order.
  std::optional<std::vector<DesktopSpaces>> spaces(const SpaceTypeSet& allowing) const;
  // A braced list of types is a type set, never a window number: spaces({0}).
  std::optional<std::vector<DesktopSpaces>> spaces(std::initializer_list<int64_t> allowing) const {
    return spaces(SpaceTypeSet(allowing));
  }
  // Every ordinary desktop that carries a valid uuid.
  std::optional<std::vector<WorkspaceSpaceDescriptor>> persistentSpaces() const;

  // The readers may run on any thread: the reader holds no mutable state.
 private:
  SpaceMembershipReader(std::shared_ptr<const SpacesSource> source, int32_t connection)
      : source_(std::move(source)), connection_(connection) {}

  std::shared_ptr<const SpacesSource> source_;
  int32_t connection_ = 0;
};

}  // namespace velkor
