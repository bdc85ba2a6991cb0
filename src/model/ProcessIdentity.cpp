/*
 * Hashes the same five fields that equality compares, so equal identities hash alike and can key
 * unordered containers.
 */
#include "model/ProcessIdentity.h"

#include "model/HashCombine.h"

namespace velkor {

size_t hashValue(const ProcessIdentity& identity) {
  size_t seed = 0;
  hashCombine(seed, identity.pid);
  hashCombine(seed, identity.uid);
  hashCombine(seed, identity.executable);
  hashCombine(seed, identity.startSeconds);
  hashCombine(seed, identity.startMicroseconds);
  return seed;
}

}  // namespace velkor
