/*
 * Loads fake capture libraries in turn and checks that an API object is made just for one already
 * in the process that accepts the version, so the check with nothing loaded has to come first.
 */
#include "gpu/core/renderdoc.h"

#include <gtest/gtest.h>

#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

TEST(RenderDoc, AttachesOnlyToALibraryAlreadyLoaded) {
  qel::testing::LogCapture log;
  EXPECT_EQ(RenderDocAPI::CreateIfConnected(), nullptr) << "nothing loaded: nothing to attach to";

  platform::DynamicLibrary refusing;
  ASSERT_TRUE(refusing.Load(FAKE_RENDERDOC_REFUSING)) << refusing.GetLastError();
#if defined(_WIN32)
  constexpr const char* kRefusingName = "renderdoc_refusing.dll";
#else
  constexpr const char* kRefusingName = "librenderdoc_refusing.so";
#endif
  EXPECT_EQ(RenderDocAPI::CreateIfConnected(kRefusingName), nullptr) << "the version was refused";

  platform::DynamicLibrary preloaded;
  ASSERT_TRUE(preloaded.Load(FAKE_RENDERDOC)) << preloaded.GetLastError();
  auto api = RenderDocAPI::CreateIfConnected();
  ASSERT_NE(api, nullptr);
  // Comparing with the fake library's own symbol shows that the table came from the preloaded
  // copy.
  EXPECT_EQ(api->GetAPI100(), preloaded.GetRawSymbol("fake_renderdoc_table"));
  EXPECT_EQ(log.Count(log::kInfo, {"RenderDoc API initialized"}), 1);
}

}  // namespace
}  // namespace qel::gpu
