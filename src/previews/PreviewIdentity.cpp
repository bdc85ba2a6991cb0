#include "previews/PreviewIdentity.h"

#include "model/HashCombine.h"

namespace velkor {

PreviewIdentity PreviewIdentity::of(const WindowItem& row) {
  PreviewIdentity identity;
  identity.pid = row.pid();
  identity.window = row.window;
  if (row.coldCandidate) identity.coldID = row.coldCandidate->id;
  identity.process = row.processIdentity;
  return identity;
}

bool operator==(const PreviewIdentity& a, const PreviewIdentity& b) {
  if (a.pid != b.pid) return false;
  if (a.process.has_value() != b.process.has_value()) return false;
  if (a.process && !(*a.process == *b.process)) return false;
  if (a.window || b.window) return a.window && b.window && a.window->isEqual(*b.window);
  return a.coldID == b.coldID;
}

size_t PreviewIdentityHash::operator()(const PreviewIdentity& identity) const {
  size_t seed = 0;
  hashCombine(seed, identity.pid);
  hashCombine(seed, identity.process ? 1 : 0);
  if (identity.process) hashCombine(seed, *identity.process);
  if (identity.window) {
    hashCombine(seed, identity.window->hashValue());
  } else {
    hashCombine(seed, identity.coldID ? 1 : 0);
    if (identity.coldID) hashCombine(seed, *identity.coldID);
  }
  return seed;
}

}  // namespace velkor
