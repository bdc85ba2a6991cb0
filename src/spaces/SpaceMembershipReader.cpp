#include "spaces/SpaceMembershipReader.h"

#include <set>
#include <string>

namespace velkor {

namespace {

// A number object that is not a Boolean (Booleans also answer as numbers).
bool isPlainNumber(const LooseValue* v) { return v && v->isNumber() && !v->isBoolean(); }

// A non-zero id read as unsigned 64-bit; none for anything else.
std::optional<uint64_t> nonZeroId(const LooseValue* v) {
  if (!isPlainNumber(v)) return std::nullopt;
  auto id = v->uint64();
  if (!id || *id == 0) return std::nullopt;
  return id;
}

const LooseDictionary* nonEmptyDictionary(const LooseValue* v) {
  if (!v) return nullptr;
  auto d = v->dictionary();
  return d && !d->empty() ? d : nullptr;
}

// The layout must be a non-empty array whose every element is a dictionary.
const LooseArray* displayList(const std::optional<LooseValue>& answer) {
  if (!answer) return nullptr;
  auto displays = answer->array();
  if (!displays || displays->empty()) return nullptr;
  for (const auto& display : *displays)
    if (!display.isDictionary()) return nullptr;
  return displays;
}

const LooseValue* member(const LooseDictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// "Display Identifier": a non-empty string not seen before in this answer.
const std::string* uniqueDisplayIdentifier(const LooseDictionary& display, std::set<std::string>& seen) {
  auto v = member(display, spacekey::displayIdentifier);
  auto id = v ? v->string() : nullptr;
  if (!id || id->empty() || !seen.insert(*id).second) return nullptr;
  return id;
}

// "Spaces": an array of dictionaries.
const LooseArray* spaceList(const LooseDictionary& display) {
  auto v = member(display, spacekey::spaces);
  auto list = v ? v->array() : nullptr;
  if (!list) return nullptr;
  for (const auto& space : *list)
    if (!space.isDictionary()) return nullptr;
  return list;
}

// Every display of the layout in order, and each of its Spaces whose type
// `keep` takes, with what every reader requires checked on the way: unique
// display identifiers, a readable type on every Space (kept or not), unique
// non-zero ids on those kept. `onSpace` answers false to fail the read too.
template <typename Keep, typename OnDisplay, typename OnSpace>
bool walkSpaces(const std::optional<LooseValue>& answer, Keep keep, OnDisplay onDisplay, OnSpace onSpace) {
  auto displays = displayList(answer);
  if (!displays) return false;
  std::set<std::string> displaysSeen;
  std::set<uint64_t> spacesSeen;
  for (const auto& entry : *displays) {
    auto display = nonEmptyDictionary(&entry);
    if (!display) return false;
    auto identifier = uniqueDisplayIdentifier(*display, displaysSeen);
    if (!identifier) return false;
    auto list = spaceList(*display);
    if (!list) return false;
    onDisplay(*identifier);
    for (const auto& spaceEntry : *list) {
      auto space = nonEmptyDictionary(&spaceEntry);
      if (!space) return false;
      auto typeValue = member(*space, spacekey::type);
      if (!isPlainNumber(typeValue)) return false;
      auto type = typeValue->int64();
      if (!type) return false;
      if (!keep(*type)) continue;
      auto id = nonZeroId(member(*space, spacekey::id64));
      if (!id || !spacesSeen.insert(*id).second) return false;
      if (!onSpace(*identifier, *space, *id)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<SpaceMembershipReader> SpaceMembershipReader::create(std::shared_ptr<const SpacesSource> source) {
  if (!source || !source->managedDisplaySpacesAvailable() || !source->spacesForWindowsAvailable()) return std::nullopt;
  int32_t connection = source->connectionId();
  if (connection < 1) return std::nullopt;
  return SpaceMembershipReader(std::move(source), connection);
}

std::optional<SpaceIdSet> SpaceMembershipReader::activeSpaces() const {
  auto answer = source_->managedDisplaySpaces();
  auto displays = displayList(answer);
  if (!displays) return std::nullopt;
  SpaceIdSet result;
  for (const auto& entry : *displays) {
    auto display = nonEmptyDictionary(&entry);
    if (!display) return std::nullopt;
    auto current = nonEmptyDictionary(member(*display, spacekey::currentSpace));
    if (!current) return std::nullopt;
    auto id = nonZeroId(member(*current, spacekey::managedSpaceId));
    if (!id) return std::nullopt;
    result.insert(*id);
  }
  if (result.empty()) return std::nullopt;
  return result;
}

namespace {

// One window's answer: a non-empty array of non-zero ids.
std::optional<SpaceIdSet> windowSpaceSet(const std::optional<LooseValue>& answer) {
  if (!answer) return std::nullopt;
  auto list = answer->array();
  if (!list || list->empty()) return std::nullopt;
  for (const auto& element : *list)
    if (!element.isNumber()) return std::nullopt;
  SpaceIdSet result;
  for (const auto& element : *list) {
    auto id = nonZeroId(&element);
    if (!id) return std::nullopt;
    result.insert(*id);
  }
  return result;
}

}  // namespace

std::optional<SpaceIdSet> SpaceMembershipReader::spaces(uint32_t windowID) const {
  if (windowID == 0) return std::nullopt;
  const uint32_t numbers[] = {windowID};
  return windowSpaceSet(source_->spacesForWindows(kAllSpacesMask, numbers));
}

std::map<uint32_t, SpaceIdSet> SpaceMembershipReader::spacesOfEach(const std::vector<uint32_t>& windowIDs) const {
  std::vector<uint32_t> asked;
  for (uint32_t id : windowIDs)
    if (id != 0) asked.push_back(id);
  std::map<uint32_t, SpaceIdSet> out;
  const auto answers = source_->spacesForEachWindow(kAllSpacesMask, asked);
  for (size_t i = 0; i < asked.size() && i < answers.size(); ++i)
    if (auto set = windowSpaceSet(answers[i])) out[asked[i]] = std::move(*set);
  return out;
}

std::optional<std::vector<DesktopSpaces>> SpaceMembershipReader::spaces(const SpaceTypeSet& allowing) const {
  std::vector<DesktopSpaces> result;
  const bool read = walkSpaces(
      source_->managedDisplaySpaces(), [&](int64_t type) { return allowing.count(type) != 0; },
      [&](const std::string& display) {
        result.push_back(DesktopSpaces{display, {}});
      },
      [&](const std::string&, const LooseDictionary&, uint64_t id) {
        result.back().spaces.push_back(id);
        return true;
      });
  if (!read) return std::nullopt;
  return result;
}

std::optional<std::vector<WorkspaceSpaceDescriptor>> SpaceMembershipReader::persistentSpaces() const {
  std::set<Uuid> uuidsSeen;
  std::vector<WorkspaceSpaceDescriptor> result;
  const bool read = walkSpaces(
      source_->managedDisplaySpaces(), [](int64_t type) { return type == SpaceType::desktop; },
      [](const std::string&) {},
      [&](const std::string& display, const LooseDictionary& space, uint64_t id) {
        // A desktop without a usable uuid cannot be remembered; it is left out.
        auto uuidValue = member(space, spacekey::uuid);
        auto uuidText = uuidValue ? uuidValue->string() : nullptr;
        if (!uuidText) return true;
        auto uuid = Uuid::parse(*uuidText);
        if (!uuid) return true;
        if (!uuidsSeen.insert(*uuid).second) return false;
        result.push_back(WorkspaceSpaceDescriptor{id, *uuid, display});
        return true;
      });
  if (!read) return std::nullopt;
  return result;
}

}  // namespace velkor
