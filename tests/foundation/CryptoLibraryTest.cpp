// The crypto library opened on first use: a library that cannot be had gives
// its typed error on every call, the system's gives every function, and
// threads that ask at once share one opening.
#include "foundation/CryptoLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velkor {
namespace {

TEST(CryptoLibrary, ALibraryThatCannotBeHadGivesItsErrorEveryTime) {
  struct Case {
    const char* soname;
    CryptoErrorKind kind;
    std::string detail;  // part of it
  };
  const Case cases[] = {
      {"libvelkor-no-such-crypto.so.9", CryptoErrorKind::libraryMissing, "libvelkor-no-such-crypto.so.9"},
      // A real library without any of the functions: the first one is named.
      {"libm.so.6", CryptoErrorKind::functionMissing, "HMAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    CryptoLibrary library(c.soname);
    for (int call = 0; call < 2; ++call) {
      auto functions = library.functions();
      ASSERT_FALSE(functions);
      EXPECT_EQ(functions.error().kind, c.kind) << toString(functions.error().kind);
      EXPECT_NE(functions.error().detail.find(c.detail), std::string::npos) << functions.error().detail;
      EXPECT_EQ(functions.error().library, c.soname);
      EXPECT_NE(describe(functions.error()).find(std::string("the crypto library ") + c.soname), std::string::npos)
          << describe(functions.error());
    }
  }
}

TEST(CryptoLibrary, TheSystemLibraryGivesEveryFunctionToConcurrentFirstUsers) {
  CryptoLibrary library(CryptoLibrary::system().soname());
  std::vector<const CryptoFunctions*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&library, &seen, i] {
      auto functions = library.functions();
      if (functions) seen[i] = *functions;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const CryptoFunctions* functions : seen) EXPECT_EQ(functions, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  const CryptoFunctions& f = *seen[0];
  for (const void* function :
       {reinterpret_cast<const void*>(f.hmac), reinterpret_cast<const void*>(f.sha256),
        reinterpret_cast<const void*>(f.randomBytes), reinterpret_cast<const void*>(f.constantTimeCompare),
        reinterpret_cast<const void*>(f.newRawPublicKey), reinterpret_cast<const void*>(f.freeKey),
        reinterpret_cast<const void*>(f.newDigestContext), reinterpret_cast<const void*>(f.freeDigestContext),
        reinterpret_cast<const void*>(f.digestVerifyInit), reinterpret_cast<const void*>(f.digestVerify)}) {
    EXPECT_NE(function, nullptr);
  }
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
  EXPECT_EQ(f.constantTimeCompare(a, a, 4), 0);
  EXPECT_NE(f.constantTimeCompare(a, b, 4), 0);
}

}  // namespace
}  // namespace velkor
